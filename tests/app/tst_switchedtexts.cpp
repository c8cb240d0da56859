// Texts made in one interface language are shown in the other after a switch: the frame count of
// the current effect and the undo history of an animation edit.
#include "session/ProjectSession.h"
#include "support/SessionFixtures.h"
#include "tst_workbench_support.h"

#include <QApplication>
#include <QInputDialog>
#include <QListWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace orvane;

// Each case gets a window of its own from init() and cleanup(). The helpers look controls up
// afresh on every call, because the mode and the language decide which buttons are visible and
// what they say.
class TestSwitchedTexts : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT

    QToolButton* visibleButton(const QString& name)
    {
        // Several buttons may carry the same object name, so the first visible one is taken. When
        // none is visible the name is logged and the caller gets null.
        for (QToolButton* button : window->findChildren<QToolButton*>(name)) {
            if (button->isVisible())
                return button;
        }
        qWarning("no visible button %s", qPrintable(name));
        return nullptr;
    }

    // Finds a button by its caption, so the text passed in must be in the language shown at that
    // moment.
    QToolButton* visibleButtonWithText(const QString& text)
    {
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->isVisible() && button->text() == text)
                return button;
        }
        qWarning("no visible button %s", qPrintable(text));
        return nullptr;
    }

    QStringList historyRows()
    {
        auto* inspector = named<QTabWidget>(QStringLiteral("WorkbenchInspector"));
        QStringList rows;
        for (QListWidget* list : inspector->findChildren<QListWidget*>()) {
            // indexOf() gives -1 for a list nested deeper inside a page. Only lists that are
            // themselves pages of the inspector add their rows.
            if (inspector->indexOf(list) < 0)
                continue;
            for (int i = 0; i < list->count(); ++i)
                rows << list->item(i)->text();
        }
        return rows;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void frameCountFollowsTheLanguage_data()
    {
        QTest::addColumn<bool>("startEnglish");
        QTest::newRow("English first") << true;
        QTest::newRow("Chinese first") << false;
    }

    void frameCountFollowsTheLanguage()
    {
        QFETCH(bool, startEnglish);
        // The starting language is set before the edit, so the count is first written in that
        // language and the later switch has to rewrite it.
        work().setInterfaceLanguage(startEnglish);
        QString error;
        QVERIFY2(session().editDocument(
                     QStringLiteral("frames"),
                     testing::withFrames(std::vector<AnimationFrame>(250, testing::residentFrame(0))), &error),
                 qPrintable(error));
        auto* count = named<QLabel>(QStringLiteral("frameCountLabel"));
        QCOMPARE(count->text(), startEnglish ? QStringLiteral("250 frames") : QStringLiteral("250 帧"));
        work().setInterfaceLanguage(!startEnglish);
        QCOMPARE(count->text(), startEnglish ? QStringLiteral("250 帧") : QStringLiteral("250 frames"));
        work().setInterfaceLanguage(false);
    }

    // The history names an animation copy in the language shown, whichever it was made in.
    void duplicatedAnimationInTheHistory()
    {
        work().setInterfaceLanguage(true);
        work().setWorkspaceMode(1);
        // The timer has to run before the click, because the input dialog is answered from within
        // its own event loop. A tick that finds no such dialog active does nothing.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [] {
            if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        answer.start(5);
        QTest::mouseClick(visibleButton(QStringLiteral("AnimationNewComposition")), Qt::LeftButton);
        answer.stop();
        QTest::mouseClick(visibleButtonWithText(QStringLiteral("Duplicate")), Qt::LeftButton);
        // One step for the new animation and one for its copy; the copy was made in English.
        QCOMPARE(session().undoStack().size(), std::size_t(2));

        work().setWorkspaceMode(0);
        QVERIFY(historyRows().contains(QStringLiteral("Duplicate animation")));
        work().setInterfaceLanguage(false);
        QVERIFY2(historyRows().contains(QStringLiteral("复制动画")), qPrintable(historyRows().join(u'|')));
        // Finding the Chinese row is not enough: this fails if another row still shows the English
        // name after the switch.
        QVERIFY(!historyRows().join(u'|').contains(QStringLiteral("Duplicate")));
    }
};

ORVANE_TEST_MAIN(TestSwitchedTexts)
#include "tst_switchedtexts.moc"
