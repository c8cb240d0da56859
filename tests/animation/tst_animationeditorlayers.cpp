// The animation editor's layer operations: adding media and built-in layers, deleting, duplicating,
// splitting, reordering and fitting them, and the sizes it refuses.
#include "AnimationEditorFixtures.h"
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "i18n/UiLanguage.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"

#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace orvane;
using namespace orvane::animationtest;
using namespace orvane::testing;

// Runs the editor on small projects built in memory and reads the outcome back from the session
// and the editor. A test builds a document, wraps it in a session, opens an idle editor on that
// session, selects or seeks where the operation needs it, and then makes the call. Success shows
// as a labelled undo step plus the new composition length, revision, layers and selection; a
// refusal shows as an unchanged undo stack, with or without a message. The settings folder is the
// only state the class itself holds, and language and settings are reset before each test, so the
// tests don't depend on their order.
class TestAnimationEditorLayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these two by name: initTestCase once before the first test, init again before
    // each test function and each data row.
    void initTestCase();
    void init();

    // Qt Test pairs a slot with the one of the same name plus "_data", and runs it once per row
    // defined there. Renaming one of the two without the other breaks the pair.
    void addAssetLayer_data();
    void addAssetLayer();
    void addAssetLayerCreatesComposition();
    void addAssetLayerOfUnknownAssetDoesNothing();
    void addBuiltin_data();
    void addBuiltin();
    void addBuiltinWithoutCompositionAsksFirst();

    void deleteLayer_data();
    void deleteLayer();
    void deleteLockedLayerIsRefused();
    void duplicateLayer();
    void splitLayer_data();
    void splitLayer();
    void splitLayerKeepsKeysInCompositionTime();
    void splitLayerWithKeyOutOfRangeAppliesNothing();
    void splitLockedLayerDoesNothing();
    void moveLayerTo_data();
    void moveLayerTo();
    void fitMaterial_data();
    void fitMaterial();
    void refusedSizeLeavesTheProjectAlone_data();
    void refusedSizeLeavesTheProjectAlone();

private:
    // Owns the folder returned by isolateEditorSettings. A QTemporaryDir removes its folder when
    // destroyed, so it has to live as long as the test object and not just for initTestCase.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorLayers::initTestCase()
{
    m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorlayers"));
}

// Labels and messages are compared as literal text, so the language must be known at the start of
// each row. After setUiLanguage(false) the texts are Chinese; tests that expect English call
// useEnglish on their editor. QSettings() opens the application's default store and clear() wipes
// it, so the isolation in initTestCase has to come first.
void TestAnimationEditorLayers::init()
{
    setUiLanguage(false);
    QSettings().clear();
}

void TestAnimationEditorLayers::addAssetLayer_data()
{
    QTest::addColumn<int>("kind");
    // Qt Test checks the type of a streamed value against its column, so rows for qint64 columns
    // need the LL suffix; a plain int literal would be rejected.
    QTest::addColumn<qint64>("assetDuration");
    QTest::addColumn<bool>("withLayer");
    QTest::addColumn<qint64>("playhead");
    QTest::addColumn<qint64>("layerDuration");
    QTest::addColumn<qint64>("compositionDuration");
    QTest::addColumn<bool>("bump");
    // Width and height are the asset's size scaled to fit the canvas: a picture takes
    // min(400/1920, 300/1080) = 0.2083, giving 400 x 225, while a 1 x 1 sound takes min(400, 300)
    // = 300, giving 300 x 300.
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    const int video = int(AnimationLayerKind::Video);
    const int image = int(AnimationLayerKind::Image);
    const int audio = int(AnimationLayerKind::Audio);
    // The canvas is 400 x 300; pictures are 1920 x 1080, sounds 1 x 1.
    QTest::newRow("first video sets the length")
        << video << 4'000'000LL << false << 0LL << 4'000'000LL << 4'000'000LL << true << 400.0 << 225.0;
    // With a layer already present the video no longer sets the length, it can only push it out: 7
    // s + 4 s = 11 s, past the 10 s the composition had.
    QTest::newRow("later video lengthens")
        << video << 4'000'000LL << true << 7'000'000LL << 4'000'000LL << 11'000'000LL << true << 400.0 << 225.0;
    // An image has no duration of its own and runs to the composition's end, but never for less
    // than 1,000 us. Here 500 us are left, so it gets 1,000 and ends at 10,000,500, which
    // lengthens the composition by 500 us.
    QTest::newRow("image near the end") << image << 0LL << true << 9'999'500LL << 1'000LL << 10'000'500LL << true
                                        << 400.0 << 225.0;
    // Only a video resets the length of an empty composition. The image fills what remains after
    // the playhead, 10 s - 2 s = 8 s.
    QTest::newRow("image into empty keeps length")
        << image << 0LL << false << 2'000'000LL << 8'000'000LL << 10'000'000LL << true << 400.0 << 225.0;
    // A sound that ends inside the composition, here at 3 s of 10 s, leaves the composition's
    // revision alone. In the next row it ends at 8 s + 3 s = 11 s, and the longer composition does
    // raise the revision.
    QTest::newRow("audio inside") << audio << 3'000'000LL << true << 0LL << 3'000'000LL << 10'000'000LL << false
                                  << 300.0 << 300.0;
    QTest::newRow("audio lengthens") << audio << 3'000'000LL << true << 8'000'000LL << 3'000'000LL << 11'000'000LL
                                     << true << 300.0 << 300.0;
}

