// The commit that the generation commands share, with a scripted stand-in for the modal
// dialog, and the preview colours those dialogs show on the canvas.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "support/GlDriverPin.h"
#include "support/StatusLineText.h"
#include "session/ui/StatusLine.h"
#include "tst_framecommands_support.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

// Runs MainWindow::runFrameGeneration() with a lambda in the dialog's place and checks where the
// returned frames end up: in a new effect, appended to the current one, or nowhere. initTestCase()
// opens one window for the whole class and init() gives each case a fresh project. A case then
// fills the session with buildProject() and, where it needs a current effect and frame, sets them
// with refreshEffects(). Results are read back twice, from the session's document and undo stack
// and from the form's widgets, because a commit has to update both.
class TestGeneratedFramesCommit : public QObject, MainWindowFixture {
    Q_OBJECT
    LightCanvasWidget* canvas() { return named<LightCanvasWidget>(window.get(), "canvasWidget"); }
    // The order of selectedItems() is not something to rely on, so the rows are sorted before they
    // are compared with ascending lists.
    QList<int> selectedRows()
    {
        QList<int> rows;
        for (const QListWidgetItem* item : frameList()->selectedItems())
            rows << frameList()->row(item);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    void newEffectWhenNoneIsCurrent()
    {
        // Lamps but no effects, so there is no current effect and the generator is handed -1.
        QVERIFY(buildProject(session(), 0, true, false));
        // 99 is neither -1 nor an index in this project, so a generator that never ran fails the
        // comparison below.
        int offeredEffect = 99;
        window->runFrameGeneration(
            [&](int effectIndex) {
                offeredEffect = effectIndex;
                // The padding tests trimming: the stored name must lose the outer spaces and keep
                // the inner one.
                return MainWindow::GeneratedEffect{solidFrames(3), QStringLiteral("  Scroll text  ")};
            },
            MainWindow::GenerationReport{});
        QCOMPARE(offeredEffect, -1);
        QCOMPARE(session().document().effects.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(session().document().effects[0].name), QStringLiteral("Scroll text"));
        QCOMPARE(effectBox()->currentIndex(), 0);
        QCOMPARE(frameList()->count(), 3);
        QCOMPARE(frameList()->currentRow(), 0);
        QCOMPARE(selectedRows(), (QList<int>{0, 1, 2}));
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("新效果已生成，请检查灯点预览后保存.vqx工程。"));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("采集动画"));
    }

    void appendToTheCurrentEffect_data()
    {
        QTest::addColumn<bool>("announce");
        QTest::newRow("with status") << true;
        QTest::newRow("without status") << false;
    }

    void appendToTheCurrentEffect()
    {
        QFETCH(bool, announce);
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 1);
        // Removes whatever the setup left in the status line, so the text read at the end comes
        // from this run.
        window->workArea()->statusLine()->clearMessage();
        window->runFrameGeneration(
            [&](int effectIndex) {
                // QCOMPARE leaves its function with a plain return, which does not compile in a
                // lambda that returns a GeneratedEffect; the inner void lambda gives it a place to
                // return from.
                [&] { QCOMPARE(effectIndex, 0); }();
                return MainWindow::GeneratedEffect{solidFrames(3), QStringLiteral("ignored")};
            },
            MainWindow::GenerationReport{announce, false});
        QCOMPARE(session().document().effects.size(), std::size_t(2));
        // 2 captured frames plus 3 generated ones; the new frames take rows 2 to 4, and the first
        // of them becomes current.
        QCOMPARE(session().document().effects[0].frames.size(), std::size_t(5));
        QCOMPARE(effectBox()->currentIndex(), 0);
        QCOMPARE(frameList()->currentRow(), 2);
        QCOMPARE(selectedRows(), (QList<int>{2, 3, 4}));
        // The selection is a range the frame commands accept.
        QCOMPARE(window->selectedFrameRange(), std::make_optional(std::make_pair(2, 4)));
        QVERIFY(named<QPushButton>(window.get(), "deleteFramesButton")->isEnabled());
        // One check serves both rows: the text must equal the message exactly when announce is
        // true.
        QCOMPARE(visibleStatusText(window.get()) == QStringLiteral("新效果已生成，请检查灯点预览后保存.vqx工程。"),
                 announce);
    }

    // The target is the effect current when the dialog closes.
    void targetIsReadAgainAfterTheDialog()
    {
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 0);
        window->runFrameGeneration(
            [&](int) {
                // Effect 0 was current when the generator was called; the switch happens before it
                // returns its frames.
                effectBox()->setCurrentIndex(1);
                return MainWindow::GeneratedEffect{solidFrames(2), QString()};
            },
            MainWindow::GenerationReport{});
        // Effect 1 started empty and effect 0 with 2 frames. A commit that used the index passed
        // to the generator would give 4 and 0 instead of 2 and 2.
        QCOMPARE(session().document().effects[0].frames.size(), std::size_t(2));
        QCOMPARE(session().document().effects[1].frames.size(), std::size_t(2));
        QCOMPARE(effectBox()->currentIndex(), 1);
        QCOMPARE(selectedRows(), (QList<int>{0, 1}));
    }

    void projectEditedDuringTheDialogIsRefused_data()
    {
        // Fills the second member of GenerationReport; the refusal must look the same with either
        // value.
        QTest::addColumn<bool>("previewAfterFailure");
        QTest::newRow("generation dialogs") << false;
        QTest::newRow("directional effect") << true;
    }

    void projectEditedDuringTheDialogIsRefused()
    {
        QFETCH(bool, previewAfterFailure);
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 1);
        // Has to exist before the run: the refusal opens a modal box that blocks until the polling
        // timer clicks Ok.
        ModalAnswers answers({ModalAnswers::click(QMessageBox::Ok)});
        window->runFrameGeneration(
            [&](int) {
                QString error;
                // Edits the project while generation is under way, which is what makes the commit
                // refuse. The inner lambda is there for QVERIFY's plain return.
                [&] { QVERIFY(session().addEffect(QStringLiteral("Meanwhile"), &error)); }();
                return MainWindow::GeneratedEffect{solidFrames(3), QString()};
            },
            MainWindow::GenerationReport{true, previewAfterFailure});
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("写入效果失败"));
        QCOMPARE(answers.seen[0].text, QStringLiteral("工程在采集期间改变，没有提交任何帧。"));
        // Wave, Empty and Meanwhile: the edit made in between is kept, while the generated frames
        // appear nowhere.
        QCOMPARE(session().document().effects.size(), std::size_t(3));
        QCOMPARE(session().document().effects[0].frames.size(), std::size_t(2));
        // The newest step is still the adding of an effect, so the refused commit pushed none of
        // its own.
        QCOMPARE(session().undoStack().back().label, QStringLiteral("增加花样"));
    }

    void rejectedOrEmptyChangesNothing_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("rejected") << false;
        QTest::newRow("accepted without frames") << true;
    }

    void rejectedOrEmptyChangesNothing()
    {
        QFETCH(bool, accepted);
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 1);
        auto* play = named<QPushButton>(window.get(), "playPauseButton");
        // Playback is switched on first so that the run has something to stop.
        play->setChecked(true);
        const std::uint64_t revision = session().revision();
        // Both locals start with values that fail the checks below if the generator is never
        // called.
        bool playingDuringDialog = true;
        std::size_t previewDuringDialog = 0;
        window->runFrameGeneration(
            [&](int) -> std::optional<MainWindow::GeneratedEffect> {
                // Sampled inside the generator, since playback must have stopped by the time the
                // dialog would be open.
                playingDuringDialog = play->isChecked();
                // Six colours, one for each lamp of buildProject(); another count would clear the
                // preview instead.
                window->showPreviewColors(std::vector<Color>(6, Color{0, 0, 255, 255, 0}));
                previewDuringDialog = canvas()->frameColors().size();
                if (!accepted)
                    return std::nullopt;
                // Accepting with an empty frame list must end like a rejection, with no new
                // revision and row 1 still current.
                return MainWindow::GeneratedEffect{{}, QStringLiteral("x")};
            },
            MainWindow::GenerationReport{});
        QVERIFY(!playingDuringDialog);
        QCOMPARE(previewDuringDialog, std::size_t(6));
        // The dialog's preview does not outlive it.
        QVERIFY(canvas()->frameColors().empty());
        QCOMPARE(session().revision(), revision);
        QCOMPARE(frameList()->currentRow(), 1);
    }

    void previewColors_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::newRow("one per lamp") << 6 << true;
        QTest::newRow("too few") << 5 << false;
        QTest::newRow("too many") << 7 << false;
        QTest::newRow("none") << 0 << false;
    }

    void previewColors()
    {
        QFETCH(int, count);
        QFETCH(bool, shown);
        QVERIFY(buildProject(session(), 0, true, false));
        // Puts a valid preview up first, so the rows with 5, 7 or 0 colours prove that a wrong
        // count clears the canvas; without it the canvas might simply have been empty from the
        // start.
        window->showPreviewColors(std::vector<Color>(6, Color{1, 2, 3, 255, 0}));
        QCOMPARE(canvas()->frameColors().size(), std::size_t(6));
        window->showPreviewColors(std::vector<Color>(count, Color{9, 9, 9, 255, 0}));
        QCOMPARE(canvas()->frameColors().size(), shown ? std::size_t(count) : std::size_t(0));
    }
};

ORVANE_TEST_MAIN(TestGeneratedFramesCommit)
#include "tst_framecommands_generation.moc"
