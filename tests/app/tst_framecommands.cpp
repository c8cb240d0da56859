// The main window's frame commands through the form's buttons: capture, copy, paste, multiply,
// delete, the frame duration box and the missing-range explanation.
#include "app/MainWindow.h"
#include "support/GlDriverPin.h"
#include "support/StatusLineText.h"
#include "tst_framecommands_support.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Runs the frame commands on a selection in the frame list and checks the stored frames, the undo
// stack, the clipboard and the boxes shown. A test builds a project, shows it with refreshEffects,
// sets the selection or the duration box, and then triggers the command. The frames built for
// effect 0 last 40 ms plus their row, so a duration tells which frame ended up where: 47 ms is the
// frame from row 7. Undo size and revision are read after the build and compared afterwards, to
// tell a real edit from a refused or cancelled one.
class TestFrameCommands : public QObject, MainWindowFixture {
    Q_OBJECT
    QSpinBox* durationBox() { return named<QSpinBox>(window.get(), "frameDurationSpinBox"); }
    // Refers into the live document, so the tests call it anew after a command and do not keep the
    // reference across an edit.
    const std::vector<AnimationFrame>& framesOf(int effect) { return session().document().effects[effect].frames; }
    void selectRows(const QList<int>& rows, int current)
    {
        // NoUpdate moves the current row without touching the selection. The old selection is then
        // cleared and the wanted rows are added one by one, which allows gaps such as rows 1 and
        // 3. The rows must exist, because item() returns null for others.
        frameList()->setCurrentRow(current, QItemSelectionModel::NoUpdate);
        frameList()->clearSelection();
        for (int row : rows)
            frameList()->item(row)->setSelected(true);
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    // Runs before each test and data row. The copy and missing-range tests count on the clipboard
    // being empty at this point.
    void init() { freshProject(); }

    void captureFrame()
    {
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 0);
        // The new frame takes its duration from the box, so 75 sets it apart from the built
        // frames, which last 40 and 41 ms.
        durationBox()->setValue(75);
        named<QPushButton>(window.get(), "captureFrameButton")->click();
        QCOMPARE(framesOf(0).size(), std::size_t(3));
        QCOMPARE(framesOf(0).back().durationMs, 75u);
        // The capture is appended: two frames become three, and the new last row, 2, becomes
        // current.
        QCOMPARE(frameList()->currentRow(), 2);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("已捕获当前图形颜色为新帧。"));
    }

    void captureWithoutLampsFails()
    {
        QVERIFY(buildProject(session(), 0, false));
        window->refreshEffects(0, 0);
        const std::size_t undoSteps = session().undoStack().size();
        ModalAnswers answers({ModalAnswers::click(QMessageBox::Ok)});
        press("captureFrameButton");
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("捕获帧失败"));
        QVERIFY(!answers.seen[0].text.isEmpty());
        // A refused capture must not leave an undo step that would undo nothing.
        QCOMPARE(session().undoStack().size(), undoSteps);
    }

    void copyFramesFillsTheClipboard()
    {
        QVERIFY(buildProject(session(), 6));
        window->refreshEffects(0, 0);
        selectRows({2, 3, 4}, 4);
        // Paste stays disabled until the clipboard holds frames; the same button is checked again
        // after the copy.
        QVERIFY(!named<QPushButton>(window.get(), "pasteFramesButton")->isEnabled());
        named<QPushButton>(window.get(), "copyFramesButton")->click();
        QCOMPARE(session().frameClipboard().size(), std::size_t(3));
        // The range begins at row 2, so the first copied frame lasts 40 + 2 = 42 ms.
        QCOMPARE(session().frameClipboard().front().durationMs, 42u);
        QVERIFY(named<QPushButton>(window.get(), "pasteFramesButton")->isEnabled());
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("已复制3帧。"));
    }

    void pastePosition_data()
    {
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<int>("position");
        // Pasting goes in after the current row, at row + 1. With nine frames the last row, 8,
        // gives 9, which is the end, and having no current row gives the same place.
        QTest::newRow("no current row appends") << -1 << 9;
        QTest::newRow("row 4 inserts from row 5") << 4 << 5;
        QTest::newRow("last row appends") << 8 << 9;
        QTest::newRow("row 0 inserts from row 1") << 0 << 1;
    }

    void pastePosition()
    {
        QFETCH(int, currentRow);
        QFETCH(int, position);
        QVERIFY(buildProject(session(), 9));
        window->refreshEffects(0, 0);
        QString error;
        // Both bounds are included, so rows 7 and 8 make two frames and the effect grows from 9 to
        // 11.
        QVERIFY(session().copyFrames(0, 7, 8, &error)); // 47 and 48 ms
        frameList()->setCurrentRow(currentRow);
        press("pasteFramesButton");
        QCOMPARE(framesOf(0).size(), std::size_t(11));
        // Frame 5 lasted 45 ms before the paste, so 47 at position 5 shows an insertion and not
        // the old frame.
        QCOMPARE(framesOf(0)[position].durationMs, 47u);
        QCOMPARE(framesOf(0)[position + 1].durationMs, 48u);
        // The first pasted frame becomes current.
        QCOMPARE(frameList()->currentRow(), position);
    }

    void multiply_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("frameCount");
        QTest::newRow("one copy") << 1 << true << 7;
        QTest::newRow("a hundred copies") << 100 << true << 205;
        // Two rows are selected out of five frames, so the total is 5 + 2 * copies: one copy gives
        // 7 and a hundred give 205. An entry of 250 is held at the box's maximum of 100 and also
        // gives 205.
        QTest::newRow("more than a hundred is held at a hundred") << 250 << true << 205;
        QTest::newRow("cancel") << 3 << false << 5;
    }

    void multiply()
    {
        QFETCH(int, copies);
        QFETCH(bool, accept);
        QFETCH(int, frameCount);
        QVERIFY(buildProject(session(), 5));
        window->refreshEffects(0, 0);
        selectRows({1, 2}, 2);
        const std::size_t undoSteps = session().undoStack().size();
        ModalAnswers answers({accept ? ModalAnswers::enterInt(copies) : ModalAnswers::cancel()});
        named<QPushButton>(window.get(), "duplicateFramesButton")->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("倍帧"));
        QCOMPARE(answers.seen[0].text, QStringLiteral("每个选定范围增加的副本次数"));
        QCOMPARE(answers.seen[0].intValue, 1);
        QCOMPARE(answers.seen[0].intMinimum, 1);
        QCOMPARE(answers.seen[0].intMaximum, 100);
        QCOMPARE(framesOf(0).size(), std::size_t(frameCount));
        // The whole multiplication is a single undo step, however many copies it makes; cancelling
        // adds none.
        QCOMPARE(session().undoStack().size(), undoSteps + (accept ? 1 : 0));
        if (accept) {
            // The copies follow the range: 41, 42, 41, 42, ...
            QCOMPARE(framesOf(0)[3].durationMs, 41u);
            // Positions 3 and 4 held 43 and 44 ms before, so these values can only come from the
            // copies pushed in after the range.
            QCOMPARE(framesOf(0)[4].durationMs, 42u);
        }
    }

    void deleteFrames_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("remaining");
        // The list counts rows from 0 while the question counts frames from 1, so rows 0 to 2 are
        // asked about as 1 to 3. A single row is still worded as a range, 5 to 5.
        QTest::newRow("rows 0..2 are frames 1 to 3")
            << QList<int>{0, 1, 2} << int(QMessageBox::Yes) << "确定删除第1至第3帧吗？" << 2;
        QTest::newRow("a single row") << QList<int>{4} << int(QMessageBox::Yes) << "确定删除第5至第5帧吗？" << 4;
        QTest::newRow("no deletes nothing")
            << QList<int>{0, 1, 2} << int(QMessageBox::No) << "确定删除第1至第3帧吗？" << 5;
    }

    void deleteFrames()
    {
        QFETCH(QList<int>, rows);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(int, remaining);
        QVERIFY(buildProject(session(), 5));
        window->refreshEffects(0, 0);
        // The last selected row is also made current, so rows must not be empty.
        selectRows(rows, rows.last());
        const std::size_t undoSteps = session().undoStack().size();
        ModalAnswers answers({ModalAnswers::click(QMessageBox::StandardButton(answer))});
        named<QPushButton>(window.get(), "deleteFramesButton")->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("删除帧"));
        QCOMPARE(answers.seen[0].text, question);
        QCOMPARE(answers.seen[0].defaultButton, QMessageBox::No);
        QCOMPARE(framesOf(0).size(), std::size_t(remaining));
        // Fewer than five frames left means that the deletion went through, and it counts as one
        // undo step whatever the number of rows.
        QCOMPARE(session().undoStack().size(), undoSteps + (remaining < 5 ? 1 : 0));
        QCOMPARE(frameList()->count(), remaining);
    }

    // Commands on a frame range explain a selection with gaps and change nothing.
    void missingRange_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("title");
        QTest::newRow("copy") << "copyFramesButton"
                              << "复制帧";
        QTest::newRow("multiply") << "duplicateFramesButton"
                                  << "倍帧";
        QTest::newRow("delete") << "deleteFramesButton"
                                << "删除帧";
    }

    void missingRange()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, title);
        QVERIFY(buildProject(session(), 5));
        window->refreshEffects(0, 0);
        // Row 2 is left out between the two selected rows, which makes the gap that the commands
        // refuse.
        selectRows({1, 3}, 3);
        const std::uint64_t revision = session().revision();
        ModalAnswers answers({ModalAnswers::click(QMessageBox::Ok)});
        press(buttonName.toLatin1().constData());
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, title);
        QCOMPARE(answers.seen[0].text, QStringLiteral("请选择连续的帧范围。"));
        QCOMPARE(session().revision(), revision);
        // Matters most for the copy row: a refused copy must not fill the clipboard with part of
        // the selection.
        QVERIFY(session().frameClipboard().empty());
    }

    void frameDuration_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("edited");
        // Row 2 already lasts 42 ms, so finishing the edit with 42 must leave both the undo stack
        // and the revision alone.
        QTest::newRow("unchanged value makes no undo step") << 42 << false;
        QTest::newRow("new value") << 250 << true;
    }

    void frameDuration()
    {
        QFETCH(int, value);
        QFETCH(bool, edited);
        QVERIFY(buildProject(session(), 4));
        window->refreshEffects(0, 2);
        QCOMPARE(durationBox()->value(), 42);
        const std::size_t undoSteps = session().undoStack().size();
        const std::uint64_t revision = session().revision();
        durationBox()->setValue(value);
        // setValue does not emit editingFinished, which Qt sends on Enter or loss of focus, so the
        // test emits it to complete the edit.
        Q_EMIT durationBox()->editingFinished();
        QCOMPARE(framesOf(0)[2].durationMs, std::uint32_t(value));
        QCOMPARE(session().undoStack().size(), undoSteps + (edited ? 1 : 0));
        QCOMPARE(session().revision() != revision, edited);
        if (edited) {
            QCOMPARE(session().undoStack().back().label, QStringLiteral("修改帧时长"));
            // The list follows and keeps the row.
            QCOMPARE(frameList()->currentRow(), 2);
            // The item text is the row counted from 0, a line break and the duration, so row 2 now
            // reads 2 and 250 ms.
            QCOMPARE(frameList()->item(2)->text(), QStringLiteral("2\n250 ms"));
        }
    }

    void frameDurationWithoutFrameDoesNothing()
    {
        QVERIFY(buildProject(session(), 2));
        // Effect 1 has no frames, so the finished edit has nothing to apply to and the revision
        // must stay the same.
        window->refreshEffects(1, 0);
        const std::uint64_t revision = session().revision();
        durationBox()->setValue(300);
        Q_EMIT durationBox()->editingFinished();
        QCOMPARE(session().revision(), revision);
    }
};

// As the test class is defined in this .cpp, its moc output has to be included here, after the
// class.
ORVANE_TEST_MAIN(TestFrameCommands)
#include "tst_framecommands.moc"