void TestAnimationEditorLayers::addAssetLayer()
{
    QFETCH(int, kind);
    QFETCH(qint64, assetDuration);
    QFETCH(bool, withLayer);
    QFETCH(qint64, playhead);
    QFETCH(qint64, layerDuration);
    QFETCH(qint64, compositionDuration);
    QFETCH(bool, bump);
    QFETCH(double, width);
    QFETCH(double, height);

    const auto assetKind = AnimationLayerKind(kind);
    const bool sound = assetKind == AnimationLayerKind::Audio;
    AnimationAsset asset = mediaAsset("clip", assetKind, sound ? 1 : 1920, sound ? 1 : 1080, assetDuration, sound);
    std::vector<AnimationLayer> layers;
    // Whether the composition already holds a layer decides if a video replaces its length or
    // merely extends it.
    if (withLayer)
        layers.push_back(boxLayer("base", 10, 10, 20, 20));
    auto session = sessionHolding(documentWith(compositionOf(layers), {asset}));
    auto editor = idleEditorOn(*session);
    seekEditor(*editor, playhead);
    // Counted after the setup and the seek, so the difference afterwards is what the tested call
    // alone pushed.
    const std::size_t steps = session->undoStack().size();

    editor->addAssetLayer("clip");

    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("添加素材图层"));
    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.durationUs, compositionDuration);
    // The composition starts at revision 1 and a change that counts raises it by exactly one, even
    // when layer and length change together.
    QCOMPARE(composition.revision, bump ? 2u : 1u);
    // New layers are appended, and the back of the vector is the top of the stack.
    const AnimationLayer& added = composition.layers.back();
    QCOMPARE(added.assetId, std::string("clip"));
    QCOMPARE(added.name, std::string("clip"));
    QCOMPARE(added.kind, assetKind);
    QCOMPARE(added.startUs, playhead);
    QCOMPARE(added.durationUs, layerDuration);
    QCOMPARE(added.id.size(), std::size_t(36));
    // X and Y hold the middle of the 400 x 300 canvas whatever the layer's size, because they
    // place the anchor point and not a corner.
    QCOMPARE(added.property(AnimationPropertyIndex::X).value, 200.0);
    QCOMPARE(added.property(AnimationPropertyIndex::Y).value, 150.0);
    QCOMPARE(added.property(AnimationPropertyIndex::Width).value, width);
    QCOMPARE(added.property(AnimationPropertyIndex::Height).value, height);
    QCOMPARE(editor->selectedLayerId(), added.id);
    QCOMPARE(editor->findChild<QStackedWidget*>(QStringLiteral("AnimationAuthoringStack"))->currentIndex(), 1);
}

