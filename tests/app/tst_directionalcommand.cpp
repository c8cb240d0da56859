// The directional effect command from the "生成/输出" menu and the effects button: the
// effect editor over the project, and what its frames do to the project.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "session/ui/StatusLine.h"
#include "app/workbench/Workbench.h"
#include "jobs/ui/JobProgressDialog.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/StatusLineText.h"
#include "tst_framecommands_support.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

// Runs the directional effect command on a real main window and follows the generated frames from
// the editor to the project. A pass previews on the canvas while the editor is open, and closing
// the editor writes the frames as one edit. The cases cover success, a cancelled pass and two
// failures, and compare the undo history and effect list with their state before the command.
// Since the editor is modal, the driver that operates it is created before openCommand(). The
// window is shared, and init() gives each case a fresh project.
class TestDirectionalCommand : public QObject, MainWindowFixture {
    Q_OBJECT

    LightCanvasWidget* canvas() { return named<LightCanvasWidget>(window.get(), "canvasWidget"); }

    // Opens the command through the "生成/输出" menu entry or through the effects button's action
    // code (the button sits on the generation page of the toolbar).
    void openCommand(bool fromCode)
    {
        if (fromCode)
            window->workArea()->execute(ActionCode::DirectionalEffect);
        else
            named<QAction>(window.get(), "actionGenerateDirectional")->trigger();
    }

    // One pass of `frames` frames to the right with the first preset colour, on the editor.
    static void generatePass(QDialog* editor, int frames)
    {
        // The colour and the frame count are set first, because the move button starts the pass
        // with whatever is chosen at that moment.
        childNamed<QPushButton>(editor, QStringLiteral("effectPreset_0_0_0"))->click();
        childNamed<QSpinBox>(editor, QStringLiteral("directionalEffectFrameCount"))->setValue(frames);
        childNamed<QPushButton>(editor, QStringLiteral("effectMoveRight"))->click();
    }

