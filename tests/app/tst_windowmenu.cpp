// The window's menus reached through the header's menu where the platform has no global menu bar:
// every "生成/输出" entry opens what it opens in each workspace mode, chosen as a user would.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "tst_framecommands_support.h"
#include "tst_sharedwindow_support.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Searches only the menu's own actions, not those of its submenus. A null result is how choose()
// learns that the entry is not there.
QAction* entryNamed(const QMenu* menu, const QString& objectName)
{
    for (QAction* action : menu->actions()) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

} // namespace

// One window serves all tests here. Menus and modal dialogs hold up the call that opens them, so
// the tests act on them from polling timers.
class TestWindowMenu : public QObject, public SharedWorkbenchWindow {
    Q_OBJECT

    QToolButton* menuButton() { return window->findChild<QToolButton*>(QStringLiteral("WorkbenchMainMenu")); }

    // Clicks the header's menu button, opens the submenu `submenuName` with the keyboard and
    // chooses the entry named `entryName` with Return. Returns whether the entry was found.
    bool choose(const QString& submenuName, const QString& entryName)
    {
        bool found = false;
        // The timer has to run before the click: the menu is handled while mouseClick() is still
        // on the stack, and nothing after the click could reach it.
        auto* timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Ticks before the popup is up, or while another popup is active, do nothing and wait
            // for the next one.
            if (!popup || popup->objectName() != QLatin1String("WorkbenchMainPopup"))
                return;
            // Stopped before any key is sent, since Return can open a dialog whose event loop
            // would let this timer fire again. It is deleted later because its own signal is being
            // handled.
            timer->stop();
            timer->deleteLater();
            auto* submenu = popup->findChild<QMenu*>(submenuName);
            QAction* entry = submenu ? entryNamed(submenu, entryName) : nullptr;
            if (!entry) {
                // Closing the popup lets the click return, with found still false.
                popup->close();
                return;
            }
            // Says only that the entry exists. Whether it was triggered is for the caller to
            // check, as generateEntriesOpenTheirDialogs() does with a spy.
            found = true;
            // The Right key opens the submenu of the active action, so that action is set first;
            // Return then acts on the submenu's active entry.
            popup->setActiveAction(submenu->menuAction());
            QTest::keyClick(popup, Qt::Key_Right);
            submenu->setActiveAction(entry);
            QTest::keyClick(submenu, Qt::Key_Return);
        });
        timer->start();
        QTest::mouseClick(menuButton(), Qt::LeftButton);
        return found;
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    // Runs before every test function and every data row, so no row sees the project of the one
    // before.
    void init() { freshProject(); }

    void windowMenusAreInTheHeaderMenu()
    {
        if (window->menuBar()->isNativeMenuBar())
            QSKIP("the platform shows the window's menus in its global menu bar");
        QVERIFY(!window->menuBar()->isVisible());
        QStringList titles;
        auto* timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup)
                return;
            timer->stop();
            timer->deleteLater();
            // Only entries with a submenu count; plain actions and separators may be added without
            // changing the expected list.
            for (QAction* action : popup->actions()) {
                if (action->menu())
                    titles << action->text();
            }
            popup->close();
        });
        timer->start();
        QTest::mouseClick(menuButton(), Qt::LeftButton);
        QCOMPARE(titles, (QStringList{"语言", "文件(&F)", "工具(&T)", "视图(&V)", "生成/输出"}));
    }

    void generateEntriesOpenTheirDialogs_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("dialogTitle");
        // An empty title means that no dialog is required for that entry, only the trigger.
        const struct {
            const char* entry;
            const char* title;
        } entries[] = {
            {"actionGenerateText", "文字动画"},
            {"actionGenerateMedia", "视频采集"},
            {"actionGenerateDirectional", ""},
            {"actionExportController", "暂时无法输出"}, // the project has no controllers
        };
        // Three modes by four entries give 12 rows, named like "mode 0 actionGenerateText".
        for (int mode = 0; mode < 3; ++mode) {
            for (const auto& entry : entries)
                QTest::addRow("mode %d %s", mode, entry.entry) << mode << entry.entry << entry.title;
        }
    }

    // Each entry reaches its command: the dialog it opens is shown (and cancelled here); the
    // directional effect entry is checked to reach its action's handler.
    void generateEntriesOpenTheirDialogs()
    {
        QFETCH(int, mode);
        QFETCH(QString, entry);
        QFETCH(QString, dialogTitle);
        if (window->menuBar()->isNativeMenuBar())
            QSKIP("the platform shows the window's menus in its global menu bar");
        QVERIFY(testing::buildProject(window->projectSession(), 2));
        window->workArea()->setWorkspaceMode(mode);
        auto* action = window->findChild<QAction*>(entry);
        QVERIFY(action);
        // Attached before the menu is used, so that the one expected trigger is counted.
        QSignalSpy triggered(action, &QAction::triggered);

        QStringList modalTitles;
        QTimer closer;
        closer.setInterval(5);
        // A modal dialog would block the choice until it is closed, so each one is noted by title
        // and rejected from within its own event loop.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                modalTitles << modal->windowTitle();
                modal->reject();
            }
        });
        closer.start();
        QVERIFY(choose(QStringLiteral("generateMenuPopup"), entry));
        QTRY_COMPARE(triggered.count(), 1);
        closer.stop();
        if (!dialogTitle.isEmpty()) {
            QVERIFY2(!modalTitles.isEmpty(), qPrintable(entry));
            // The first dialog decides, and only the start of its title is compared; on failure
            // all titles are listed.
            QVERIFY2(modalTitles.first().startsWith(dialogTitle), qPrintable(modalTitles.join(QLatin1Char('|'))));
        }
    }
};

ORVANE_TEST_MAIN(TestWindowMenu)
#include "tst_windowmenu.moc"
