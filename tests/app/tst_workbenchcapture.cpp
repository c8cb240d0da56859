// The composite capture bar: capturing the chosen animation through the animation editor and showing the
// effect that received the capture.
#include "../animation/AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "session/ProjectSession.h"
#include "support/LoopbackHttpServer.h"
#include "support/ModalDialogs.h"
#include "tst_workbench_support.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace orvane;
using namespace orvane::testing;

class TestWorkbenchCapture : public QObject, WorkbenchWindowFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_settingsFolder;

    AnimationEditorWidget* editor() { return named<AnimationEditorWidget>(QStringLiteral("AnimationEditor")); }

    bool setDocument(const ProjectDocument& document)
    {
        return session().editDocument(
            QStringLiteral("准备"),
            [&document](ProjectDocument& target) -> std::optional<std::string> {
                target = document;
                return std::nullopt;
            },
            nullptr);
    }

private Q_SLOTS:
    void initTestCase() { m_settingsFolder = isolatedSettings("tst_workbenchcapture"); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // The editor's cloud video button runs the workspace window as a modal picker over the editor; a
    // picker closed without a choice imports nothing and is gone afterwards.
    void editorPicksCloudVideosInAModalWorkspace()
    {
        setUiLanguage(false);
        closeWindow();
        LoopbackHttpServer server;
        openWindow(std::make_shared<CloudClient>(server.baseUrl(), nullptr));
        QString pickerName;
        BoxAnswerer boxes; // the empty double refuses the picker's first list
        ModalDialogDriver dialogs([&pickerName](QDialog* dialog) {
            pickerName = dialog->objectName();
            // The window refuses to close while its first list request runs.
            auto* retry = new QTimer(dialog);
            QObject::connect(retry, &QTimer::timeout, dialog, [dialog] { dialog->reject(); });
            retry->start(20);
        });
        work().setWorkspaceMode(1);
        editor()->findChild<QToolButton*>(QStringLiteral("AnimationCloudVideo"))->click();
        QCOMPARE(dialogs.handled, 1);
        QCOMPARE(pickerName, QStringLiteral("LightCloudWorkspace"));
        QVERIFY(editor()->findChild<QLabel*>(QStringLiteral("AnimationMessage"))->text().isEmpty());
        QVERIFY(!window->findChild<QDialog*>(QStringLiteral("LightCloudWorkspace")));
    }

    void withoutAnimationAsksForOne()
    {
        BoxAnswerer boxes;
        ModalDialogDriver dialogs([](QDialog* dialog) { dialog->reject(); });
        named<QToolButton>(QStringLiteral("CompositeCaptureAnimation"))->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先在动画区创建动画。")});
        QCOMPARE(statusText(), QStringLiteral("请先在动画区创建动画。"));
        QCOMPARE(dialogs.handled, 0);
        // Nothing to capture builds no editor.
        QVERIFY(!window->findChild<AnimationEditorWidget*>());
    }

    // The chosen animation becomes the editor's, is captured into a new effect, and the composite workspace
    // shows that effect at its first frame; an editor never shown is built for the capture, hidden.
    void capturesTheChosenAnimation_data()
    {
        QTest::addColumn<bool>("editorShown");
        QTest::newRow("editor never shown") << false;
        QTest::newRow("editor shown before") << true;
    }

    void capturesTheChosenAnimation()
    {
        QFETCH(bool, editorShown);
        ProjectDocument document =
            capturableDocument({solidComposition("a", 1'000'000, 10), solidComposition("b", 500'000, 10)});
        QVERIFY(setDocument(document));
        QVERIFY(session().editDocument(
            QStringLiteral("花样"),
            [](ProjectDocument& target) { return target.addGeneratedEffect("Earlier", {residentFrame(2)}); }, nullptr));
        auto* choice = named<QComboBox>(QStringLiteral("CompositeAnimationChoice"));
        QCOMPARE(choice->count(), 2);
        if (editorShown) {
            work().setWorkspaceMode(1);
            work().setWorkspaceMode(2);
            QCOMPARE(editor()->currentCompositionId(), std::string("a"));
        } else {
            QVERIFY(!window->findChild<AnimationEditorWidget*>());
        }
        choice->setCurrentIndex(1);

        QString dialogName;
        ModalDialogDriver dialogs([&](QDialog* dialog) {
            if (dialog->objectName() != QStringLiteral("AnimationCaptureSettings"))
                return;
            dialogName = dialog->objectName();
            dialog->findChild<QPushButton*>(QStringLiteral("AnimationCaptureStart"))->click();
        });
        BoxAnswerer boxes;
        named<QToolButton>(QStringLiteral("CompositeCaptureAnimation"))->click();

        QCOMPARE(dialogName, QStringLiteral("AnimationCaptureSettings"));
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(window->findChildren<AnimationEditorWidget*>().size(), 1);
        QCOMPARE(editor()->currentCompositionId(), std::string("b"));
        QVERIFY(editor()->isHidden());
        const std::vector<EffectRecord>& effects = session().document().effects;
        QCOMPARE(effects.size(), std::size_t(2));
        QCOMPARE(effects.back().name, std::string("Animation b"));
        QCOMPARE(effects.back().frames.size(), std::size_t(5));
        QCOMPARE(effects.back().animationSource->compositionId, std::string("b"));
        QCOMPARE(work().workspaceMode(), 2);
        QCOMPARE(named<QComboBox>(QStringLiteral("effectComboBox"))->currentIndex(), 1);
        QCOMPARE(named<QListWidget>(QStringLiteral("frameListWidget"))->currentRow(), 0);
    }
};

ORVANE_TEST_MAIN(TestWorkbenchCapture)
#include "tst_workbenchcapture.moc"