void TestAnimationEditorLayers::addAssetLayerCreatesComposition()
{
    ProjectDocument document =
        documentWith(compositionOf({}), {mediaAsset("clip", AnimationLayerKind::Video, 640, 480, 4'000'000)});
    // The fixture needs a composition to build the document, so it is removed again here. This
    // must happen before the session is created from the document.
    document.mutableAnimationAuthoring().compositions.clear();
    auto session = sessionHolding(document);
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    const std::size_t steps = session->undoStack().size();

    editor->addAssetLayer("clip");

    // Creating the composition and adding the layer are two separate undo steps, so a single undo
    // takes back just the layer. This check also guards the index into the stack on the next line.
    QCOMPARE(session->undoStack().size(), steps + 2);
    QCOMPARE(session->undoStack()[steps].label, QStringLiteral("New animation"));
    QCOMPARE(lastLabel(*session), QStringLiteral("Add media layer"));
    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.name, std::string("Animation 1"));
    QCOMPARE(composition.fps, 25);
    QCOMPARE(editor->currentCompositionId(), composition.id);
    QCOMPARE(composition.layers.size(), std::size_t(1));
    // The first video of an empty composition decides its length.
    QCOMPARE(composition.durationUs, 4'000'000);
}

void TestAnimationEditorLayers::addAssetLayerOfUnknownAssetDoesNothing()
{
    auto session = sessionHolding(documentWith(compositionOf({})));
    auto editor = idleEditorOn(*session);
    const std::size_t steps = session->undoStack().size();
    // An unknown asset id is ignored silently: no undo step and no message on the status line.
    editor->addAssetLayer("missing");
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(message(*editor).isEmpty());
}

void TestAnimationEditorLayers::addBuiltin_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("playhead");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<qint64>("duration");

    QTest::newRow("text") << int(AnimationLayerKind::Text) << 2'000'000LL << QStringLiteral("文字") << 420.0 << 108.0
                          << 8'000'000LL;
    // The same 1,000 us minimum as for images: 500 us are left at 9,999,500, so the layer gets
    // 1,000. Unlike an added image it may stick out past the end, as the composition stays at 10
    // s.
    QTest::newRow("solid near the end") << int(AnimationLayerKind::Solid) << 9'999'500LL << QStringLiteral("纯色")
                                        << 400.0 << 300.0 << 1'000LL;
    // The round and square shapes start at 256 x 256 and the solid covers the canvas, while text
    // keeps its 420 x 108 box although that is wider than the 400 canvas.
    QTest::newRow("ellipse") << int(AnimationLayerKind::Ellipse) << 0LL << QStringLiteral("椭圆") << 256.0 << 256.0
                             << 10'000'000LL;
    QTest::newRow("rectangle") << int(AnimationLayerKind::Rectangle) << 0LL << QStringLiteral("矩形") << 256.0 << 256.0
                               << 10'000'000LL;
}

void TestAnimationEditorLayers::addBuiltin()
{
    QFETCH(int, kind);
    QFETCH(qint64, playhead);
    QFETCH(QString, name);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(qint64, duration);

    auto session = sessionHolding(documentWith(compositionOf({})));
    auto editor = idleEditorOn(*session);
    seekEditor(*editor, playhead);
    editor->addBuiltin(AnimationLayerKind(kind));

    QCOMPARE(lastLabel(*session), QStringLiteral("添加图层"));
    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.durationUs, 10'000'000); // a built-in layer never changes the length
    QCOMPARE(composition.revision, 2u);
    QCOMPARE(composition.layers.size(), std::size_t(1));
    const AnimationLayer& layer = composition.layers.front();
    QCOMPARE(QString::fromStdString(layer.name), name);
    QCOMPARE(int(layer.kind), kind);
    QCOMPARE(layer.startUs, playhead);
    QCOMPARE(layer.durationUs, duration);
    QCOMPARE(layer.property(AnimationPropertyIndex::Width).value, width);
    QCOMPARE(layer.property(AnimationPropertyIndex::Height).value, height);
    QCOMPARE(layer.property(AnimationPropertyIndex::X).value, 200.0);
    QCOMPARE(layer.property(AnimationPropertyIndex::Y).value, 150.0);
    QCOMPARE(layer.property(AnimationPropertyIndex::Rotation).value, 0.0);
    QCOMPARE(layer.property(AnimationPropertyIndex::Opacity).value, 1.0);
    // A new layer is static: its properties have plain values and no keyframes.
    for (const AnimatedProperty& property : layer.properties)
        QVERIFY(property.keys.empty());
    QVERIFY(layer.visible && !layer.locked && !layer.solo && layer.lockAspect && layer.audioEnabled);
    QCOMPARE(layer.audioVolume, 1.0);
    QCOMPARE(layer.sourceOffsetUs, 0);
    QCOMPARE(layer.anchorX, 0.5);
    QCOMPARE(layer.anchorY, 0.5);
    // Colour, text and font size are the same defaults for each of the four kinds, so even a
    // rectangle carries the text, ready for a change of kind or simply unused.
    QCOMPARE(layer.rgba, 0x00B7FFFFu);
    QCOMPARE(layer.text, std::string("Orvane"));
    QVERIFY(layer.fontFamily.empty());
    QCOMPARE(layer.fontSize, 64.0);
    QCOMPARE(editor->selectedLayerId(), layer.id);
}

