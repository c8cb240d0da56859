// The main window as the work area's widget tests see it: its work area in a chosen language
// (Chinese unless a case asks for English), shown and exposed, its parts found by object name.
#pragma once

#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "cloud/client/CloudClient.h"

#include <QLabel>
#include <QTest>

#include <memory>
#include <utility>

namespace orvane::testing {

// A cloud client whose service is a closed port on this machine and which remembers no login: the
// work area's own requests at start (announcements) fail at once instead of reaching the real
// service from a test, and no test reads or forgets a login kept in the desktop keyring.
inline std::shared_ptr<CloudClient> offlineCloudClient()
{
    return std::make_shared<CloudClient>(QStringLiteral("http://127.0.0.1:9"), nullptr);
}

// A main window, not yet shown, whose work area speaks English or Chinese. The start language
// follows the system, so every case names the language its texts are written in. Without a client
// of the case's own it gets the offline one.
inline std::unique_ptr<MainWindow> mainWindowIn(bool english, std::shared_ptr<CloudClient> client = {})
{
    auto window = std::make_unique<MainWindow>(nullptr, client ? std::move(client) : offlineCloudClient());
    window->workArea()->setInterfaceLanguage(english);
    return window;
}

// The window most cases use: Chinese, the language their texts are written in.
inline std::unique_ptr<MainWindow> chineseMainWindow(std::shared_ptr<CloudClient> client = {})
{
    return mainWindowIn(false, std::move(client));
}

// Shows `window` and waits until it is on screen; false when it never was.
inline bool showExposed(QWidget& window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Mixed into a test class: openWindow() in init(), closeWindow() in cleanup().
class WorkbenchWindowFixture {
protected:
    std::unique_ptr<MainWindow> window;

    void openWindow(std::shared_ptr<CloudClient> client = {})
    {
        window = chineseMainWindow(std::move(client));
        QVERIFY(showExposed(*window));
    }

    void closeWindow() { window.reset(); }

    Workbench& work() { return *window->workArea(); }
    ProjectSession& session() { return window->projectSession(); }
    LightCanvasWidget* canvas() { return window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget")); }

    template<typename T>
    T* named(const QString& name)
    {
        T* object = window->findChild<T*>(name);
        if (!object)
            qWarning("missing object %s", qPrintable(name));
        return object;
    }

    QString statusText() { return named<QLabel>(QStringLiteral("WorkbenchStatus"))->text(); }
};

} // namespace orvane::testing
