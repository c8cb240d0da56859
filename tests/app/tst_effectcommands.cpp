// The main window's effect commands, navigation and playback, driven through the form's
// controls by object name with the modal boxes answered from a timer.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/StatusLineText.h"
#include "media/AsyncFrameLoader.h"
#include "tst_framecommands_support.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Works the window's buttons for adding, deleting, stepping through and playing effects, and
// checks the result in the session's document, the widgets and the recorded modal boxes. Tests
// that need content build a project in the session, then call refreshEffects to show it and choose
// an effect and a frame row. Where a box is expected, its answer is queued before the click,
// because the click does not return until the box closes. The usual project has Wave as effect 0,
// whose frames last 40 ms plus their row, and Empty as effect 1, without frames.
class TestEffectCommands : public QObject, MainWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    // Qt Test calls this before each test function and again for each data row, so effects added
    // or deleted in one row are not meant to carry over to the next.
    void init() { freshProject(); }

    void addEffect_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("name is trimmed") << "  Glow  "
                                         << "Glow";
        QTest::newRow("empty gets the default") << ""
                                                << "Effect 3";
        // Trimming comes before the check for an empty name: three spaces shrink to nothing and
        // end up as Effect 3, the default in a project that already holds two effects.
        QTest::newRow("blank gets the default") << "   "
                                                << "Effect 3";
    }

    void addEffect()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 1);
        ModalAnswers answers({ModalAnswers::enterText(typed)});
        button("addEffectButton")->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("添加效果"));
        QCOMPARE(answers.seen[0].text, QStringLiteral("效果名称"));
        QCOMPARE(answers.seen[0].textValue, QStringLiteral("Effect 3"));

        QCOMPARE(session().document().effects.size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(session().document().effects[2].name), name);
        QCOMPARE(effectBox()->currentIndex(), 2);
        // Row 1 of a two-frame effect was chosen before the click. The new effect has no frames,
        // so the empty list shows that the window moved on to it.
        QCOMPARE(frameList()->count(), 0);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("已添加效果：%1").arg(name));
    }

    void addEffectCancelledOrRefused()
    {
        QVERIFY(buildProject(session(), 1));
        // Taken after buildProject, so that undo steps from the build itself do not count.
        const std::size_t undoSteps = session().undoStack().size();
        {
            // The block ends this helper's life before the next one is set up for the second half
            // of the test.
            ModalAnswers answers({ModalAnswers::cancel()});
            button("addEffectButton")->click();
            QCOMPARE(answers.seen.size(), 1);
        }
        QCOMPARE(session().undoStack().size(), undoSteps);

        // The project's effect limit: the refusal is shown and nothing is added.
        QString error;
        // Adds effects until the session refuses, so the test does not depend on the number at
        // which the limit lies.
        while (session().addEffect(QString(), &error)) {}
        const std::size_t full = session().document().effects.size();
        ModalAnswers answers(
            {ModalAnswers::enterText(QStringLiteral("One more")), ModalAnswers::click(QMessageBox::Ok)});
        button("addEffectButton")->click();
        // One click leads to two boxes, the name entry and then the refusal, and the answers are
        // queued in that order.
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].title, QStringLiteral("添加效果失败"));
        QVERIFY(!answers.seen[1].text.isEmpty());
        QCOMPARE(session().document().effects.size(), full);
    }

    void deleteEffect_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("no keeps the effect") << int(QMessageBox::No) << false;
        QTest::newRow("escape keeps the effect") << int(QMessageBox::Cancel) << false;
        QTest::newRow("yes deletes") << int(QMessageBox::Yes) << true;
    }

    void deleteEffect()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        QVERIFY(buildProject(session(), 3));
        window->refreshEffects(0, 0);
        const std::size_t undoSteps = session().undoStack().size();
        const std::uint64_t revision = session().revision();
        // Cancel in the data is a marker for ModalAnswers::cancel() and not a button to click; No
        // and Yes are clicked as real buttons.
        ModalAnswers answers({answer == QMessageBox::Cancel
                                  ? ModalAnswers::cancel()
                                  : ModalAnswers::click(QMessageBox::StandardButton(answer))});
        button("removeEffectButton")->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("删除效果"));
        QCOMPARE(answers.seen[0].text, QStringLiteral("确定删除“Wave”及其3帧吗？"));
        // With No as the default, pressing Enter out of habit keeps the effect.
        QCOMPARE(answers.seen[0].defaultButton, QMessageBox::No);
        if (deleted) {
            QCOMPARE(session().document().effects.size(), std::size_t(1));
            QCOMPARE(effectBox()->count(), 1);
            // Deleting effect 0 moves Empty from index 1 to index 0, so the name shows which of
            // the two was removed.
            QCOMPARE(effectBox()->itemText(0), QStringLiteral("Empty"));
        } else {
            QCOMPARE(session().document().effects.size(), std::size_t(2));
            QCOMPARE(session().undoStack().size(), undoSteps);
            QCOMPARE(session().revision(), revision);
        }
    }

    // A name that looks like a placeholder is shown as it is.
    void deleteQuestionKeepsTheName()
    {
        QVERIFY(buildProject(session(), 0, true, false));
        QString error;
        // Chained arg() calls would spoil this name: once it stands in for %1, the next call would
        // replace its own %2 with the frame count 0 and show "500 off".
        QVERIFY(session().addEffect(QStringLiteral("50%2 off"), &error));
        ModalAnswers answers({ModalAnswers::click(QMessageBox::No)});
        button("removeEffectButton")->click();
        // value(0) gives a default-constructed entry if no box appeared, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(answers.seen.value(0).text, QStringLiteral("确定删除“50%2 off”及其0帧吗？"));
    }

    void deleteWithoutEffectAsksNothing()
    {
        ModalAnswers answers;
        press("removeEffectButton");
        // Runs the event loop for a moment, so a box opened later than the press would still have
        // time to be recorded.
        QTest::qWait(30);
        QVERIFY(answers.seen.isEmpty());
    }

    void navigation_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<int>("expectedRow");
        QTest::newRow("previous on row 1") << 1 << "previousFrameButton" << 0;
        QTest::newRow("previous on row 0") << 0 << "previousFrameButton" << 0;
        // Without a current row, both previous and next land on row 0. At the ends the row stays
        // put: with five frames, next on row 4 remains on 4 and does not wrap round.
        QTest::newRow("previous without a row") << -1 << "previousFrameButton" << 0;
        QTest::newRow("previous on row 3") << 3 << "previousFrameButton" << 2;
        QTest::newRow("next on the last row") << 4 << "nextFrameButton" << 4;
        QTest::newRow("next on row 2") << 2 << "nextFrameButton" << 3;
        QTest::newRow("next without a row") << -1 << "nextFrameButton" << 0;
        QTest::newRow("first") << 3 << "firstFrameButton" << 0;
        QTest::newRow("last") << 1 << "lastFrameButton" << 4;
    }

    void navigation()
    {
        QFETCH(int, startRow);
        QFETCH(QString, buttonName);
        QFETCH(int, expectedRow);
        QVERIFY(buildProject(session(), 5));
        window->refreshEffects(0, 0);
        frameList()->setCurrentRow(startRow);
        // refreshEffects asked for row 0, so this makes sure that the test really starts from
        // startRow, including -1 for no row.
        QCOMPARE(frameList()->currentRow(), startRow);
        press(buttonName.toLatin1().constData());
        QCOMPARE(frameList()->currentRow(), expectedRow);
        // The frame change previewed the new row: the duration box shows its duration.
        QCOMPARE(named<QSpinBox>(window.get(), "frameDurationSpinBox")->value(), 40 + expectedRow);
    }

    void navigationOnAnEmptyList()
    {
        QVERIFY(buildProject(session(), 2));
        // Effect 1 has no frames, so the requested row 0 does not exist and the list stays without
        // a current row.
        window->refreshEffects(1, 0);
        for (const char* name : {"firstFrameButton", "previousFrameButton", "nextFrameButton", "lastFrameButton"}) {
            press(name);
            QCOMPARE(frameList()->currentRow(), -1);
        }
    }

    // A one-frame effect keeps asking for its frame again, once per frame duration.
    void oneFramePlaybackLoops()
    {
        QVERIFY(buildProject(session(), 1));
        window->workArea()->setWorkspaceMode(2);
        window->refreshEffects(0, 0);
        auto* loader = window->findChild<AsyncFrameLoader*>();
        QVERIFY(loader);
        QSignalSpy shown(loader, &AsyncFrameLoader::frameReady);
        // Lets frames requested by the refresh arrive and then drops them, so that the count below
        // covers playback alone.
        QTest::qWait(50);
        shown.clear();
        button("playPauseButton")->setChecked(true);
        QCOMPARE(button("playPauseButton")->text(), QStringLiteral("暂停"));
        // A single pass would deliver the frame once. Four deliveries prove the loop; at 40 ms a
        // frame they need roughly 160 ms, and the long timeout leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 4, 5000);
        for (const QList<QVariant>& arguments : shown)
            QCOMPARE(arguments.at(0).toInt(), 0);
        QCOMPARE(frameList()->currentRow(), 0);
        QVERIFY(button("playPauseButton")->isChecked());

        button("playPauseButton")->setChecked(false);
        QCOMPARE(button("playPauseButton")->text(), QStringLiteral("播放"));
        // The first wait lets a frame already on its way arrive. The second spans about five frame
        // durations, so a timer still running would raise the count.
        QTest::qWait(100);
        const qsizetype stopped = shown.count();
        QTest::qWait(200);
        QCOMPARE(shown.count(), stopped);
    }

    void playWithoutCurrentRowStartsAtTheFirstFrame()
    {
        QVERIFY(buildProject(session(), 3));
        window->refreshEffects(0, 2);
        // Clears the row that the refresh chose, so playback has to pick one: it starts at 0 and
        // not at the earlier row 2.
        frameList()->setCurrentRow(-1);
        button("playPauseButton")->setChecked(true);
        // No event loop runs between the start and this check, so a playback timer has had no
        // chance to advance the row.
        QCOMPARE(frameList()->currentRow(), 0);
        QVERIFY(button("playPauseButton")->isChecked());
        QCOMPARE(button("playPauseButton")->text(), QStringLiteral("暂停"));
    }

    void playWithoutFramesStaysStopped()
    {
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(1, 0);
        // Emitting the signal runs the connected handlers without a click and does not itself
        // change the button's checked state.
        Q_EMIT button("playPauseButton")->toggled(true);
        QVERIFY(!button("playPauseButton")->isChecked());
        QCOMPARE(button("playPauseButton")->text(), QStringLiteral("播放"));
    }
};

// The .moc include below is needed because a Q_OBJECT class is defined in this .cpp; without it
// the class's meta-object code would be missing.
ORVANE_TEST_MAIN(TestEffectCommands)
#include "tst_effectcommands.moc"