void TestAnimationEditorLayers::addBuiltinWithoutCompositionAsksFirst()
{
    ProjectDocument document = documentWith(compositionOf({}));
    document.mutableAnimationAuthoring().compositions.clear();
    auto session = sessionHolding(document);
    auto editor = idleEditorOn(*session);
    const std::size_t steps = session->undoStack().size();
    // The name prompt is answered with Cancel: no composition, so no layer either.
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    editor->addBuiltin(AnimationLayerKind::Text);
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(session->document().animationAuthoring->compositions.empty());
}

void TestAnimationEditorLayers::deleteLayer_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<bool>("bump");

    // "long" ends at 12 s in a 12 s composition, "short" at 6 s, the audio "tune" at 4 s.
    QTest::newRow("the latest end shrinks") << QStringLiteral("long") << 6'000'000LL << true;
    // "long" still ends at 12 s after "short" is gone, so the length holds. In the first row the
    // latest remaining end is that of "short", which gives 6 s.
    QTest::newRow("another keeps the length") << QStringLiteral("short") << 12'000'000LL << true;
    // Removing a sound without altering the length keeps the revision at 1, matching the rule for
    // adding one.
    QTest::newRow("audio without a change") << QStringLiteral("tune") << 12'000'000LL << false;
}

void TestAnimationEditorLayers::deleteLayer()
{
    QFETCH(QString, deleted);
    QFETCH(qint64, duration);
    QFETCH(bool, bump);

    AnimationComposition composition =
        compositionOf({animationLayer("long", AnimationLayerKind::Rectangle, 2'000'000, 10'000'000),
                       animationLayer("short", AnimationLayerKind::Ellipse, 0, 6'000'000),
                       audioLayer("tune", "song", 1'000'000, 3'000'000)},
                      "comp", 12'000'000);
    auto session = sessionHolding(
        documentWith(composition, {mediaAsset("song", AnimationLayerKind::Audio, 1, 1, 5'000'000, true)}));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(deleted);
    // Playback is started so that the test can see it stop. It is checked only where the deletion
    // shortens the composition.
    editor->play();
    editor->deleteLayer();

    QCOMPARE(lastLabel(*session), QStringLiteral("删除图层"));
    QVERIFY(!layerNamed(*session, deleted.toStdString()));
    QCOMPARE(onlyComposition(*session).durationUs, duration);
    QCOMPARE(onlyComposition(*session).revision, bump ? 2u : 1u);
    // No neighbour is selected in place of the deleted layer.
    QVERIFY(editor->selectedLayerId().empty());
    if (duration < 12'000'000)
        QVERIFY(!editor->isPlaying());
}

