// The start-up sequence run as a function: trace lines, the option, the look, and the fatal
// box with exit code 1 when the main window cannot be built. Each case runs its own
// application object, so the test has none of its own.
#include "app/ApplicationEntry.h"
#include "app/MainWindow.h"
#include "diagnostics/PerformanceTrace.h"
#include "recording/linux/CaptureThreads.h"
#include "support/GlDriverPin.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace orvane;

namespace {

// Filled by captureMessages while a case runs, emptied by init() before each one. It is a global
// because a Qt message handler is a plain function and can carry no state of its own.
QStringList capturedInfo;

// Info messages are kept in capturedInfo and not printed; the other types go through Qt's own
// output, with this handler taken out for that one call.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg) {
        capturedInfo << message;
        return;
    }
    // Anything else (a platform plug-in that cannot start, say) must stay visible in the log.
    qInstallMessageHandler(nullptr);
    // qt_message_output passes its message to the installed handler, so the default one has to be
    // in place here or the message would be directed back to this function. A fatal message ends
    // the process inside this call.
    qt_message_output(type, context, message);
    // Put back so that info messages later in the same case are still captured.
    qInstallMessageHandler(captureMessages);
}

// Runs the program with these arguments; `makeWindow` runs once the application exists.
int run(QStringList arguments, const MainWindowFactory& makeWindow)
{
    // The first entry of argv is the program's name, so a case's own arguments start at index 1.
    arguments.prepend(QStringLiteral("orvane"));
    // Owns the bytes that argv points into. Both vectors live until runApplication returns, which
    // QApplication needs: it keeps using argc and argv for as long as it exists.
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    // Counted from storage, so the closing null is left out: with no arguments argc is 1 while
    // argv holds two entries.
    int argc = int(storage.size());
    return runApplication(argc, argv.data(), makeWindow);
}

// Clicks Ok on the fatal box once it is open and records its title, text and buttons.
void answerFatalBox(QStringList* seen, std::function<void()> onShown = {})
{
    // Needs a running application, so call this from inside makeWindow. As a child of qApp the
    // timer goes with the application if no box ever opens.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // Polls because the box is modal and blocks the code that opened it; its nested event loop
    // still delivers these timeouts. Ticks before the box is open find no active modal message box
    // and do nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, onShown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so a later tick cannot record the same box twice.
        timer->stop();
        if (onShown)
            onShown();
        *seen << box->windowTitle() << box->text() << QString::number(box->buttons().size())
              << QString::number(box->defaultButton() != nullptr) << QString::number(box->parent() != nullptr);
        // Comes last: the click closes the box and lets the blocked start-up code go on to its
        // return.
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
}

// A window that cannot be shown; it notes when it is destroyed.
class UnshowableWindow : public QWidget {
public:
    explicit UnshowableWindow(bool* destroyed)
        : destroyed(destroyed)
    {}
    ~UnshowableWindow() override { *destroyed = true; }
    void setVisible(bool visible) override
    {
        // Showing a widget goes through setVisible(true), so the exception leaves the show call
        // itself, after the factory has already handed the window over. Hiding works as usual.
        if (visible)
            throw std::runtime_error("no display surface");
        QWidget::setVisible(visible);
    }

private:
    // Not owned; the flag has to outlive the window, since the destructor writes to it.
    bool* destroyed;
};

} // namespace

class TestApplicationEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        capturedInfo.clear();
        qInstallMessageHandler(captureMessages);
    }

    void cleanup()
    {
        // Runs after a failed case as well. The handler, the environment variable and the test
        // mode of the standard paths are all process-wide and would otherwise reach the next case.
        qInstallMessageHandler(nullptr);
        qunsetenv("ORVANE_PERFORMANCE_TRACE");
        QStandardPaths::setTestModeEnabled(false);
    }

    void traceLines_data()
    {
        QTest::addColumn<bool>("set");
        QTest::newRow("set to the empty value") << true;
        QTest::newRow("unset") << false;
    }

    void traceLines()
    {
        QFETCH(bool, set);
        if (set)
            qputenv("ORVANE_PERFORMANCE_TRACE", "");
        else
            qunsetenv("ORVANE_PERFORMANCE_TRACE");
        const int code = run({}, [] {
            auto window = std::make_unique<QWidget>();
            // Closing the last window ends the event loop with code 0. The delay leaves time for
            // the window to be shown and traced first.
            QTimer::singleShot(30, window.get(), &QWidget::close);
            return window;
        });
        QCOMPARE(code, 0);
        QStringList lines = capturedInfo.filter(QStringLiteral("ORVANE_PERFORMANCE"));
        if (!set) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 2);
        // Matches the whole line, with no spaces inside the braces and the time as whole digits:
        // {"stage":"application_ready","total_ms":12} gives "application_ready" and 12.
        const QRegularExpression shape(
            QStringLiteral("^ORVANE_PERFORMANCE \\{\"stage\":\"(\\w+)\",\"total_ms\":(\\d+)\\}$"));
        QStringList stages;
        QList<qint64> times;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = shape.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            stages << match.captured(1);
            times << match.captured(2).toLongLong();
        }
        QCOMPARE(stages, (QStringList{QStringLiteral("application_ready"), QStringLiteral("main_window_visible")}));
        // Times are whole milliseconds, so two stages close together may carry the same number.
        QVERIFY(times[1] >= times[0]);
    }

    void stageTextIsEscaped()
    {
        QElapsedTimer clock;
        clock.start();
        tracePerformanceStage(clock, QStringLiteral("open \"a\\b\""));
        QCOMPARE(capturedInfo.size(), 1);
        const QString line = capturedInfo.first();
        QVERIFY(line.startsWith(QStringLiteral("ORVANE_PERFORMANCE {")));
        // "ORVANE_PERFORMANCE " is 19 characters long, so the rest starts at the opening brace.
        // Parsing it back shows that the quotes and the backslash were escaped into valid JSON.
        const QJsonObject object = QJsonDocument::fromJson(line.mid(19).toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("stage")).toString(), QStringLiteral("open \"a\\b\""));
        QVERIFY(object.contains(QStringLiteral("total_ms")));
    }

    void startUpSettings()
    {
        QString style;
        QString sheet;
        QSurfaceFormat format;
        QString name;
        QString version;
        QList<QSize> iconSizes;
        // Everything is copied out inside the factory, because the application object no longer
        // exists once run() returns.
        const int code = run({QStringLiteral("--smoke-test")}, [&] {
            sheet = qApp->styleSheet();
            // The sheet wraps the application style; without it the style itself shows.
            qApp->setStyleSheet(QString());
            style = QApplication::style()->name();
            format = QSurfaceFormat::defaultFormat();
            name = QCoreApplication::applicationName();
            version = QCoreApplication::applicationVersion();
            iconSizes = QApplication::windowIcon().availableSizes();
            auto window = std::make_unique<QWidget>();
            // Queued with a zero timer because an exit asked for before the event loop runs has no
            // effect. The 7 differs from a normal end (0) and a fatal one (1), so it shows that
            // the loop's own code is returned.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
            return window;
        });
        QCOMPARE(code, 7);
        QVERIFY(QStandardPaths::isTestModeEnabled());
        QCOMPARE(style.toLower(), QStringLiteral("fusion"));
        QVERIFY(sheet.contains(QStringLiteral("QToolButton:checked { background: #136b98; border-color: #65caff; }")));
        QCOMPARE(format.majorVersion(), 3);
        QCOMPARE(format.minorVersion(), 3);
        QCOMPARE(format.profile(), QSurfaceFormat::CoreProfile);
        QCOMPARE(format.depthBufferSize(), 24);
        QCOMPARE(format.stencilBufferSize(), 8);
        QCOMPARE(format.samples(), 4);
        QCOMPARE(name, QStringLiteral("Orvane"));
        QCOMPARE(version, QStringLiteral("6.0.4.62"));
        QCOMPARE(iconSizes, QList<QSize>{QSize(128, 128)});
    }

    void smokeTestOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testMode");
        QTest::newRow("alone") << QStringList{QStringLiteral("--smoke-test")} << true;
        QTest::newRow("among others") << QStringList{QStringLiteral("a.vqx"), QStringLiteral("--smoke-test"),
                                                     QStringLiteral("-x")}
                                      << true;
        // The option has to match exactly: another case or an attached value does not count.
        QTest::newRow("upper case") << QStringList{QStringLiteral("--SMOKE-TEST")} << false;
        QTest::newRow("with a value") << QStringList{QStringLiteral("--smoke-test=1")} << false;
        QTest::newRow("none") << QStringList{} << false;
    }

    void smokeTestOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, testMode);
        QCOMPARE(smokeTestRequested(QStringList{QStringLiteral("orvane")} + arguments), testMode);
    }

    void constructionFailure_data()
    {
        QTest::addColumn<bool>("standardException");
        QTest::addColumn<QString>("text");
        QTest::newRow("std::exception") << true << QStringLiteral("无法创建主窗口: no canvas");
        QTest::newRow("anything else") << false << QStringLiteral("Unknown fatal error.");
    }

    void constructionFailure()
    {
        QFETCH(bool, standardException);
        QFETCH(QString, text);
        QStringList seen;
        const int code = run({}, [&]() -> std::unique_ptr<QWidget> {
            // Set up before the throw, since the box opens and blocks only after this factory has
            // been left.
            answerFatalBox(&seen);
            if (standardException)
                throw std::runtime_error("无法创建主窗口: no canvas");
            throw 3;
        });
        QCOMPARE(code, 1);
        // After title and text come one button, no default button and no parent.
        QCOMPARE(seen, (QStringList{QStringLiteral("Orvane fatal error"), text, QStringLiteral("1"),
                                    QStringLiteral("0"), QStringLiteral("0")}));
    }

    // A failure while showing: the window is gone before the box appears.
    void showFailure()
    {
        QStringList seen;
        bool destroyed = false;
        bool destroyedWhenBoxShown = false;
        const int code = run({}, [&]() -> std::unique_ptr<QWidget> {
            // Copies the flag while the box is still open. Read after run() it would prove nothing
            // about the order, as the window is gone by then in either case.
            answerFatalBox(&seen, [&] { destroyedWhenBoxShown = destroyed; });
            return std::make_unique<UnshowableWindow>(&destroyed);
        });
        QCOMPARE(code, 1);
        QVERIFY(destroyedWhenBoxShown);
        QCOMPARE(seen.value(1), QStringLiteral("no display surface"));
    }

    // The real window through the real start-up: shown, empty project, unsaved mark only.
    void realMainWindow()
    {
        QString title;
        bool visible = false;
        const int code = run({QStringLiteral("--smoke-test")}, [&] {
            auto window = std::make_unique<MainWindow>(nullptr, nullptr);
            MainWindow* raw = window.get();
            // Visibility and title are read before close(), which hides the window.
            QTimer::singleShot(300, raw, [&, raw] {
                visible = raw->isVisible();
                title = raw->windowTitle();
                // Kept beside the test for a look at what the program shows at start.
                raw->grab().save(QStringLiteral("main_window_start.png"));
                raw->close();
            });
            return window;
        });
        QCOMPARE(code, 0);
        QVERIFY(visible);
        // "[*]" is Qt's placeholder for the unsaved mark, and windowTitle() returns it unreplaced;
        // a project name would add to it.
        QCOMPARE(title, QStringLiteral("[*]"));
    }

    // A capture's reader still closing its connection when the window went (a recording stopped by
    // quitting) ends before the program does: a process ending while a reader is inside the sound
    // server's library aborted there.
    void exitWaitsForCaptureReaders()
    {
        // Shared with the reader, which may outlive this function where the program does not wait.
        const auto readerEnded = std::make_shared<std::atomic<bool>>(false);
        const int code = run({QStringLiteral("--smoke-test")}, [&] {
            auto window = std::make_unique<QWidget>();
            // Launched from the window's destruction, so the reader starts after the event loop
            // has ended and is still running during shutdown.
            QObject::connect(window.get(), &QObject::destroyed, [&] {
                CaptureThreads::launch([readerEnded] {
                    // Long enough that a program returning without waiting would leave the flag
                    // false at the check below.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    *readerEnded = true;
                });
            });
            QTimer::singleShot(0, window.get(), &QWidget::close);
            return window;
        });
        QCOMPARE(code, 0);
        QVERIFY(readerEnded->load());
    }
};

ORVANE_TEST_APPLESS_MAIN(TestApplicationEntry)
#include "tst_applicationentry.moc"
