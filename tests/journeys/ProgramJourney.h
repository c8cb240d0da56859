// A journey through the whole program: started as main() starts it (runApplication with every part of
// the start-up, the real window, its timers and its cloud work), with only the service address moved to a
// loopback double; the journey's test functions then run inside the program's event loop and use the
// window as a person would, through visible controls found by object name.
#pragma once

#include "JourneyService.h"
#include "PrivateKeyring.h"
#include "app/ApplicationEntry.h"
#include "app/MainWindow.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudSessionStore.h"
#include "support/GlDriverPin.h"
#include "support/HangWatchdog.h"
#include "support/MessageBoxAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orvane::journeys {

// How long a journey waits for what it expects: far more than a loaded machine needs, far less than the
// hang watchdog's limit.
constexpr int kJourneyWait = 60000;

// The base of every journey's test class: the service, the private keyring and the program's window.
class ProgramJourney : public QObject {
public:
    // The address of the service a driver process runs for every copy it starts.
    static constexpr const char* kServiceVariable = "ORVANE_JOURNEY_SERVICE";

    // Builds the service and the window as the program's factory; null after a failure (said on stderr).
    // Runs once the application exists and before the window is shown.
    virtual std::unique_ptr<MainWindow> startProgram()
    {
        if (usesKeyring()) {
            keyring = std::make_unique<test::PrivateKeyring>();
            keyringReady = keyring->start(&keyringProblem);
        } else {
            // Nothing of a journey that keeps no login may reach a desktop's keyring.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-journey-bus");
        }
        // The service of a driver process that runs several copies, or one of this process's own.
        QString address = qEnvironmentVariable(kServiceVariable);
        if (address.isEmpty()) {
            service = std::make_unique<JourneyService>();
            address = service->baseUrl();
        }
        if (!prepareService())
            return nullptr;
        // As the program's own client, with the program's own session store, at the double's address.
        client = std::make_shared<CloudClient>(address, std::make_shared<CloudSessionStore>(QString()));
        return std::make_unique<MainWindow>(nullptr, client);
    }

    // Whether the journey remembers a login, in a private keyring; a journey that does not signs in without
    // "remember" and reaches no keyring at all.
    virtual bool usesKeyring() const { return true; }

    // What a journey sets up on the service before the program starts (a remembered login, say).
    virtual bool prepareService() { return true; }

    // After the journey's functions: the window, when still shown, closes as its close button closes it.
    virtual void endProgram()
    {
        // What the journey changed is not kept: a question to save it is answered by "Discard".
        testing::MessageBoxAnswers discard({}, QMessageBox::Discard);
        if (window && window->isVisible())
            window->close();
    }

    // Once the window is gone: the client, the service and the keyring end.
    void stopService()
    {
        window = nullptr;
        client.reset();
        service.reset();
        keyring.reset();
    }

    // A child of the window (or of any top-level window) named `name`; fails the test when none.
    template<typename T>
    T* shown(const QString& name) const
    {
        if (T* child = window->findChild<T*>(name))
            return child;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (T* child = top->findChild<T*>(name))
                return child;
            if (auto* self = qobject_cast<T*>(top); self && top->objectName() == name)
                return self;
        }
        return nullptr;
    }

    // Clicks a visible control at its centre, as the mouse does.
    static bool clickOn(QWidget* control)
    {
        if (!control || !control->isVisible() || !control->isEnabled())
            return false;
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        return true;
    }

    MainWindow* window = nullptr;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<JourneyService> service;
    std::unique_ptr<test::PrivateKeyring> keyring;
    bool keyringReady = false;
    QString keyringProblem;
};

// The process's own folders: settings, data and caches in a temporary home, Chinese as the system's
// language (a journey switches to English through the window), so no run reads what another left.
class JourneyFolders {
public:
    JourneyFolders()
    {
        for (const char* folder : {"config", "data", "cache"})
            QDir(m_home.path()).mkpath(QLatin1String(folder));
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/cache")).toUtf8());
        qputenv("LANGUAGE", "zh_CN");
    }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

// In a journey's initTestCase: the private keyring runs, or the journey is skipped (failed under CI).
#define ORVANE_JOURNEY_REQUIRE_KEYRING()                                                                               \
    do {                                                                                                               \
        if (!keyringReady) {                                                                                           \
            if (orvane::test::PrivateKeyring::required())                                                              \
                QFAIL(qPrintable(keyringProblem));                                                                     \
            QSKIP(qPrintable(QStringLiteral("keyring: ") + keyringProblem));                                           \
        }                                                                                                              \
    } while (false)

// One step of a journey's test function: a step that failed ends the journey there.
#define ORVANE_JOURNEY_STEP(step)                                                                                      \
    do {                                                                                                               \
        step;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Runs journey J: the program with J's window, J's test functions (the command line picks them as Qt Test
// does) once the event loop runs, then the window's close and the program's own end. A crash ends the
// process (the sanitizer prints the stack); a hang ends it through the watchdog with every thread's stack.
template<typename J>
int runProgramJourney(int argc, char** argv)
{
    const std::string name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    testing::HangWatchdog watchdog(testing::HangWatchdog::secondsFromEnvironment("ORVANE_JOURNEY_LIMIT_S", 240),
                                   "the journey " + name);
    JourneyFolders folders;
    // A crash's stack comes from the sanitizer; Qt Test's own dump through a debugger adds thousands of
    // lines of every thread without saying more.
    qputenv("QTEST_DISABLE_STACK_DUMP", "1");
    QStringList testArguments;
    for (int i = 0; i < argc; ++i)
        testArguments << QString::fromLocal8Bit(argv[i]);
    std::unique_ptr<J> journey;
    int testResult = -1;
    // The program gets its own name alone, as when started from the desktop.
    char* programArguments[] = {argv[0], nullptr};
    const int exitCode = runApplication(1, programArguments, [&]() -> std::unique_ptr<QWidget> {
        journey = std::make_unique<J>();
        std::unique_ptr<MainWindow> window = journey->startProgram();
        if (!window)
            return nullptr;
        journey->window = window.get();
        // The service goes with the window, while the application still runs: its server's thread
        // then ends its work as usual, and what the program left waiting is answered.
        QObject::connect(window.get(), &QObject::destroyed, [&journey] { journey->stopService(); });
        QTimer::singleShot(0, journey.get(), [&] {
            testResult = QTest::qExec(journey.get(), testArguments);
            journey->endProgram();
            QCoreApplication::exit(0);
        });
        return window;
    });
    journey.reset();
    if (testResult < 0) {
        std::fprintf(stderr, "FAIL! %s: the program ended (exit code %d) before the journey ran\n", name.c_str(),
                     exitCode);
        return 1;
    }
    if (exitCode != 0) {
        std::fprintf(stderr, "FAIL! %s: the program ended with exit code %d\n", name.c_str(), exitCode);
        return exitCode;
    }
    return testResult;
}

} // namespace orvane::journeys