void TestAnimationEditorLayers::deleteLockedLayerIsRefused()
{
    AnimationLayer locked = boxLayer("only", 0, 0, 10, 10);
    locked.locked = true;
    auto session = sessionHolding(documentWith(compositionOf({locked})));
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    editor->selectLayer(QStringLiteral("only"));
    const std::size_t steps = session->undoStack().size();
    // Deleting a locked layer explains itself with a message, whereas splitting one is ignored
    // silently.
    editor->deleteLayer();
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(message(*editor), QStringLiteral("This layer is locked."));

    // The only layer, once unlocked, goes without changing the length.
    AnimationLayer single = boxLayer("single", 0, 0, 10, 10);
    // The layer ends at 3 s in a 10 s composition. With no layer left there is no latest end to
    // shrink to, so the length must stay at 10 s and not fall to 3 s or zero.
    single.durationUs = 3'000'000;
    auto other = sessionHolding(documentWith(compositionOf({single})));
    auto otherEditor = idleEditorOn(*other);
    otherEditor->selectLayer(QStringLiteral("single"));
    otherEditor->deleteLayer();
    QVERIFY(onlyComposition(*other).layers.empty());
    QCOMPARE(onlyComposition(*other).durationUs, 10'000'000);
}

void TestAnimationEditorLayers::duplicateLayer()
{
    AnimationLayer logo = audioLayer("logo", "song", 0, 2'000'000);
    logo.name = "Logo";
    // The lock protects a layer from deletion, splitting and moving but not from being copied, and
    // the copy is locked too.
    logo.locked = true;
    logo.markers = {marker("m1", 500'000), marker("m2", 900'000)};
    auto session = sessionHolding(documentWith(compositionOf({logo, boxLayer("top", 0, 0, 10, 10)}),
                                               {mediaAsset("song", AnimationLayerKind::Audio, 1, 1, 5'000'000, true)}));
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    editor->selectLayer(QStringLiteral("logo"));
    editor->duplicateLayer();

    QCOMPARE(lastLabel(*session), QStringLiteral("Duplicate layer"));
    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.layers.size(), std::size_t(3));
    // The copy goes to the top of the stack, not next to its source: "logo" is at the bottom, with
    // "top" between the two.
    const AnimationLayer& copy = composition.layers.back();
    QCOMPARE(copy.name, std::string("Logo copy"));
    QVERIFY(copy.id != "logo");
    QCOMPARE(editor->selectedLayerId(), copy.id);
    QVERIFY(copy.locked);
    QCOMPARE(copy.markers.size(), std::size_t(2));
    // Copied markers need ids of their own, different from the originals and from each other;
    // their times are kept as they were.
    QVERIFY(copy.markers[0].id != "m1" && copy.markers[1].id != "m2" && copy.markers[0].id != copy.markers[1].id);
    QCOMPARE(copy.markers[1].timeUs, 900'000);
    // Copying raises the revision even for a sound that leaves the length unchanged, unlike adding
    // or deleting one.
    QCOMPARE(composition.revision, 2u);
}

void TestAnimationEditorLayers::splitLayer_data()
{
    QTest::addColumn<qint64>("cut");
    QTest::addColumn<bool>("accepted");

    // A 5 s clip starting at 2 s.
    QTest::newRow("1000 us in") << 1'000LL << true;
    // The limits are not symmetrical. The first part may be exactly 1,000 us long, but the second
    // must be longer than that: a cut at 4,998,999 leaves 1,001 and passes, one at 4,999,000
    // leaves 1,000 and is refused.
    QTest::newRow("1000 us and 1 before the end") << 4'998'999LL << true;
    QTest::newRow("999 us in") << 999LL << false;
    QTest::newRow("1000 us before the end") << 4'999'000LL << false;
}

