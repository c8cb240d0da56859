// The desktop opener as a watched process, so that its failure reaches the user.
#include "platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace orvane {

namespace {

// Opens a URL either through a separate opener process or through Qt's own call, and turns the
// outcome into one result for the caller. The program override is shared by the whole application,
// so it is read and written under its mutex. In the process case, a failed start, the exit and a
// time limit compete to report, and the first one wins. The process object deletes itself after it
// ends or fails to start.
struct OpenerCommand {
    QMutex mutex;
    QString program;
    QStringList arguments;
};

OpenerCommand& openerCommand()
{
    static OpenerCommand command;
    return command;
}

bool usesOpenerProcess()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
    return true;
#else
    QMutexLocker lock(&openerCommand().mutex);
    return !openerCommand().program.isEmpty();
#endif
}

// The zero timer defers `done` to the context's event loop, after openWithDesktop has returned,
// and drops it if the context is destroyed first.
void finish(QObject* context, const DesktopOpenDone& done, const DesktopOpenResult& result)
{
    QTimer::singleShot(0, context, [done, result] {
        if (done)
            done(result);
    });
}

} // namespace

void setDesktopOpenerCommand(const QString& program, const QStringList& arguments)
{
    QMutexLocker lock(&openerCommand().mutex);
    openerCommand().program = program;
    // Arguments without a program are dropped, so they never reach the default opener.
    openerCommand().arguments = program.isEmpty() ? QStringList() : arguments;
}

void openWithDesktop(const QUrl& url, QObject* context, DesktopOpenDone done, int waitMs)
{
    // Without a context nothing is opened and `done` is not called.
    if (!context)
        return;
    if (!url.isValid() || url.isEmpty()) {
        finish(context, done, {false, QStringLiteral("无法打开：地址无效。")});
        return;
    }
    if (!usesOpenerProcess()) {
        const bool opened = QDesktopServices::openUrl(url);
        finish(context, done, {opened, opened ? QString() : QStringLiteral("系统没有可打开此文件的应用程序。")});
        return;
    }
    QString program;
    QStringList arguments;
    {
        // Program and arguments are copied as a pair, so a later change does not affect this open.
        QMutexLocker lock(&openerCommand().mutex);
        program = openerCommand().program;
        arguments = openerCommand().arguments;
    }
    if (program.isEmpty())
        program = QStringLiteral("xdg-open");
    arguments << (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));

    // Not a child of the context: closing the window must not end a player the opener started.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // Shared by all copies of `report`: with a wait of 15000, an exit with code 3 after 20 seconds
    // is ignored, because success was already reported.
    auto reported = std::make_shared<bool>(false);
    const QPointer<QObject> guard(context);
    const auto report = [guard, done, reported](const DesktopOpenResult& result) {
        if (*reported)
            return;
        *reported = true;
        if (guard && done)
            done(result);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, program, report](QProcess::ProcessError error) {
                         // A crash is also followed by `finished`, which reports it; a failed
                         // start is not, so it is reported and cleaned up here.
                         if (error != QProcess::FailedToStart)
                             return;
                         report({false, QStringLiteral("无法启动系统打开程序 %1。").arg(program)});
                         process->deleteLater();
                     });
    QObject::connect(
        process, &QProcess::finished, process, [process, report](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && exitCode == 0)
                report({true, QString()});
            else if (status == QProcess::NormalExit)
                report({false, QStringLiteral("没有应用程序能打开此文件（系统打开程序退出代码 %1）。").arg(exitCode)});
            else
                report({false, QStringLiteral("系统打开程序意外退出。")});
            process->deleteLater();
        });
    // An opener that waits for the application it started has done its part.
    QTimer::singleShot(std::max(waitMs, 0), process, [report] { report({true, QString()}); });
    // Started last, so that the handlers are connected before a failure can be signalled.
    process->start();
}

} // namespace orvane
