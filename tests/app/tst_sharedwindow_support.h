// One main window for a whole test executable: building and showing it is what a case of the work
// area's widget tests spends most of its time on, so it is opened once in initTestCase() and each
// case starts from a fresh project in the design workspace, with the select tool, Chinese texts,
// nothing selected and an empty command box.
#pragma once

#include "tst_workbench_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QString>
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

    // A case that changes the window beyond a fresh project (a button cut off from its handler)
    // calls this: the next test function gets a new window, the rows of this one share it.
    void windowChanged() { m_changedBy = QString::fromLatin1(QTest::currentTestFunction()); }

    // In init(): what earlier cases changed of the session and the work area's modes is undone.
    void freshProject()
    {
        QVERIFY2(!QApplication::activeModalWidget(), "an earlier case left a dialog open");
        if (!m_changedBy.isEmpty() && m_changedBy != QString::fromLatin1(QTest::currentTestFunction())) {
            m_changedBy.clear();
            closeWindow();
            openWindow();
        }
        QVERIFY2(window, "the window of this test executable did not open");
        session().restoreLocalProject(); // a peer's project shown by an earlier case
        session().newProject();
        work().setInterfaceLanguage(false);
        work().setWorkspaceMode(0);
        work().execute(ActionCode::Select);
        canvas()->clearSelection();
        named<QLineEdit>(QStringLiteral("WorkbenchCommandInput"))->clear();
        QVERIFY(window->isVisible());
    }

private:
    QString m_changedBy;
};

} // namespace orvane::testing
