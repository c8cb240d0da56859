// The form's shortcuts work on the shown work area although its menu bar and tool bar are hidden;
// keys typed into a text field stay in the field.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiLanguage.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "tst_projectcommands_support.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orvane;

class TestShortcuts : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<MainWindow> window;

private Q_SLOTS:
    void init()
    {
        setUiLanguage(false);
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        window->workArea()->setInterfaceLanguage(false);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() { window.reset(); }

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
        QVERIFY(!window->findChild<QMenuBar*>()->isVisible());
        auto* target = window->findChild<QAction*>(action);
        QVERIFY(target);
        QCOMPARE(target->shortcut(), QKeySequence(keys));
        // File dialogs are cancelled and boxes dismissed, so no command changes anything.
        testing::ScriptedFileDialogsScope files;
        testing::MessageBoxAnswers boxes;
        QSignalSpy triggered(target, &QAction::triggered);
        QTest::keySequence(window.get(), QKeySequence(keys));
        QCOMPARE(triggered.count(), 1);
    }

    void textFieldKeepsTypedKeys()
    {
        QLineEdit* field = nullptr;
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
        QTest::keyClicks(field, QStringLiteral("vhbf"));
        QCOMPARE(field->text(), QStringLiteral("vhbf"));
        QCOMPARE(select.count(), 0);
        QCOMPARE(fit.count(), 0);
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
