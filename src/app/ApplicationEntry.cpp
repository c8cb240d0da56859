// Start-up order: clock, identity, surface format, application, OpenGL driver and renderer (on a
// worker), look, options, window, loop.
#include "app/ApplicationEntry.h"

#include "app/HeapPrefault.h"
#include "app/MainWindow.h"
#include "app/canvas/SoftwareDriverTuning.h"
#include "diagnostics/GuiStallProbe.h"
#include "diagnostics/PerformanceTrace.h"
#include "jobs/OwnedTasks.h"
#include "platform/FatalError.h"
#include "recording/CaptureReaders.h"
#include "recording/RecordingClaim.h"
#include "storage/FrameFileStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QSurfaceFormat>
#include <exception>
#include <optional>
#include <stdexcept>

namespace orvane {

namespace {

// The canvas's framebuffers and picture, and the window's picture, at a large screen's size.
constexpr std::size_t FirstPictureBytes = std::size_t(64) << 20;

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvane.app"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(applicationVersionText());
}

// Runs `step`; an escaping exception becomes the fatal box and returns false.
template<typename Step>
bool guarded(Step&& step)
{
    QString message;
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown fatal error.");
    }
    showFatalErrorBox(message);
    return false;
}

} // namespace

void installCanvasSurfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    // Without it a driver's reset of the context goes unreported and the canvas stays black.
    format.setOption(QSurfaceFormat::ResetNotification);
    QSurfaceFormat::setDefaultFormat(format);
}

QString applicationVersionText()
{
    return QStringLiteral("6.0.4.62");
}

bool smokeTestRequested(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--smoke-test"), Qt::CaseSensitive);
}

QString globalStyleSheet()
{
    return QStringLiteral(
        "QMainWindow, QDockWidget, QMenuBar, QToolBar, QStatusBar { background: #171b22; color: #d9e2ef; }\n"
        "QDockWidget::title { background: #202630; padding: 7px; text-align: left; }\n"
        "QGroupBox { border: 1px solid #343d4b; border-radius: 5px; margin-top: 12px; padding-top: 8px; "
        "font-weight: 600; }\n"
        "QGroupBox::title { subcontrol-origin: margin; left: 9px; padding: 0 4px; }\n"
        "QPushButton, QToolButton, QSpinBox, QDoubleSpinBox { background: #252d38; color: #e8eef7; "
        "border: 1px solid #3a4656; border-radius: 4px; padding: 6px; }\n"
        "QPushButton:hover, QToolButton:hover { border-color: #47bdff; }\n"
        "QToolButton:checked { background: #136b98; border-color: #65caff; }\n"
        "QMenu::item:selected { background: #136b98; }\n");
}

int runApplication(int argc, char** argv)
{
    return runApplication(argc, argv, [] { return std::make_unique<MainWindow>(nullptr, nullptr); });
}

int runApplication(int argc, char** argv, const MainWindowFactory& makeMainWindow)
{
    QElapsedTimer startupClock;
    startupClock.start();
    setApplicationIdentity();
    installCanvasSurfaceFormat();
    // The executable's own plug-in folder matters only inside a macOS bundle; elsewhere Qt's
    // library paths are already right.

    QApplication app(argc, argv);
    OwnedTasks startupTasks;
    SoftwareDriverTuning::detectAhead(startupTasks);
    // With a software driver the window's first picture takes tens of megabytes at once (the canvas's
    // framebuffers, the window's picture); a worker touches them while the window is built, once the
    // renderer is known to be one.
    std::optional<HeapPrefault> firstPicture(std::in_place, FirstPictureBytes, &app, [](const TaskContext& task) {
        return SoftwareDriverTuning::neededOnWorker(task);
    });
    // Frame files of a copy that crashed or was killed are never removed otherwise.
    FrameFileStore::removeAbandonedWorkFiles();
    RecordingClaim::removeAbandoned();
    const bool trace = performanceTraceEnabled();
    if (trace)
        tracePerformanceStage(startupClock, QStringLiteral("application_ready"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvane/OrvaneLogoBlue.png")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setStyleSheet(globalStyleSheet());
    if (smokeTestRequested(QCoreApplication::arguments()))
        QStandardPaths::setTestModeEnabled(true);

    std::unique_ptr<QWidget> window;
    if (!guarded([&] {
            window = makeMainWindow();
            if (!window)
                throw std::runtime_error("The main window could not be created.");
        }))
        return 1;
    std::unique_ptr<GuiStallProbe> stallProbe;
    if (guiStallProbeRequested())
        stallProbe = std::make_unique<GuiStallProbe>(window.get());
    int exitCode = 0;
    firstPicture.reset();
    const bool ran = guarded([&] {
        try {
            window->show();
            if (trace)
                tracePerformanceStage(startupClock, QStringLiteral("main_window_visible"));
            exitCode = QApplication::exec();
        } catch (...) {
            // The window goes away before the fatal box is shown.
            window.reset();
            throw;
        }
    });
    stallProbe.reset();
    window.reset();
    // The window's recording, if any, stopped with it; its readers still close their connections.
    constexpr int ReadersEndWithinMs = 3000;
    waitForCaptureReaders(ReadersEndWithinMs);
    return ran ? exitCode : 1;
}

} // namespace orvane