void TestAnimationEditorLayers::splitLayer()
{
    QFETCH(qint64, cut);
    QFETCH(bool, accepted);

    AnimationLayer clip = animationLayer("clip", AnimationLayerKind::Video, 2'000'000, 5'000'000);
    clip.assetId = "movie";
    clip.sourceOffsetUs = 1'000'000;
    auto session = sessionHolding(documentWith(compositionOf({clip, boxLayer("top", 0, 0, 10, 10)}),
                                               {mediaAsset("movie", AnimationLayerKind::Video, 64, 64, 8'000'000)}));
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    editor->selectLayer(QStringLiteral("clip"));
    // The split happens at the playhead, which is in composition time, so the clip's 2 s start is
    // added to the cut.
    seekEditor(*editor, 2'000'000 + cut);
    const std::size_t steps = session->undoStack().size();
    editor->splitLayer();

    if (!accepted) {
        QCOMPARE(session->undoStack().size(), steps);
        QCOMPARE(message(*editor), QStringLiteral("The playhead must be inside the clip."));
        QCOMPARE(editor->selectedLayerId(), std::string("clip"));
        return;
    }
    QCOMPARE(lastLabel(*session), QStringLiteral("Split layer"));
    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.layers.size(), std::size_t(3));
    // The first part keeps the original id, so whatever refers to "clip" still finds it. The
    // second is inserted directly above it and below "top", which leaves the stacking order as it
    // was.
    const AnimationLayer& first = composition.layers[0];
    const AnimationLayer& second = composition.layers[1];
    QCOMPARE(first.id, std::string("clip"));
    QCOMPARE(first.durationUs, cut);
    QCOMPARE(first.sourceOffsetUs, 1'000'000);
    QCOMPARE(second.name, std::string("clip 2"));
    // The two parts meet without a gap or overlap. For a cut of 1,000 the second starts at
    // 2,001,000, lasts 4,999,000 and so still ends at 7 s.
    QCOMPARE(second.startUs, 2'000'000 + cut);
    QCOMPARE(second.durationUs, 5'000'000 - cut);
    // The second part shows the media time the first part would have shown there.
    QCOMPARE(second.sourceOffsetUs, 1'000'000 + cut);
    QCOMPARE(composition.layers[2].id, std::string("top"));
    // The selection moves to the second part, so a further edit lands there.
    QCOMPARE(editor->selectedLayerId(), second.id);
    QCOMPARE(composition.revision, 2u);
}

void TestAnimationEditorLayers::splitLayerKeepsKeysInCompositionTime()
{
    AnimationLayer box =
        keyed(boxLayer("box", 0, 0, 10, 10), AnimationPropertyIndex::X,
              {{0, 0, AnimationInterpolation::Linear}, {4'000'000, 400, AnimationInterpolation::Linear}});
    box.startUs = 1'000'000;
    box.durationUs = 5'000'000;
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    seekEditor(*editor, 3'000'000);
    editor->splitLayer();

    const AnimationComposition& composition = onlyComposition(*session);
    QCOMPARE(composition.layers.size(), std::size_t(2));
    // The first part keeps its keys beyond its new end; the second part's keys moved by the cut.
    QCOMPARE(composition.layers[0].property(AnimationPropertyIndex::X).keys.size(), std::size_t(2));
    const auto& keys = composition.layers[1].property(AnimationPropertyIndex::X).keys;
    QCOMPARE(keys.size(), std::size_t(2));
    // Key times count from the layer's start and may be negative. The cut is 3 s - 1 s = 2 s, so
    // keys at 0 and 4 s become -2 s and 2 s. From the new start at 3 s they still fall at 1 s and
    // 5 s, and X carries on at 200 across the cut.
    QCOMPARE(keys[0].timeUs, -2'000'000);
    QCOMPARE(keys[1].timeUs, 2'000'000);
    QCOMPARE(composition.layers[1].sourceOffsetUs, 0); // a built-in layer has no media time
    QCOMPARE(composition.layers[1].name, std::string("box 2"));
}

