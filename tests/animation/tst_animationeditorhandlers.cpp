// The animation editor's handlers of what its canvas, timeline and library ask for: each leads to
// the layer or keyframe operation it names, once, and a locked layer refuses it.
#include "AnimationEditorFixtures.h"
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/AssetList.h"
#include "i18n/UiLanguage.h"
#include "session/ProjectSession.h"

#include <QImage>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::animationtest;
using namespace orvane::testing;

// Checks that a signal from the canvas, the timeline or the asset library ends as the right change
// in the project document. Each test builds a session around a small document, puts an editor on
// it, finds the child widget and emits its signal by hand, so no mouse event is simulated. Results
// are read back from the session: its stored layers, the length of the undo stack and the label of
// its last step.
class TestAnimationEditorHandlers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void canvasDragPreviewsThenCommitsOnce();
    void timelineEditsAndReorders();
    void timelineKeyRequests();
    void lockedLayerEditFromCanvasIsRefused();
    void libraryDoubleClickAddsLayer();
    void filesDroppedOnTheTimelineStartAtTheDrop();

private:
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorHandlers::initTestCase()
{
    m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorhandlers"));
}

void TestAnimationEditorHandlers::init()
{
    // Labels are compared as text below, so the language is fixed first: false gives the Chinese
    // labels, and a test that wants English switches its own editor.
    setUiLanguage(false);
    QSettings().clear();
}

void TestAnimationEditorHandlers::canvasDragPreviewsThenCommitsOnce()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("box", 50, 50, 40, 40)})));
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    const std::size_t steps = session->undoStack().size();
    AnimationLayer moved = *layerNamed(*session, "box");
    // A preview must leave the document alone: after 60, 70 and 80 the stored x is still 50 and
    // the stack has not grown. The layerEdited signal does the writing, so undoing a whole drag
    // takes one step.
    for (double x : {60.0, 70.0, 80.0}) {
        moved.property(AnimationPropertyIndex::X).value = x;
        Q_EMIT canvas->layerPreview(moved);
    }
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(layerNamed(*session, "box")->property(AnimationPropertyIndex::X).value, 50.0);
    Q_EMIT canvas->layerEdited(moved);
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("Transform material"));
    QCOMPARE(layerNamed(*session, "box")->property(AnimationPropertyIndex::X).value, 80.0);
}

