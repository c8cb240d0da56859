// One main window for a whole test executable: building and showing it is what a case of the work
// area's widget tests spends most of its time on, so it is opened once in initTestCase() and each
// case starts from a fresh project in the design workspace, with the select tool, Chinese texts,
// nothing selected, no controller chosen, the idle status line and an empty command box. A case
// that closes or deletes the window gets the next case a new one.
#pragma once

#include "session/ui/StatusLine.h"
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

    // A case that leaves state in the window that a fresh project keeps (a remembered dialog
    // choice) calls this: the next case, a row of the same function too, gets a new window.
    void windowKeepsState() { m_keptState = true; }

    // A case that checks what a new window shows before anything changed it (a default the
    // fresh project does not restore) calls this first: it gets a window no earlier case used.
    // False when that window did not open.
    bool startFromNewWindow()
    {
        if (m_casesOnWindow > 1) {
            closeWindow();
            freshProject();
        }
        return !QTest::currentTestFailed();
    }

    // In init(): what earlier cases changed of the session and the work area's modes is undone.
    void freshProject()
    {
        QVERIFY2(!QApplication::activeModalWidget(), "an earlier case left a dialog open");
        const bool changed = !m_changedBy.isEmpty() && m_changedBy != QString::fromLatin1(QTest::currentTestFunction());
        // A window closed or taken over by an earlier case (its close prompt, its teardown) is
        // not the one a case starts from.
        if (changed || m_keptState || !window || !window->isVisible()) {
            m_changedBy.clear();
            m_keptState = false;
            m_casesOnWindow = 0;
            closeWindow();
            openWindow();
        }
        ++m_casesOnWindow;
        QVERIFY2(window, "the window of this test executable did not open");
        session().restoreLocalProject(); // a peer's project shown by an earlier case
        session().newProject();
        work().setInterfaceLanguage(false);
        work().setWorkspaceMode(0);
        work().execute(ActionCode::Select);
        canvas()->clearSelection();
        // The chosen controller outlives a project: a later one with a controller of that key
        // would start with it chosen.
        work().setCurrentController(QString(), 0);
        work().statusLine()->clearMessage();
        named<QLineEdit>(QStringLiteral("WorkbenchCommandInput"))->clear();
        QVERIFY(window->isVisible());
    }

private:
    QString m_changedBy;
    bool m_keptState = false;
    int m_casesOnWindow = 0;
};

} // namespace orvane::testing