void TestAnimationEditorLayers::splitLayerWithKeyOutOfRangeAppliesNothing()
{
    // A key at the earliest time the document accepts cannot move earlier.
    AnimationLayer box = keyed(
        boxLayer("box", 0, 0, 10, 10), AnimationPropertyIndex::Opacity,
        {{-3'600'000'000LL, 1, AnimationInterpolation::Linear}, {1'000'000, 0.5, AnimationInterpolation::Linear}});
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    seekEditor(*editor, 2'000'000);
    // A full copy taken beforehand allows the whole animation data to be compared, not just the
    // undo count. The second part's keys would move below the limit, and a half-done split, such
    // as a shortened first part, must not remain.
    const ProjectDocument before = session->document();
    const std::size_t steps = session->undoStack().size();

    editor->splitLayer();

    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(*session->document().animationAuthoring == *before.animationAuthoring);
    QCOMPARE(message(*editor), QStringLiteral("裁剪后的关键帧超出支持的时间范围。"));
    QCOMPARE(editor->selectedLayerId(), std::string("box"));
}

void TestAnimationEditorLayers::splitLockedLayerDoesNothing()
{
    AnimationLayer box = boxLayer("box", 0, 0, 10, 10);
    box.locked = true;
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    seekEditor(*editor, 2'000'000);
    const std::size_t steps = session->undoStack().size();
    editor->splitLayer();
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(message(*editor).isEmpty());
}

void TestAnimationEditorLayers::moveLayerTo_data()
{
    QTest::addColumn<QString>("layer");
    // The index is the layer's final position, with 0 at the bottom. Moving "a" to 2 in a, b, c
    // gives b, c, a; 3 is already out of range for three layers, and an index out of range is
    // ignored, not clamped.
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("order"); // empty: no step

    QTest::newRow("bottom to top") << QStringLiteral("a") << 2 << QStringList{"b", "c", "a"};
    QTest::newRow("top to bottom") << QStringLiteral("c") << 0 << QStringList{"c", "a", "b"};
    QTest::newRow("one up") << QStringLiteral("a") << 1 << QStringList{"b", "a", "c"};
    QTest::newRow("same place") << QStringLiteral("b") << 1 << QStringList{};
    QTest::newRow("before the start") << QStringLiteral("b") << -1 << QStringList{};
    QTest::newRow("past the end") << QStringLiteral("b") << 3 << QStringList{};
    QTest::newRow("missing layer") << QStringLiteral("x") << 0 << QStringList{};
    QTest::newRow("locked layer") << QStringLiteral("locked") << 0 << QStringList{};
}

void TestAnimationEditorLayers::moveLayerTo()
{
    QFETCH(QString, layer);
    QFETCH(int, index);
    QFETCH(QStringList, order);

    AnimationLayer locked = boxLayer("locked", 0, 0, 10, 10);
    locked.locked = true;
    // The locked layer takes the place of "c" in its own row only, so the other rows never move
    // past a locked one.
    const bool withLocked = layer == QStringLiteral("locked");
    std::vector<AnimationLayer> layers{boxLayer("a", 0, 0, 10, 10), boxLayer("b", 0, 0, 10, 10),
                                       withLocked ? locked : boxLayer("c", 0, 0, 10, 10)};
    auto session = sessionHolding(documentWith(compositionOf(layers)));
    auto editor = idleEditorOn(*session);
    const QStringList before = layerIds(*session);
    const std::size_t steps = session->undoStack().size();

    editor->moveLayerTo(layer.toStdString(), index);

    if (order.isEmpty()) {
        QCOMPARE(session->undoStack().size(), steps);
        QCOMPARE(layerIds(*session), before);
        return;
    }
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("图层顺序"));
    QCOMPARE(layerIds(*session), order);
    // Nothing was selected beforehand; the move itself selects the moved layer.
    QCOMPARE(editor->selectedLayerId(), layer.toStdString());
}

void TestAnimationEditorLayers::fitMaterial_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("picture"); // else a text layer
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("lockAspect");

    // A 640 x 640 canvas; the picture is 1920 x 1080, a text layer counts as 420 x 108.
    QTest::newRow("fit picture") << 1 << true << 640.0 << 360.0 << true;
    QTest::newRow("fill picture") << 2 << true << 1920 * (640.0 / 1080) << 640.0 << true;
    QTest::newRow("stretch picture") << 3 << true << 640.0 << 640.0 << false;
    QTest::newRow("fit text") << 1 << false << 640.0 << 108 * (640.0 / 420) << true;
}

void TestAnimationEditorLayers::fitMaterial()
{
    QFETCH(int, mode);
    QFETCH(bool, picture);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(bool, lockAspect);

    AnimationLayer layer = boxLayer("layer", 5, 5, 100, 100);
    if (picture) {
        layer.kind = AnimationLayerKind::Image;
        layer.assetId = "picture";
    } else {
        layer.kind = AnimationLayerKind::Text;
    }
    // The starting values differ from the expected ones, so the checks prove that fitting resets
    // the rotation and writes the lock. The off-centre anchor shows that X and Y are worked out
    // from it: for 640 x 360 they become 320 - 320 = 0 and 320 + 180 = 500.
    layer.property(AnimationPropertyIndex::Rotation).value = 30;
    layer.anchorX = 0;
    layer.anchorY = 1;
    layer.lockAspect = !lockAspect;
    auto session = sessionHolding(documentWith(
        compositionOf({layer}), {mediaAsset("picture", AnimationLayerKind::Image, 1920, 1080, 0)}, 640, 640));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    editor->fitMaterial(mode);

    QCOMPARE(lastLabel(*session), QStringLiteral("素材适配"));
    const AnimationLayer& fitted = *layerNamed(*session, "layer");
    QCOMPARE(fitted.property(AnimationPropertyIndex::Width).value, width);
    QCOMPARE(fitted.property(AnimationPropertyIndex::Height).value, height);
    // Anchored at the box's left and bottom edges, so the box itself is centred.
    QCOMPARE(fitted.property(AnimationPropertyIndex::X).value, 320 - width / 2);
    QCOMPARE(fitted.property(AnimationPropertyIndex::Y).value, 320 + height / 2);
    QCOMPARE(fitted.property(AnimationPropertyIndex::Rotation).value, 0.0);
    QCOMPARE(fitted.lockAspect, lockAspect);

    const std::size_t steps = session->undoStack().size();
    // Mode 0 is no fitting at all and must not leave an empty undo step.
    editor->fitMaterial(0);
    QCOMPARE(session->undoStack().size(), steps);
}

void TestAnimationEditorLayers::refusedSizeLeavesTheProjectAlone_data()
{
    QTest::addColumn<int>("fitMode"); // 0: set the property instead
    QTest::addColumn<int>("property");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("status");

    const double infinite = std::numeric_limits<double>::infinity();
    const QString invalidKey = QStringLiteral("动画关键值无效。");
    QTest::newRow("infinite width") << 0 << 2 << infinite << 100.0 << 50.0 << invalidKey;
    QTest::newRow("height not a number") << 0 << 3 << std::numeric_limits<double>::quiet_NaN() << 100.0 << 50.0
                                         << invalidKey;
    QTest::newRow("infinite opacity") << 0 << 5 << infinite << 100.0 << 50.0 << invalidKey;
    // Filling the 640 x 640 canvas with a 0.01 x 1000 box would make it 64,000,000 high.
    QTest::newRow("fill beyond the largest size")
        << 2 << 0 << 0.0 << 0.01 << 1000.0 << QStringLiteral("动画属性值无效。");
}

// A size the project cannot hold ends on the status line; nothing is edited and no undo step is made.
void TestAnimationEditorLayers::refusedSizeLeavesTheProjectAlone()
{
    QFETCH(int, fitMode);
    QFETCH(int, property);
    QFETCH(double, value);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, status);

    AnimationLayer layer = boxLayer("layer", 5, 5, width, height);
    layer.lockAspect = true;
    auto session = sessionHolding(documentWith(compositionOf({layer}), {}, 640, 640));
    // Shows that the project accepts the starting box, even 0.01 x 1000, so the refusal below
    // comes from the new value and not from the layer as built.
    QVERIFY(layerNamed(*session, "layer"));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    const std::size_t steps = session->undoStack().size();
    // This counts changes to the whole project, so it also catches an edit that bypasses the undo
    // stack.
    const std::uint64_t revision = session->revision();

    if (fitMode > 0)
        editor->fitMaterial(fitMode);
    else
        editor->setMaterialProperty(property, value);

    // The two routes report different texts: a direct property change complains about the key
    // value, fitting about the property value.
    QCOMPARE(message(*editor), status);
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(session->revision(), revision);
    const AnimationLayer& kept = *layerNamed(*session, "layer");
    QCOMPARE(kept.property(AnimationPropertyIndex::Width).value, width);
    QCOMPARE(kept.property(AnimationPropertyIndex::Height).value, height);
    QCOMPARE(kept.property(AnimationPropertyIndex::X).value, 5.0);
    QCOMPARE(kept.property(AnimationPropertyIndex::Opacity).value,
             layer.property(AnimationPropertyIndex::Opacity).value);
    // The refused value must not survive as a keyframe either, where comparing the plain values
    // would miss it.
    QVERIFY(kept.property(AnimationPropertyIndex::Width).keys.empty());
    QVERIFY(kept.lockAspect);
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition it depends on.
ORVANE_TEST_MAIN(TestAnimationEditorLayers)
#include "tst_animationeditorlayers.moc"
