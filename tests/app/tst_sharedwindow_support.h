// One main window for a whole test executable: building and showing it is what a case of the work
// area's widget tests spends most of its time on, so it is opened once in initTestCase() and each
// case starts from a fresh project in the design workspace, with the select tool, Chinese texts,
// nothing selected and an empty command box.
#pragma once

#include "tst_workbench_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

namespace orvane::testing {

class SharedWorkbenchWindow : public WorkbenchWindowFixture {
protected:
    // In initTestCase().
    void openSharedWindow()
    {
        QStandardPaths::setTestModeEnabled(true);
        openWindow();
    }

    // In init(): what earlier cases changed of the session and the work area's modes is undone.
    void freshProject()
    {
        QVERIFY2(window, "the window of this test executable did not open");
        QVERIFY2(!QApplication::activeModalWidget(), "an earlier case left a dialog open");
        session().restoreLocalProject(); // a peer's project shown by an earlier case
        session().newProject();
        work().setInterfaceLanguage(false);
        work().setWorkspaceMode(0);
        work().execute(ActionCode::Select);
        canvas()->clearSelection();
        named<QLineEdit>(QStringLiteral("WorkbenchCommandInput"))->clear();
        QVERIFY(window->isVisible());
    }
};

} // namespace orvane::testing
