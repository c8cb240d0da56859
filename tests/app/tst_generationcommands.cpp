// The work area's text and video generation commands (codes 41 and 40) and the MP4 export (code 54): the
// dialogs they open and what reaches the project.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/StatusLineText.h"
#include "tst_framecommands_support.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace orvane;
using namespace orvane::testing;

// Starts the text, video and export commands through the work area or a toolbar button and checks
// the dialogs they open and what the project holds afterwards. The dialogs are modal, so a
// ModalDialogDriver or MessageBoxAnswers has to exist before the command starts. The driver's
// callback reads the open dialog into locals and then closes it or sets it going; most checks
// follow once the command has returned. Each case begins with a fresh project in the shared
// window.
class TestGenerationCommands : public QObject, MainWindowFixture {
    Q_OBJECT

    LightCanvasWidget* canvas() { return named<LightCanvasWidget>(window.get(), "canvasWidget"); }

    // The driver's callback is handed other dialogs as well, so the generation dialog is told
    // apart by its object name.
    static bool isGenerationDialog(const QDialog* dialog)
    {
        return dialog->objectName() == QStringLiteral("frameGenerationDialog");
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }

    void textCommandCommitsTheCapturedFrames()
    {
        QVERIFY(buildProject(session(), 0, true, false));
        // Taken after buildProject(), whose own edit must not count towards the single step
        // expected from the command.
        const std::size_t undoSteps = session().undoStack().size();
        QString title;
        std::size_t canvasPreview = 0;
        ModalDialogDriver driver([&](QDialog* shown) {
            if (!isGenerationDialog(shown))
                return; // the capture's progress dialog
            title = shown->windowTitle();
            // Processes events until the info label has text, so that the canvas is not read
            // before the text page has filled in.
            QVERIFY(QTest::qWaitFor(
                [&] { return !shown->findChild<QLabel*>(QStringLiteral("textPatternInfo"))->text().isEmpty(); }));
            // The text page's preview shows on the design canvas while the dialog is open.
            canvasPreview = canvas()->frameColors().size();
            // Sets the number of frames that the new effect must have at the end.
            shown->findChild<QSpinBox*>(QStringLiteral("generatedFrameCount"))->setValue(4);
            shown->findChild<QPushButton*>(QStringLiteral("generateEffectButton"))->click();
        });
        MessageBoxAnswers boxes;
        window->workArea()->execute(ActionCode::TextPattern);
        QCOMPARE(title, QStringLiteral("文字动画"));
        QCOMPARE(canvasPreview, std::size_t(6));
        // Joins any box texts into the failure message, so an unexpected error box shows what it
        // said.
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        QCOMPARE(session().document().effects.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(session().document().effects[0].name), QStringLiteral("文字花样"));
        QCOMPARE(session().document().effects[0].frames.size(), std::size_t(4));
        // The new effect and its four frames together are one undo step.
        QCOMPARE(session().undoStack().size(), undoSteps + 1);
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("新效果已生成，请检查灯点预览后保存.vqx工程。"));
    }

    // The cloud video button is live: the main window hands the dialog its cloud video picker.
    void videoCommandOpensTheVideoPageWithCloud()
    {
        QVERIFY(buildProject(session(), 2));
        window->refreshEffects(0, 0);
        const std::size_t undoSteps = session().undoStack().size();
        bool cloudEnabled = false;
        QString title;
        ModalDialogDriver driver([&](QDialog* shown) {
            title = shown->windowTitle();
            // Read while the dialog is open, as its widgets may be gone once execute() returns.
            cloudEnabled = shown->findChild<QPushButton*>(QStringLiteral("cloudVideoButton"))->isEnabled();
            shown->reject();
        });
        window->workArea()->execute(ActionCode::VideoCapture);
        QCOMPARE(title, QStringLiteral("视频采集"));
        QVERIFY(cloudEnabled);
        // A rejected dialog leaves neither an undo step nor extra frames behind the 2 captured
        // ones.
        QCOMPARE(session().undoStack().size(), undoSteps);
        QCOMPARE(session().document().effects[0].frames.size(), std::size_t(2));
    }

    void exportVideoRefusesAProjectWithoutEffects()
    {
        QVERIFY(buildProject(session(), 0, true, false));
        MessageBoxAnswers boxes;
        // Closes an export dialog if one opens after all, so the test would fail at the handled
        // count instead of blocking.
        ModalDialogDriver driver([](QDialog* shown) { shown->reject(); });
        window->workArea()->execute(ActionCode::ExportVideo);
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("导出视频")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("工程没有花样，请先采集或生成动画帧。")});
        QCOMPARE(driver.handled, 0);
    }

    void exportVideoOpensOnTheCurrentEffect()
    {
        QVERIFY(buildProject(session(), 3));
        // Makes the second effect current; its index 1 differs from a combo box's usual first
        // entry, so the check below shows that the choice was passed on.
        window->refreshEffects(1, -1);
        QString name;
        int selected = -1;
        ModalDialogDriver driver([&](QDialog* shown) {
            name = shown->objectName();
            selected = shown->findChild<QComboBox*>(QStringLiteral("VideoExportEffect"))->currentIndex();
            shown->reject();
        });
        MessageBoxAnswers boxes;
        // The export tool of the composite mode's toolbar.
        QToolButton* tool = nullptr;
        for (QToolButton* button : window->centralWidget()->findChildren<QToolButton*>()) {
            // A button without the property yields 0 here and cannot match 54.
            if (button->property("actionCode").toInt() == 54)
                tool = button;
        }
        QVERIFY(tool);
        // click() does nothing on a disabled button, so this fails at the cause rather than at the
        // empty dialog name.
        QVERIFY(tool->isEnabled());
        tool->click();
        QCOMPARE(name, QStringLiteral("LightVideoExportDialog"));
        QCOMPARE(selected, 1);
        QVERIFY(boxes.seen.isEmpty());
    }
};

ORVANE_TEST_MAIN(TestGenerationCommands)
#include "tst_generationcommands.moc"
