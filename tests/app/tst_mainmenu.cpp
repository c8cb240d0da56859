// The main menu behind the header's menu button, driven like a user would: entries and their
// captions in both languages, what each entry reaches, where the popup opens and that nothing
// of it outlives a click.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/WorkbenchWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

using namespace orvane;

namespace {

// The popup's entries as (caption, submenu captions) in order; separators as "-".
QStringList captions(const QMenu* menu)
{
    // A submenu becomes one string made by recursion, its own separators included: a language menu
    // with two entries gives "语言 > 中文|英文".
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            texts << QStringLiteral("-");
        else if (action->menu())
            texts << action->text() + QLatin1String(" > ") + captions(action->menu()).join(QLatin1Char('|'));
        else
            texts << action->text();
    }
    return texts;
}

// Searches depth first in menu order and compares the whole text, so the first match wins. "保存"
// therefore finds the popup's own entry, which stands ahead of the file menu's entry of the same
// name. The result is null when nothing matches.
QAction* entry(const QMenu* menu, const QString& caption)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == caption)
            return action;
        if (action->menu())
            if (QAction* inner = entry(action->menu(), caption))
                return inner;
    }
    return nullptr;
}

} // namespace

// Each test gets its own window, since some of them cut the window's signal connections. Clicking
// the menu button does not return until the popup closes, so work on the open popup runs from a
// timer: openMenu() provides that, and choose() builds on it to pick an entry by keyboard.
class TestMainMenu : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindow> window;

    Workbench* work() { return window->workArea(); }
    QToolButton* menuButton() { return window->findChild<QToolButton*>(QStringLiteral("WorkbenchMainMenu")); }
    QAction* formAction(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }

    // Clicks the menu button; `whileOpen` runs once the popup is up (it has to close it).
    void openMenu(const std::function<void(QMenu*)>& whileOpen)
    {
        bool ran = false;
        // Started before the click, because the code after the click waits until the popup has
        // gone.
        auto* timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // The active popup could be another one, so it is also checked by name.
            if (!menu || menu->objectName() != QLatin1String("WorkbenchMainPopup"))
                return;
            // Stopped before the callback runs: the callback may process events while the popup is
            // still up, and another tick would then run it a second time.
            timer->stop();
            timer->deleteLater();
            // Records that the popup came up, not that the checks in the callback passed.
            ran = true;
            whileOpen(menu);
        });
        timer->start();
        QTest::mouseClick(menuButton(), Qt::LeftButton);
        QVERIFY(ran);
    }

    // Opens the menu and chooses `caption` (inside the submenu too) as a keyboard user would.
    void choose(const QString& caption)
    {
        openMenu([&](QMenu* menu) {
            QAction* action = entry(menu, caption);
            QVERIFY2(action, qPrintable(caption));
            // An entry in a submenu can take the key only once that submenu is open, so its parent
            // is made active and opened with Right, and the submenu then receives Return. This
            // reaches one level down, as for "英文" under "语言".
            QMenu* owner = menu;
            for (QAction* top : menu->actions()) {
                if (top->menu() && top->menu()->actions().contains(action)) {
                    menu->setActiveAction(top);
                    QTest::keyClick(menu, Qt::Key_Right);
                    owner = top->menu();
                }
            }
            owner->setActiveAction(action);
            // Return triggers the entry and closes the popup, which lets the click in openMenu()
            // return.
            QTest::keyClick(owner, Qt::Key_Return);
        });
    }

