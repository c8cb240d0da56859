// Finding the bundled tools beside the executable, and running one tool invocation: output delivery,
// failures with the tail of the error output, time-outs, cancellation and clean-up of the child.
#include "MediaTestSupport.h"
#include "media/MediaTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <stdexcept>
#include <thread>

using namespace orvane;
using namespace orvane::mediatest;

namespace {

// Signal 0 delivers nothing and only tests whether the process exists. Ids of 0 and below are
// excluded because kill() takes them as process groups. An exited child that nobody has waited for
// still exists, so a false result for a child also means it was reaped.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

// Each test writes small shell scripts into its own temporary folder and passes them off as the
// tool. Failures of runMediaTool() arrive as exceptions, which the tests turn into text and
// compare with the expected message.
class TestMediaTools : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString& name) const { return dir->filePath(name); }

private Q_SLOTS:
    // Runs before every test function and every data row; replacing the pointer deletes the
    // previous folder, so no row sees the files of another.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void lookupAcceptsOnlyPlainExecutables_data()
    {
        QTest::addColumn<QStringList>("executables"); // regular executable files under the base's parent
        QTest::addColumn<QString>("symlink");         // a link to an executable, "" for none
        QTest::addColumn<QString>("folder");          // a directory named like the tool, "" for none
        QTest::addColumn<QString>("plainFile");       // a file without execute permission, "" for none
        QTest::addColumn<QString>("expected");        // relative to the temporary folder, "" for nothing

        QTest::newRow("tools folder") << QStringList{"app/tools/ffmpeg/ffmpeg"} << ""
                                      << ""
                                      << ""
                                      << "app/tools/ffmpeg/ffmpeg";
        // Helpers is a sibling of the base folder "app" and wins when both places hold a usable
        // tool.
        QTest::newRow("helpers first") << QStringList{"Helpers/ffmpeg", "app/tools/ffmpeg/ffmpeg"} << ""
                                       << ""
                                       << ""
                                       << "Helpers/ffmpeg";
        // The link leads to a working executable and is still passed over; the search must go on
        // to the next place instead of giving up.
        QTest::newRow("link in helpers falls back")
            << QStringList{"real/ffmpeg", "app/tools/ffmpeg/ffmpeg"} << "Helpers/ffmpeg"
            << ""
            << ""
            << "app/tools/ffmpeg/ffmpeg";
        // The same link with no second candidate gives nothing, so a link is not even used as a
        // last resort.
        QTest::newRow("only a link") << QStringList{"real/ffmpeg"} << "Helpers/ffmpeg"
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("directory") << QStringList{} << ""
                                   << "app/tools/ffmpeg/ffmpeg"
                                   << ""
                                   << "";
        QTest::newRow("not executable") << QStringList{} << ""
                                        << ""
                                        << "app/tools/ffmpeg/ffmpeg"
                                        << "";
        QTest::newRow("nothing") << QStringList{} << ""
                                 << ""
                                 << ""
                                 << "";
    }

    // Builds the file layout of one row, then looks the tool up from the "app" folder. Each row
    // creates only what it names, so the result depends on that layout alone.
    void lookupAcceptsOnlyPlainExecutables()
    {
        QFETCH(QStringList, executables);
        QFETCH(QString, symlink);
        QFETCH(QString, folder);
        QFETCH(QString, plainFile);
        QFETCH(QString, expected);
        // Rows without any file under "app" still need the base folder itself to exist.
        QDir().mkpath(path("app"));
        for (const QString& file : executables) {
            const QFileInfo info(path(file));
            QVERIFY(!writeScript(info.path(), info.fileName(), "exit 0").isEmpty());
        }
        if (!symlink.isEmpty()) {
            QDir().mkpath(QFileInfo(path(symlink)).path());
            // Must come after the executables are written: "real/ffmpeg" is one of them, and
            // without it the link would dangle and be refused for a different reason.
            QVERIFY(QFile::link(path("real/ffmpeg"), path(symlink)));
        }
        if (!folder.isEmpty())
            QVERIFY(QDir().mkpath(path(folder)));
        if (!plainFile.isEmpty()) {
            QDir().mkpath(QFileInfo(path(plainFile)).path());
            QFile file(path(plainFile));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            // Owner read and write only, so the file has the right name and place but cannot be
            // executed.
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }

        // The base goes through a ".." so that the canonical result is visible.
        const QString base = path("real/../app");
        // Some rows put nothing into "real", and a path through a missing folder cannot be
        // resolved even when ".." follows it.
        QDir().mkpath(path("real"));
        const QString found = findBundledTool(QStringLiteral("ffmpeg"), base);
        // Compared in canonical form, because the temporary folder may itself be reached through a
        // link, and the ".." of the base must have vanished from the result.
        QCOMPARE(found, expected.isEmpty() ? QString() : QFileInfo(path(expected)).canonicalFilePath());
    }

    void lookupRefusesRelativeBase()
    {
        // The tool really exists below "app", and the working directory is set so that the
        // relative base would lead to it. An empty result can therefore only come from refusing
        // the relative path.
        QVERIFY(!writeScript(path("app/tools/ffmpeg"), "ffmpeg", "exit 0").isEmpty());
        const QString previous = QDir::currentPath();
        // Restores the working directory even if a check returns early; otherwise later tests
        // would run inside a folder that has been deleted.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        QVERIFY(QDir::setCurrent(dir->path()));
        QCOMPARE(findBundledTool(QStringLiteral("ffmpeg"), QStringLiteral("app")), QString());
    }

    void buildPlacesRealToolsBesideExecutables()
    {
        // The build copies the tools (never links) into the shared runtime folder of every executable.
        const QString base = QCoreApplication::applicationDirPath();
        for (const QString& tool : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
            // No base is passed, so the lookup has to choose the folder of the running executable
            // by itself.
            const QString found = findBundledTool(tool);
            QCOMPARE(found, QFileInfo(base + QStringLiteral("/tools/ffmpeg/") + tool).canonicalFilePath());
            QVERIFY(!QFileInfo(base + QStringLiteral("/tools/ffmpeg/") + tool).isSymLink());
        }
        QCOMPARE(bundledFfmpegPath(), findBundledTool(QStringLiteral("ffmpeg")));
    }

    void runOutcomes_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("error"); // "" for success
        QTest::addColumn<qint64>("outputBytes");

        QTest::newRow("clean") << QByteArray("printf 'hello'") << "" << qint64(5);
        // Exit code 0 is not enough for success: any text on the error output makes the run fail
        // with that text.
        QTest::newRow("warning with exit 0")
            << QByteArray("echo 'deprecated pixel format' >&2; exit 0")
            << QStringLiteral("视频解析／解码失败：deprecated pixel format") << qint64(0);
        // With nothing on the error output the message is the bare prefix, and a crash by signal
        // reads the same.
        QTest::newRow("silent exit 1") << QByteArray("exit 1") << QStringLiteral("视频解析／解码失败：") << qint64(0);
        QTest::newRow("crash") << QByteArray("kill -SEGV $$") << QStringLiteral("视频解析／解码失败：") << qint64(0);
        // The script writes 67232 times "a" and then 32768 times "b", 100000 bytes in all. The
        // message may hold only the last 32768 bytes, so not a single "a" appears in it.
        QTest::newRow("only the error tail")
            << QByteArray("head -c 67232 /dev/zero | tr '\\0' a >&2; head -c 32768 /dev/zero | tr '\\0' b >&2; exit 1")
            << QStringLiteral("视频解析／解码失败：") + QString(32768, QLatin1Char('b')) << qint64(0);
        // Written at once and the tool gone before the runner looks: still delivered in full.
        QTest::newRow("output buffered at exit") << QByteArray("head -c 300000 /dev/zero") << "" << qint64(300000);
    }

    void runOutcomes()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, error);
        QFETCH(qint64, outputBytes);
        const QString tool = writeScript(dir->path(), "tool", script);
        GenerationControl control;
        qint64 received = 0;
        qint64 largestChunk = 0;
        // Gives the text of the exception, or an empty string when the run succeeds, which is why
        // the rows use "" for success.
        const QString message = thrownMessage([&] {
            runMediaTool(tool, {}, control, [&](const QByteArray& chunk) {
                // Output may arrive in any number of pieces, so the sizes are added up. The
                // largest piece is kept to check the limit of 65536 bytes; the row with 300000
                // bytes therefore needs at least five calls.
                received += chunk.size();
                largestChunk = std::max<qint64>(largestChunk, chunk.size());
            });
        });
        QCOMPARE(message, error);
        QCOMPARE(received, outputBytes);
        QVERIFY(largestChunk <= 65536);
    }

    void argumentsReachToolUnchanged()
    {
        // Passed as a list: no shell sees them, so quotes and separators stay literal.
        const QString tool = writeScript(dir->path(), "tool", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
        // A shell would split the second argument at the semicolon, run the third as a command and
        // strip the quotes from the last.
        const QStringList arguments{"-i", "a b;rm -rf x", "$(id)", "'q'"};
        GenerationControl control;
        QByteArray output;
        runMediaTool(tool, arguments, control, [&](const QByteArray& chunk) { output += chunk; });
        // The script prints a newline after each argument, while join() puts one only between
        // them, hence the extra one at the end.
        QCOMPARE(output, arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    void cancelBeforeStartStartsNothing()
    {
        const QString marker = path("started");
        const QString tool = writeScript(dir->path(), "tool", "touch '" + marker.toUtf8() + "'");
        GenerationControl control;
        // Set before the call, so the run has to notice it before it launches anything.
        control.canceled = true;
        QCOMPARE(thrownMessage([&] { runMediaTool(tool, {}, control, [](const QByteArray&) {}); }),
                 QStringLiteral("已取消"));
        // Gives a tool started by mistake time to create its marker; checking at once could miss
        // it.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(marker));
    }

    void startFailureNamesReinstall()
    {
        GenerationControl control;
        const QString message =
            thrownMessage([&] { runMediaTool(path("missing-tool"), {}, control, [](const QByteArray&) {}); });
        QVERIFY2(message.startsWith(QStringLiteral("内置视频组件启动失败，请重新安装完整Orvane。\n")),
                 qPrintable(message));
        // Something must follow the fixed first line. Its wording depends on the system, so only
        // its presence is checked.
        QVERIFY(message.size() > QStringLiteral("内置视频组件启动失败，请重新安装完整Orvane。\n").size());
    }

    void failuresLeaveNoChildRunning_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("handler throws") << "handler" << QStringLiteral("handler refused");
        QTest::newRow("canceled while running") << "cancel" << QStringLiteral("已取消");
        QTest::newRow("no output for too long") << "idle" << QStringLiteral("视频处理超时；没有写入任何动画帧。");
        QTest::newRow("too long in all") << "total" << QStringLiteral("视频处理超时；没有写入任何动画帧。");
    }

    // Ends an endless script in four ways and checks each time that the right message comes out
    // and that the process is gone when the call returns.
    void failuresLeaveNoChildRunning()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString pidFile = path("pid");
        // Writes its process id, then either stays silent or talks every 20 ms, forever.
        const QByteArray loop = kind == "idle" ? "while :; do sleep 1; done" : "while :; do echo x; sleep 0.02; done";
        // The process id is written before the loop starts, so it can be read back after the
        // script has been killed.
        const QString tool = writeScript(dir->path(), "tool", "echo $$ > '" + pidFile.toUtf8() + "'\n" + loop);
        GenerationControl control;
        MediaToolLimits limits;
        // Each time-out row shortens one limit only. The silent script can hit just the 300 ms
        // idle limit; the talking one prints every 20 ms, which keeps resetting the idle time, so
        // the 400 ms total has to end it.
        if (kind == "idle")
            limits.idleMs = 300;
        if (kind == "total")
            limits.totalMs = 400;
        std::thread canceler;
        if (kind == "cancel")
            canceler = std::thread([&control] {
                // Leaves the script time to start and write its process id, so that the flag
                // interrupts a running tool rather than preventing the start.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                control.canceled = true;
            });
        QString message;
        // The two caught types are unrelated siblings, so a handler exception rewrapped as a
        // runtime_error would land in the second branch.
        try {
            runMediaTool(
                tool, {}, control,
                [&](const QByteArray&) {
                    if (kind == "handler")
                        throw std::logic_error("handler refused");
                },
                limits);
        } catch (const std::logic_error& thrown) {
            // The handler's own exception type passes unchanged.
            QCOMPARE(kind, QStringLiteral("handler"));
            message = QString::fromUtf8(thrown.what());
        } catch (const std::runtime_error& thrown) {
            message = QString::fromUtf8(thrown.what());
        }
        // Joined before the checks below, because they return from the function on failure and
        // destroying a thread that is still joinable ends the whole program.
        if (canceler.joinable())
            canceler.join();
        QCOMPARE(message, error);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        // Checked without waiting: the runner must have ended and reaped the child before it
        // passed the failure on.
        QVERIFY(!processAlive(pid));
    }

    void steadyOutputKeepsRunAlive()
    {
        // Output every 50 ms for 0.6 s never leaves the 300 ms idle limit.
        const QString tool =
            writeScript(dir->path(), "tool", "i=0; while [ $i -lt 12 ]; do echo x; sleep 0.05; i=$((i+1)); done");
        GenerationControl control;
        MediaToolLimits limits;
        limits.idleMs = 300;
        // Counts newlines rather than calls, since one chunk may carry several lines.
        int lines = 0;
        runMediaTool(
            tool, {}, control, [&](const QByteArray& chunk) { lines += int(chunk.count('\n')); }, limits);
        // All twelve lines must arrive, although the run lasts about twice the idle limit; each
        // piece of output has to restart that clock.
        QCOMPARE(lines, 12);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestMediaTools)
#include "tst_mediatools.moc"