void TestAnimationEditorHandlers::timelineEditsAndReorders()
{
    auto session =
        sessionHolding(documentWith(compositionOf({boxLayer("a", 0, 0, 10, 10), boxLayer("b", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // The signal carries a whole layer, so the test edits a copy of the stored one; start and
    // duration then arrive as one change.
    AnimationLayer shifted = *layerNamed(*session, "a");
    shifted.startUs = 500'000;
    shifted.durationUs = 2'000'000;
    Q_EMIT timeline->layerEdited(shifted);
    QCOMPARE(lastLabel(*session), QStringLiteral("图层时间轴"));
    QCOMPARE(layerNamed(*session, "a")->startUs, 500'000);

    Q_EMIT timeline->layerReorderRequested(QStringLiteral("a"), 1);
    QCOMPARE(layerIds(*session), (QStringList{"b", "a"}));

    // Neither deletion signal names a layer; both act on the editor's selection, so it has to be
    // set before each emit.
    editor->selectLayer(QStringLiteral("b"));
    Q_EMIT timeline->deleteSelectionRequested();
    QCOMPARE(layerIds(*session), QStringList{"a"});
    editor->selectLayer(QStringLiteral("a"));
    Q_EMIT editor->findChild<AnimationCanvasWidget*>()->deleteSelectionRequested();
    QVERIFY(layerIds(*session).isEmpty());
}

void TestAnimationEditorHandlers::timelineKeyRequests()
{
    AnimationLayer box = boxLayer("box", 0, 0, 10, 10);
    box.startUs = 2'000'000;
    box.durationUs = 8'000'000;
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    editor->selectLayer(QStringLiteral("box"));
    editor->play();

    // Additions come in composition time. The box starts at 2 s, so a request at 7 s stores a key
    // at 7 - 2 = 5 s of local time; property 4 is Rotation. The request also stops playback and
    // moves the playhead to 7 s.
    Q_EMIT timeline->keyAdditionRequested(4, 7'000'000);
    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->currentTimeUs(), 7'000'000);
    QCOMPARE(lastLabel(*session), QStringLiteral("添加关键帧"));
    const auto& keys = layerNamed(*session, "box")->property(AnimationPropertyIndex::Rotation).keys;
    QCOMPARE(keys.size(), std::size_t(1));
    QCOMPARE(keys.front().timeUs, 5'000'000);

    Q_EMIT timeline->timeRequested(3'000'000);
    QCOMPARE(editor->currentTimeUs(), 3'000'000);
    // Deletion names the key by its local time, wherever the playhead is.
    Q_EMIT timeline->keyDeletionRequested(4, 5'000'000);
    QCOMPARE(lastLabel(*session), QStringLiteral("删除关键帧"));
    QVERIFY(layerNamed(*session, "box")->property(AnimationPropertyIndex::Rotation).keys.empty());
}

void TestAnimationEditorHandlers::lockedLayerEditFromCanvasIsRefused()
{
    AnimationLayer box = boxLayer("box", 50, 50, 40, 40);
    box.locked = true;
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    editor->selectLayer(QStringLiteral("box"));
    const std::size_t steps = session->undoStack().size();
    // The signal is emitted straight from the canvas, so what is tested is the editor's own
    // refusal: no undo step, and a message telling why.
    AnimationLayer moved = box;
    moved.property(AnimationPropertyIndex::X).value = 90;
    Q_EMIT editor->findChild<AnimationCanvasWidget*>()->layerEdited(moved);
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(message(*editor), QStringLiteral("This layer is locked."));
}

void TestAnimationEditorHandlers::libraryDoubleClickAddsLayer()
{
    auto session =
        sessionHolding(documentWith(compositionOf({}), {mediaAsset("still", AnimationLayerKind::Image, 100, 100, 0)}));
    auto editor = idleEditorOn(*session);
    auto* library = editor->findChild<AssetList*>(QStringLiteral("AnimationAssetLibrary"));
    QCOMPARE(library->count(), 1);
    Q_EMIT library->itemDoubleClicked(library->item(0));
    QCOMPARE(lastLabel(*session), QStringLiteral("添加素材图层"));
    QCOMPARE(onlyComposition(*session).layers.size(), std::size_t(1));
    QCOMPARE(onlyComposition(*session).layers.front().assetId, std::string("still"));
}

void TestAnimationEditorHandlers::filesDroppedOnTheTimelineStartAtTheDrop()
{
    // The folder is declared before the session and the editor, so it is destroyed after them and
    // the files exist for as long as the import may read them.
    QTemporaryDir folder;
    QStringList paths;
    for (const char* name : {"a.png", "b.png"}) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        paths << folder.filePath(QString::fromLatin1(name));
        QVERIFY(image.save(paths.back(), "PNG"));
    }
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("base", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    const std::size_t steps = session->undoStack().size();

    // The result may need the event loop, so the check below polls for up to 60 s: two files make
    // one import step plus two layer steps, hence steps + 3.
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->filesDropped(paths, 4'000'000);

    // The import is one step and each of its layers another.
    QTRY_COMPARE_WITH_TIMEOUT(session->undoStack().size(), steps + 3, 60000);
    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.layers.size(), std::size_t(3));
    // Layer 0 is the base that was there before; the dropped ones follow it, both starting at 4 s
    // and not one after the other.
    for (std::size_t i = 1; i < 3; ++i) {
        QCOMPARE(composition.layers[i].kind, AnimationLayerKind::Image);
        QCOMPARE(composition.layers[i].startUs, 4'000'000);
    }
    QCOMPARE(lastLabel(*session), QStringLiteral("添加素材图层"));
}

ORVANE_TEST_MAIN(TestAnimationEditorHandlers)
#include "tst_animationeditorhandlers.moc"