private Q_SLOTS:
    // Redirects Qt's standard writable locations to test folders before the first window is made,
    // so data stored there stays apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        window = testing::chineseMainWindow();
        QVERIFY(testing::showExposed(*window));
    }

    // Runs after a failed test too, so the next one never meets a window left half changed.
    void cleanup() { window.reset(); }

    void entriesFollowTheLanguage()
    {
        // Filled while the popup is open and compared afterwards, when the menu may no longer be
        // used.
        QStringList chinese;
        QPointer<QMenu> shown;
        QPoint position;
        openMenu([&](QMenu* menu) {
            chinese = captions(menu);
            shown = menu;
            position = menu->pos();
            QCOMPARE(menu->parent(), window.get());
            QVERIFY(entry(menu, QStringLiteral("信息公告")));
            QCOMPARE(entry(menu, QStringLiteral("信息公告"))->objectName(),
                     QStringLiteral("WorkbenchInformationAnnouncements"));
            // The exit entry is the form's own action, not a copy with the same caption.
            QCOMPARE(entry(menu, QStringLiteral("退出")), formAction("actionExit"));
            menu->close();
        });
        QStringList expected{"新建工程",         "打开工程", "导入 DXF", "保存",
                             "语言 > 中文|英文", "信息公告", "升级检测", "保存后关闭"};
        // Without a global menu bar the window's menus come next, so their entries stay in reach.
        if (!window->menuBar()->isNativeMenuBar()) {
            expected << "-"
                     << "文件(&F) > 新建|打开|导入DXF|-|保存|另存为|-|退出|导出 Rarovo 兼容工程 (.vq)…"
                     << "工具(&T) > 选择|平移|框选"
                     << "视图(&V) > 适合画布|清除选择"
                     << "生成/输出 > 文字花样…|视频取帧…|效果生成…|-|生成控制器协议文件…";
        }
        expected << "-"
                 << "退出";
        QCOMPARE(chinese, expected);
        // At the button's bottom-left corner.
        QCOMPARE(position, menuButton()->mapToGlobal(QPoint(0, menuButton()->height())));
        // Nothing of the popup is kept once its loop has returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The popup is deleted through a deferred delete, which the call above carries out at
        // once; the QPointer is null after that.
        QVERIFY(!shown);

        choose(QStringLiteral("英文"));
        // True stands for English, false for Chinese.
        QVERIFY(work()->uiLanguage());
        QStringList english;
        openMenu([&](QMenu* menu) {
            english = captions(menu);
            menu->close();
        });
        // The ampersand is doubled in the action text so the menu shows it instead of taking it as a mnemonic.
        QCOMPARE(english.mid(0, 8),
                 (QStringList{"New project", "Open project", "Import DXF", "Save", "Language > Chinese|English",
                              "Information && announcements", "Check for updates", "Save and close"}));
        // The first eight entries are compared exactly above. What follows depends on the menu
        // bar, so the whole list is searched for characters in the range 3400 to 9fff, which
        // covers the common Chinese ideographs, submenu captions included.
        for (const QString& caption : english)
            QVERIFY2(!caption.contains(QRegularExpression(QStringLiteral("[\\x{3400}-\\x{9fff}]"))),
                     qPrintable(caption));

        // The language entry now has its English caption, so it has to be looked up by that.
        choose(QStringLiteral("Chinese"));
        QVERIFY(!work()->uiLanguage());
        QCOMPARE(formAction("actionExit")->text(), QStringLiteral("退出"));
    }

    void projectEntriesTriggerTheFormActions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("action");
        // The popup's caption differs from the form action's, "新建", so the lookup finds the
        // popup's own entry and the test shows that it passes the trigger on. The same holds for
        // "导入 DXF", which differs from the form's caption by a space.
        QTest::newRow("new") << "新建工程"
                             << "actionNew";
        QTest::newRow("open") << "打开工程"
                              << "actionOpen";
        QTest::newRow("import DXF") << "导入 DXF"
                                    << "actionImportDxf";
    }

    void projectEntriesTriggerTheFormActions()
    {
        QFETCH(QString, caption);
        QFETCH(QString, action);
        QAction* target = window->findChild<QAction*>(action);
        QVERIFY(target);
        // The window's own dialogs are not part of this test.
        target->disconnect(window.get());
        // The spy is a receiver of its own, so cutting the connections to the window does not
        // silence it.
        QSignalSpy triggered(target, &QAction::triggered);
        choose(caption);
        QCOMPARE(triggered.count(), 1);
    }

    void saveEntriesAskTheMainWindow()
    {
        QAction* save = formAction("actionSave");
        save->disconnect(window.get());
        // Cuts the work area's signals to the window as well, so the save and close requests are
        // counted without being carried out.
        work()->disconnect(window.get());
        QSignalSpy actionSaved(save, &QAction::triggered);
        QSignalSpy saveRequested(work(), &Workbench::projectSaveRequested);
        QSignalSpy closeRequested(work(), &Workbench::saveAndCloseRequested);

        choose(QStringLiteral("保存"));
        QCOMPARE(saveRequested.count(), 1);
        // The popup's save entry asks through the work area's signal and leaves the form's action
        // untouched.
        QCOMPARE(actionSaved.count(), 0);
        // The header's save button goes through the form's save action instead.
        work()->execute(ActionCode::Save);
        QCOMPARE(actionSaved.count(), 1);
        // The spies are not cleared between steps, so an unchanged 1 means that this step sent no
        // further request.
        QCOMPARE(saveRequested.count(), 1);

        choose(QStringLiteral("保存后关闭"));
        QCOMPARE(closeRequested.count(), 1);
        // Save and close is a single request; it does not send a plain save request too.
        QCOMPARE(saveRequested.count(), 1);
    }

    void modalEntryRunsAfterThePopupClosed()
    {
        QPointer<QMenu> popup;
        bool popupHiddenDuringDialog = false;
        // Started before choose(), since the dialog may already be open and waiting before that
        // call returns.
        auto* timer = new QTimer(this);
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* box = window->findChild<QDialog*>(QStringLiteral("InformationAnnouncements"));
            if (!box || !box->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            popup = window->findChild<QMenu*>(QStringLiteral("WorkbenchMainPopup"));
            // Needs the popup to exist still but be hidden: it closes before the dialog opens and
            // is deleted later.
            popupHiddenDuringDialog = popup && !popup->isVisible();
            // Closing the dialog from the tick ends its wait, so the test can go on.
            box->close();
        });
        timer->start();
        choose(QStringLiteral("信息公告"));
        // Keeps processing events for a while, in case the dialog opens after choose() has
        // returned.
        QTRY_VERIFY(popupHiddenDuringDialog);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!popup);
    }

    void updateCheckShowsItsDialog()
    {
        choose(QStringLiteral("升级检测"));
        // The dialog is waited for, as it may appear after choose() returns. It stays open at the
        // end: found below the window in the object tree, it is destroyed with it in cleanup().
        QTRY_VERIFY(window->findChild<QDialog*>(QStringLiteral("OrvaneUpdateDialog")));
        QVERIFY(window->findChild<QDialog*>(QStringLiteral("OrvaneUpdateDialog"))->isVisible());
    }
};

ORVANE_TEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
