// The window's shortcuts work on the shown work area although its menu bar is hidden; keys typed
// into a text field stay in the field.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "tst_sharedwindow_support.h"
#include "tst_projectcommands_support.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>


using namespace orvane;

namespace {

// Edit passed to editDocument() by the undo and command box cases. It appends one line holding one
// point, so pointCount() rises by exactly one, which is what those cases count. The ids are fixed
// at 1, so a second application to the same project would repeat them.
std::optional<std::string> addOneLamp(ProjectDocument& document)
{
    LightGraph line;
    line.id = 1;
    line.name = "L1";
    line.layerId = "lamps-default";
    LightPoint point;
    point.id = PointId(1);
    point.radius = 2.0;
    line.points.push_back(point);
    document.mutableGraphs().push_back(line);
    return std::nullopt;
}

} // namespace

// The cases share one window and rely on init() for their starting state. Qt Test runs init()
// before each test function and again before each data row, so one row's lamp or text does not
// reach the next.
class TestShortcuts : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }

    void init()
    {
        freshProject();
        // Qt matches window shortcuts and hands out keyboard focus only in the active window, so
        // no case may start before activation has arrived. A failed wait here makes Qt Test leave
        // out the case.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // The second column is the action's object name, which the test looks up with findChild();
    // renaming an action breaks its row.
    void formShortcutsReachTheirActions_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("action");
        QTest::newRow("new") << "Ctrl+N"
                             << "actionNew";
        QTest::newRow("open") << "Ctrl+O"
                              << "actionOpen";
        QTest::newRow("import DXF") << "Ctrl+I"
                                    << "actionImportDxf";
        QTest::newRow("save") << "Ctrl+S"
                              << "actionSave";
        QTest::newRow("save as") << "Ctrl+Shift+S"
                                 << "actionSaveAs";
        // This row triggers the exit action for real. Should that hide or close the window,
        // freshProject() opens another before the next row.
        QTest::newRow("exit") << "Ctrl+Q"
                              << "actionExit";
        QTest::newRow("select tool") << "V"
                                     << "actionSelect";
        QTest::newRow("pan tool") << "H"
                                  << "actionPan";
        QTest::newRow("box select tool") << "B"
                                         << "actionBoxSelect";
        QTest::newRow("fit") << "F"
                             << "actionFit";
        QTest::newRow("clear selection") << "Esc"
                                         << "actionClearSelection";
    }

    void formShortcutsReachTheirActions()
    {
        QFETCH(QString, keys);
        QFETCH(QString, action);
        // Checked first because Qt does not match a shortcut through a hidden widget: the actions
        // must be reachable by another way than the menu bar, and a visible bar would hide the
        // loss of it.
        QVERIFY(!window->findChild<QMenuBar*>()->isVisible());
        auto* target = window->findChild<QAction*>(action);
        QVERIFY(target);
        QCOMPARE(target->shortcut(), QKeySequence(keys));
        // File dialogs are cancelled and boxes dismissed, so no command changes anything.
        testing::ScriptedFileDialogsScope files;
        testing::MessageBoxAnswers boxes;
        // Exactly one trigger is expected. If two enabled actions held the same keys, Qt would
        // report the shortcut as ambiguous and trigger neither, giving a count of 0.
        QSignalSpy triggered(target, &QAction::triggered);
        QTest::keySequence(window.get(), QKeySequence(keys));
        QCOMPARE(triggered.count(), 1);
    }

    // The platform's undo and redo keys work anywhere outside a text field, with real key clicks on
    // the focused canvas.
    void undoAndRedoKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("undo");
        QTest::newRow("Ctrl+Z undoes") << int(Qt::Key_Z) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Y redoes") << int(Qt::Key_Y) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+Shift+Z redoes") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    }

    void undoAndRedoKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, undo);
        ProjectSession& session = window->projectSession();
        QString error;
        QVERIFY(session.editDocument(QStringLiteral("lamp"), addOneLamp, &error));
        // A redo needs something undone first. Undo row: the edit takes the points from 0 to 1,
        // before is 1 and the key brings 0. Redo rows: edit to 1, undo to 0, before is 0 and the
        // key brings 1. The unsigned before - 1 therefore never starts from 0.
        if (!undo)
            QVERIFY(session.undo(&error));
        const std::uint64_t before = session.document().pointCount();
        auto* canvas = window->findChild<QWidget*>(QStringLiteral("canvasWidget"));
        canvas->setFocus();
        QTRY_VERIFY(canvas->hasFocus());
        testing::MessageBoxAnswers boxes;
        QTest::keyClick(canvas, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(session.document().pointCount(), undo ? before - 1 : before + 1);
        QVERIFY(boxes.seen.isEmpty());
    }

    // In the command box the same keys undo its text and leave the project alone.
    void commandBoxKeepsItsTextUndo()
    {
        ProjectSession& session = window->projectSession();
        QString error;
        QVERIFY(session.editDocument(QStringLiteral("lamp"), addOneLamp, &error));
        auto* box = window->findChild<QLineEdit*>(QStringLiteral("WorkbenchCommandInput"));
        QVERIFY(box);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->clear();
        QTest::keyClicks(box, QStringLiteral("fit"));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        // How much of the typing one undo takes back is left to QLineEdit, so only a change of the
        // text is required.
        QVERIFY(box->text() != QStringLiteral("fit"));
        // Had the keys reached the project, the lamp would be gone. Point and undo entry must both
        // still be there.
        QCOMPARE(session.document().pointCount(), std::uint64_t(1));
        QCOMPARE(session.undoStack().size(), std::size_t(1));
    }

    void textFieldKeepsTypedKeys()
    {
        // Called before the first check, so that the window is replaced for the next test function
        // even when this one fails midway.
        windowChanged(); // a field keeps the typed keys
        QLineEdit* field = nullptr;
        // Any editable field will do; the first one that is visible, enabled and not read-only is
        // taken, since a hidden or disabled one could not get the focus.
        for (QLineEdit* candidate : window->findChildren<QLineEdit*>()) {
            if (candidate->isVisible() && candidate->isEnabled() && !candidate->isReadOnly()) {
                field = candidate;
                break;
            }
        }
        QVERIFY(field);
        field->setFocus();
        field->clear();
        QTRY_VERIFY(field->hasFocus());
        QSignalSpy select(window->findChild<QAction*>(QStringLiteral("actionSelect")), &QAction::triggered);
        QSignalSpy fit(window->findChild<QAction*>(QStringLiteral("actionFit")), &QAction::triggered);
        // These four letters are the select, pan, box select and fit shortcuts. Only two actions
        // are spied on, but a letter taken by any shortcut would also be missing from the field's
        // text.
        QTest::keyClicks(field, QStringLiteral("vhbf"));
        QCOMPARE(field->text(), QStringLiteral("vhbf"));
        QCOMPARE(select.count(), 0);
        QCOMPARE(fit.count(), 0);
    }
};

ORVANE_TEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