    // The driver's callback may be handed other dialogs too; this test lets it leave those alone.
    static bool isEditor(const QDialog* dialog)
    {
        return dialog->objectName() == QStringLiteral("directionalEffectDialog");
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    void framesBecomeOneEdit_data()
    {
        QTest::addColumn<bool>("fromCode");
        QTest::addColumn<bool>("withEffects"); // effect 0 "Wave" with 2 frames is current
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("effectName");
        QTest::addColumn<int>("effectFrames");
        // A new effect holds just the five generated frames and is named in the interface
        // language. The last row appends to "Wave" instead: 2 + 5 = 7 frames under the old name.
        QTest::newRow("menu, new effect") << false << false << false << QStringLiteral("效果生成") << 5;
        QTest::newRow("effects button, new effect") << true << false << false << QStringLiteral("效果生成") << 5;
        QTest::newRow("menu, new effect in English") << false << false << true << QStringLiteral("Effects") << 5;
        QTest::newRow("effects button, appended to the current effect")
            << true << true << false << QStringLiteral("Wave") << 7;
    }

    void framesBecomeOneEdit()
    {
        QFETCH(bool, fromCode);
        QFETCH(bool, withEffects);
        QFETCH(bool, english);
        QFETCH(QString, effectName);
        QFETCH(int, effectFrames);
        // Set in every row, not just the English one, because the window keeps the language from
        // the row before.
        window->workArea()->setInterfaceLanguage(english);
        QVERIFY(buildProject(session(), 2, true, withEffects));
        // Makes effect 0 the current one, which decides that the frames are appended and not put
        // into a new effect.
        if (withEffects)
            window->refreshEffects(0, 0);
        const std::size_t effectsBefore = session().document().effects.size();
        // Counted after the project is built, so the difference at the end belongs to the command
        // alone.
        const std::size_t history = session().undoStack().size();

        std::size_t previewed = 0;
        ModalDialogDriver driver([&](QDialog* shown) {
            if (!isEditor(shown))
                return;
            generatePass(shown, 5);
            // The last generated frame shows on the design canvas while the editor is open.
            previewed = canvas()->frameColors().size();
            // Closing is the step that writes the frames; until then they exist in the editor and
            // the preview.
            childNamed<QPushButton>(shown, QStringLiteral("effectClose"))->click();
        });
        MessageBoxAnswers boxes;
        window->workArea()->statusLine()->clearMessage();
        // The message is cleared first, so this is the text shown at rest and a leftover message
        // cannot hide a new one.
        const QString idleStatus = visibleStatusText(window.get());
        openCommand(fromCode);
        QCOMPARE(driver.handled, 1);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        // This is the number of colours in one previewed frame, not the number of frames, which is
        // five.
        QCOMPARE(previewed, std::size_t(6));

        const ProjectDocument& document = session().document();
        QCOMPARE(document.effects.size(), withEffects ? effectsBefore : effectsBefore + 1);
        // A new effect goes to the end of the list; appended frames stay with effect 0.
        const std::size_t target = withEffects ? 0 : document.effects.size() - 1;
        QCOMPARE(QString::fromStdString(document.effects[target].name), effectName);
        QCOMPARE(document.effects[target].frames.size(), std::size_t(effectFrames));
        // Five frames cost a single undo step, whether they start a new effect or extend one.
        QCOMPARE(session().undoStack().size(), history + 1);
        QCOMPARE(effectBox()->currentIndex(), int(target));
        // The new frames are the selected rows; no status message follows a success.
        QCOMPARE(frameList()->selectedItems().size(), 5);
        // The last row is checked along with the count: in a seven-frame effect the new frames end
        // at row 6.
        QVERIFY(frameList()->item(effectFrames - 1)->isSelected());
        QCOMPARE(visibleStatusText(window.get()), idleStatus);
    }

    void cancelledGenerationChangesNothing()
    {
        QVERIFY(buildProject(session(), 0, true, false));
        const std::size_t history = session().undoStack().size();
        const std::uint64_t revision = session().revision();

        int progressShown = 0;
        // Installed before the pass starts, because the progress dialog appears while the click on
        // the move button is still being handled.
        ShowWatch<JobProgressDialog> cancelAtOnce([&](JobProgressDialog* progress) {
            ++progressShown;
            progress->reject(); // asks the running pass to stop
        });
        QString status;
        ModalDialogDriver driver([&](QDialog* shown) {
            if (!isEditor(shown))
                return;
            auto* frames = childNamed<QSpinBox>(shown, QStringLiteral("directionalEffectFrameCount"));
            // The largest count the box allows, so that work is left to stop when the progress
            // dialog appears.
            generatePass(shown, frames->maximum());
            // Read after the click has returned, when the pass has already been stopped, and
            // before the editor closes.
            status = childNamed<QLabel>(shown, QStringLiteral("effectGenerationStatus"))->text();
            shown->reject();
        });
        MessageBoxAnswers boxes;
        openCommand(false);
        QCOMPARE(progressShown, 1);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        // The line still asks for a colour and an action and reports no frames: a cancelled pass
        // counts as none at all.
        QCOMPARE(status, QStringLiteral("选择颜色后按动作按钮生成；关闭窗口时写入当前花样。"));
        QCOMPARE(session().revision(), revision);
        QCOMPARE(session().undoStack().size(), history);
        QVERIFY(session().document().effects.empty());
        QVERIFY(canvas()->frameColors().empty());
    }

    void failuresAreShown_data()
    {
        QTest::addColumn<bool>("narrowGrid");       // fewer columns than the lamps span
        QTest::addColumn<bool>("changedMeanwhile"); // the project is edited while the editor is open
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // This failure happens during generation, while the next row's happens when the editor
        // closes and the frames are to be written; the box titles tell the two apart.
        QTest::newRow("grid narrower than the lamps")
            << true << false << QStringLiteral("生成失败")
            << QStringLiteral("效果网格不能小于灯点空间范围，单轴不得超过8192，总格数不得超过8,388,608。");
        QTest::newRow("project changed while the editor was open")
            << false << true << QStringLiteral("写入效果失败")
            << QStringLiteral("工程在采集期间改变，没有提交任何帧。");
    }

    void failuresAreShown()
    {
        QFETCH(bool, narrowGrid);
        QFETCH(bool, changedMeanwhile);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QVERIFY(buildProject(session(), 0, true, false));
        const std::size_t history = session().undoStack().size();

        ModalDialogDriver driver([&](QDialog* shown) {
            if (!isEditor(shown))
                return;
            if (narrowGrid)
                childNamed<QSpinBox>(shown, QStringLiteral("directionalEffectColumns"))->setValue(1);
            generatePass(shown, 3);
            // The edit comes after the pass, so finished frames are waiting when the project
            // changes under them.
            if (changedMeanwhile) {
                QString error;
                QVERIFY(session().editDocument(
                    QStringLiteral("grid"),
                    [](ProjectDocument& document) -> std::optional<std::string> {
                        document.canvas.gridSpacing += 1;
                        return std::nullopt;
                    },
                    &error));
            }
            childNamed<QPushButton>(shown, QStringLiteral("effectClose"))->click();
        });
        MessageBoxAnswers boxes;
        openCommand(false);
        // Comparing whole lists also proves that exactly one box appeared: closing the editor
        // after a failed pass adds no second message.
        QCOMPARE(boxes.titles(), QStringList{title});
        QCOMPARE(boxes.texts(), QStringList{text});
        QVERIFY(session().document().effects.empty());
        // The one extra step is the grid edit made by the test itself; the refused frames add
        // none.
        QCOMPARE(session().undoStack().size(), history + (changedMeanwhile ? 1 : 0));
        // The preview must not outlive the editor when its frames were not written.
        QVERIFY(canvas()->frameColors().empty());
    }
};

ORVANE_TEST_MAIN(TestDirectionalCommand)
#include "tst_directionalcommand.moc"
