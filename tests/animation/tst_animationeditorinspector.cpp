// The animation editor's layer inspector: what it shows for the selected layer at the playhead, and
// the edits its controls make.
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "i18n/UiLanguage.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Tests the inspector by reading and working its child widgets, which are looked up by object
// name. A test puts layers in a document, opens an editor on a session holding it, and usually
// selects a layer and moves the playhead before it compares what the controls show and whether
// they are enabled. Edit tests set a control and, where it commits on editingFinished, emit that
// signal by hand; the result is read from the stored layer and the undo stack. Layer fields show
// the selected layer, so selection comes before they are read.
const AnimationComposition& onlyComposition(const ProjectSession& session)
{
    return session.document().animationAuthoring->compositions.front();
}

// Returns a reference into the session's document, so tests look the layer up again after an edit
// instead of keeping an earlier result. An unknown id throws, which stops the test at once rather
// than letting it compare against a made-up layer.
const AnimationLayer& layerNamed(const ProjectSession& session, const std::string& id)
{
    for (const AnimationLayer& layer : onlyComposition(session).layers)
        if (layer.id == id)
            return layer;
    throw std::runtime_error("no layer " + id);
}

// Reads the newest undo step, so at least one edit must have been made before the call.
QString lastLabel(const ProjectSession& session)
{
    return session.undoStack().back().label;
}

// Takes both arguments by value and moves them on, so a test can keep using its own layers after
// the call. The given assets replace the whole asset list; without the second argument the list is
// empty.
ProjectDocument documentWith(AnimationComposition composition, std::vector<AnimationAsset> assets = {})
{
    ProjectDocument document = canvasDocument(std::move(composition));
    document.mutableAnimationAuthoring().assets = std::move(assets);
    return document;
}

// QIcon has no comparison by content, so both are rendered at 18 by 18 and compared pixel by
// pixel. That allows a button's icon to be checked against one drawn anew in the test.
bool sameIcon(const QIcon& a, const QIcon& b)
{
    return a.pixmap(18, 18).toImage() == b.pixmap(18, 18).toImage();
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase once at the start and
// init before each test and each data row. A slot whose name ends in _data only fills the table
// for the slot of the same name without it.
class TestAnimationEditorInspector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void keyAtThePlayhead();
    void lockedLayerDisablesEditing();
    void noSelectionClearsThePage();
    void fullCompositionCannotGrow();
    void audioLayerHidesTransform();
    void textFieldsOnlyForText();
    void splitNeedsThePlayheadInside_data();
    void splitNeedsThePlayheadInside();
    void upAndDownAtTheEnds();
    void timeSliderAndReadout_data();
    void timeSliderAndReadout();
    void fitDurationFollowsTheLatestEnd();
    void musicAnalysisNeedsUnlockedSound();

    void nameAndStateEdits();
    void lockAspectKeepsTheRevision();
    void interpolationChangesKeysAtThePlayhead();
    void pivotTrimAndTextEdits();
    void colorDialogKeepsAlpha();
    void audioEditsOnlyUnlocked();
    void opacityDragMakesOneStep();
    void keyActionsAndLayerButtons();
    void advancedToggleShowsPanel();

private:
    template<typename T>
    static T* find(const AnimationEditorWidget& editor, const QString& name)
    {
        return childNamed<T>(&editor, name);
    }
    // Setting a value from code does not emit editingFinished, which Qt sends on Return or loss of
    // focus, so fields that commit on that signal need this call after setValue or setText. A
    // widget that is neither a double spin box nor a line edit is left alone.
    static void finishEditing(QWidget* field)
    {
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(field))
            Q_EMIT spin->editingFinished();
        else if (auto* line = qobject_cast<QLineEdit*>(field))
            Q_EMIT line->editingFinished();
    }

    // Owned here so that the temporary folder outlives each test; by default QTemporaryDir removes
    // it when it is destroyed with the test object.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorInspector::initTestCase()
{
    m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorinspector"));
}

void TestAnimationEditorInspector::init()
{
    // false selects Chinese, which the expected texts below are written in unless a test calls
    // applyLanguage(true). Clearing the settings keeps a value saved by one test from reaching the
    // next.
    setUiLanguage(false);
    QSettings().clear();
}

void TestAnimationEditorInspector::keyAtThePlayhead()
{
    AnimationLayer layer = boxLayer("layer", 10, 20, 30, 40);
    layer.startUs = 2'000'000;
    layer.durationUs = 6'000'000;
    // Key times are local to the layer: 1 s here, on a layer starting at 2 s, lies at 3 s of the
    // composition, which is where the playhead goes.
    layer.property(AnimationPropertyIndex::Opacity).keys = {{1'000'000, 0.5, AnimationInterpolation::Linear}};
    auto session = sessionHolding(documentWith(compositionOf({layer})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    seekEditor(*editor, 3'000'000);

    // Stored opacity is a fraction and is shown in percent, so the key's 0.5 reads 50 in both
    // field and slider. The suffix 5 is Opacity; 4, Rotation, has no key and stays unchecked.
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationProperty5")->value(), 50.0);
    QCOMPARE(find<QSlider>(*editor, "AnimationOpacitySlider")->value(), 50);
    QVERIFY(find<QToolButton>(*editor, "AnimationToggleKey5")->isChecked());
    QVERIFY(!find<QToolButton>(*editor, "AnimationToggleKey4")->isChecked());
    QVERIFY(sameIcon(find<QToolButton>(*editor, "AnimationKeyDiamond5")->icon(), drawKeyIcon(false, true)));
    QVERIFY(find<QAction>(*editor, "AnimationDeleteKey5")->isEnabled());
    QVERIFY(!find<QAction>(*editor, "AnimationDeleteKey4")->isEnabled());
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationProperty2")->value(), 30.0);
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationInPoint")->value(), 2.0);
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationOutPoint")->value(), 8.0);
    // The status label is reached through the menu button's parent. It is the first label found
    // there, so adding another one to that container could make this pick the wrong one.
    auto* keyStatus = find<QToolButton>(*editor, "AnimationKeyframeMenu")->parentWidget()->findChild<QLabel*>();
    QCOMPARE(keyStatus->text(), QStringLiteral("1 个关键帧"));

    // At 3.2 s the local time is 1.2 s, off the key at 1 s, so the diamond changes its look and
    // there is no key to delete.
    seekEditor(*editor, 3'200'000);
    QVERIFY(sameIcon(find<QToolButton>(*editor, "AnimationKeyDiamond5")->icon(), drawKeyIcon(false, false)));
    QVERIFY(!find<QAction>(*editor, "AnimationDeleteKey5")->isEnabled());

    editor->applyLanguage(true);
    QCOMPARE(keyStatus->text(), QStringLiteral("1 keys"));
    QCOMPARE(find<QToolButton>(*editor, "AnimationKeyDiamond0")->toolTip(),
             QStringLiteral("Add / update keyframe at the current time"));
}

void TestAnimationEditorInspector::lockedLayerDisablesEditing()
{
    AnimationLayer layer = boxLayer("layer", 10, 20, 30, 40);
    layer.locked = true;
    // With a layer beneath it, the locked one could otherwise move down, so a disabled down button
    // is the lock's doing. It is the topmost layer, so up would be disabled in any case.
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("below", 0, 0, 5, 5), layer})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    seekEditor(*editor, 2'000'000);

    // The suffixes 0 to 5 are the animated properties, and each has its own field, toggle, diamond
    // and add action to check.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(!find<QDoubleSpinBox>(*editor, QStringLiteral("AnimationProperty%1").arg(i))->isEnabled());
        QVERIFY(!find<QToolButton>(*editor, QStringLiteral("AnimationToggleKey%1").arg(i))->isEnabled());
        QVERIFY(!find<QToolButton>(*editor, QStringLiteral("AnimationKeyDiamond%1").arg(i))->isEnabled());
        QVERIFY(!find<QAction>(*editor, QStringLiteral("AnimationAddKey%1").arg(i))->isEnabled());
    }
    for (const char* name :
         {"AnimationInPoint", "AnimationOutPoint", "AnimationSourceOffset", "AnimationPivotX", "AnimationPivotY"})
        QVERIFY2(!find<QWidget>(*editor, QString::fromLatin1(name))->isEnabled(), name);
    for (const char* name :
         {"AnimationFitMode", "AnimationLockAspect", "AnimationOpacitySlider", "AnimationKeyframeMenu",
          "AnimationSplitLayer", "AnimationDeleteLayer", "AnimationMoveLayerUp", "AnimationMoveLayerDown"})
        QVERIFY2(!find<QWidget>(*editor, QString::fromLatin1(name))->isEnabled(), name);
    // A locked layer can still be renamed and copied.
    QVERIFY(find<QWidget>(*editor, "AnimationLayerName")->isEnabled());
    QVERIFY(find<QWidget>(*editor, "AnimationDuplicateLayer")->isEnabled());
    QVERIFY(find<QCheckBox>(*editor, "AnimationLayerLocked")->isChecked());
}

void TestAnimationEditorInspector::noSelectionClearsThePage()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("layer", 10, 20, 30, 40)})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    QCOMPARE(find<QLineEdit>(*editor, "AnimationLayerName")->text(), QStringLiteral("layer"));
    editor->selectLayer(QString());

    QVERIFY(find<QLineEdit>(*editor, "AnimationLayerName")->text().isEmpty());
    QVERIFY(!find<QLineEdit>(*editor, "AnimationLayerName")->isEnabled());
    QVERIFY(!find<QSlider>(*editor, "AnimationOpacitySlider")->isEnabled());
    QVERIFY(!find<QWidget>(*editor, "AnimationPivotX")->isEnabled());
    QVERIFY(!find<QWidget>(*editor, "AnimationDuplicateLayer")->isEnabled());
    auto* keyStatus = find<QToolButton>(*editor, "AnimationKeyframeMenu")->parentWidget()->findChild<QLabel*>();
    QVERIFY(keyStatus->text().isEmpty());
    QVERIFY(!find<QWidget>(*editor, "AnimationPivotRow")->isHidden());
}

void TestAnimationEditorInspector::fullCompositionCannotGrow()
{
    std::vector<AnimationLayer> layers;
    // With 256 layers no further one can be added: duplicate and split each add one and are
    // disabled, while delete stays available since it makes room.
    for (int i = 0; i < 256; ++i)
        layers.push_back(boxLayer("layer" + std::to_string(i), 0, 0, 10, 10));
    auto session = sessionHolding(documentWith(compositionOf(layers)));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer7"));
    seekEditor(*editor, 2'000'000);
    QVERIFY(!find<QWidget>(*editor, "AnimationDuplicateLayer")->isEnabled());
    QVERIFY(!find<QWidget>(*editor, "AnimationSplitLayer")->isEnabled());
    QVERIFY(find<QWidget>(*editor, "AnimationDeleteLayer")->isEnabled());
    QCOMPARE(onlyComposition(*session).layers.size(), std::size_t(256));
}

void TestAnimationEditorInspector::audioLayerHidesTransform()
{
    const AnimationAsset song = mediaAsset("song", AnimationLayerKind::Audio, 1, 1, 5'000'000, true);
    const AnimationAsset silent = mediaAsset("silent", AnimationLayerKind::Video, 64, 64, 5'000'000, false);
    AnimationLayer video = animationLayer("video", AnimationLayerKind::Video, 0, 5'000'000);
    video.assetId = "silent";
    AnimationLayer tune = audioLayer("tune", "song", 0, 5'000'000);
    tune.audioVolume = 0.4;
    auto session = sessionHolding(documentWith(compositionOf({video, tune}), {song, silent}));
    auto editor = idleEditorOn(*session);
    auto* transform = find<QWidget>(*editor, "AnimationProperty0")->parentWidget();
    auto* volume = find<QDoubleSpinBox>(*editor, "AnimationAudioVolume");

    editor->selectLayer(QStringLiteral("tune"));
    QVERIFY(find<QWidget>(*editor, "AnimationPivotRow")->isHidden());
    // isVisibleTo asks whether the widget would show if the editor were shown, so it also sees a
    // hidden container in between. isHidden tells only whether the widget itself is hidden, and
    // isVisible would be false throughout while the window is closed.
    QVERIFY(!transform->isVisibleTo(editor.get()));
    QVERIFY(!volume->isHidden());
    QVERIFY(volume->isEnabled());
    QCOMPARE(volume->value(), 40.0);
    QCOMPARE(volume->toolTip(), QStringLiteral("声音音量"));
    QVERIFY(find<QCheckBox>(*editor, "AnimationAudioEnabled")->isChecked());

    // A video without sound shows its transform and no audio controls.
    editor->selectLayer(QStringLiteral("video"));
    QVERIFY(!find<QWidget>(*editor, "AnimationPivotRow")->isHidden());
    QVERIFY(volume->isHidden());
    QVERIFY(!volume->isEnabled());
    QVERIFY(find<QWidget>(*editor, "AnimationAudioEnabled")->isHidden());
}

void TestAnimationEditorInspector::textFieldsOnlyForText()
{
    AnimationLayer text = boxLayer("text", 0, 0, 10, 10);
    text.kind = AnimationLayerKind::Text;
    text.text = "Hello";
    text.fontFamily = "Sans";
    text.fontSize = 30;
    AnimationLayer video = animationLayer("video", AnimationLayerKind::Video, 0, 5'000'000);
    video.assetId = "clip";
    auto session = sessionHolding(
        documentWith(compositionOf({text, video}), {mediaAsset("clip", AnimationLayerKind::Video, 64, 64, 5'000'000)}));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("text"));
    QVERIFY(!find<QWidget>(*editor, "AnimationLayerText")->isHidden());
    QCOMPARE(find<QLineEdit>(*editor, "AnimationLayerText")->text(), QStringLiteral("Hello"));
    QCOMPARE(find<QLineEdit>(*editor, "AnimationFontFamily")->text(), QStringLiteral("Sans"));
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationFontSize")->value(), 30.0);
    editor->selectLayer(QStringLiteral("video"));
    for (const char* name : {"AnimationLayerText", "AnimationFontFamily", "AnimationFontSize"})
        QVERIFY2(find<QWidget>(*editor, QString::fromLatin1(name))->isHidden(), name);
}

void TestAnimationEditorInspector::splitNeedsThePlayheadInside_data()
{
    // The column types must match the values streamed into the rows, which is why the times carry
    // LL: a plain int would not fit a qint64 column.
    QTest::addColumn<qint64>("playhead");
    QTest::addColumn<bool>("enabled");
    // The layer runs from 2 s for 5 s.
    QTest::newRow("999 us in") << 2'000'999LL << false;
    // The allowed span runs from start + 1000 us up to, but not including, end - 1000 us. With the
    // end at 7 s, 2'001'000 is the first accepted time and 6'998'999 the last; 6'999'000 is
    // already out.
    QTest::newRow("1000 us in") << 2'001'000LL << true;
    QTest::newRow("1001 us before the end") << 6'998'999LL << true;
    QTest::newRow("1000 us before the end") << 6'999'000LL << false;
}

void TestAnimationEditorInspector::splitNeedsThePlayheadInside()
{
    QFETCH(qint64, playhead);
    QFETCH(bool, enabled);
    AnimationLayer layer = boxLayer("layer", 0, 0, 10, 10);
    layer.startUs = 2'000'000;
    layer.durationUs = 5'000'000;
    auto session = sessionHolding(documentWith(compositionOf({layer})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    seekEditor(*editor, playhead);
    QCOMPARE(find<QWidget>(*editor, "AnimationSplitLayer")->isEnabled(), enabled);
}

void TestAnimationEditorInspector::upAndDownAtTheEnds()
{
    auto session = sessionHolding(documentWith(compositionOf(
        {boxLayer("first", 0, 0, 10, 10), boxLayer("middle", 0, 0, 10, 10), boxLayer("last", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    auto* up = find<QToolButton>(*editor, "AnimationMoveLayerUp");
    auto* down = find<QToolButton>(*editor, "AnimationMoveLayerDown");
    // The vector runs from bottom to top: index 0 can only go up and the last can only go down.
    editor->selectLayer(QStringLiteral("first"));
    QVERIFY(up->isEnabled() && !down->isEnabled());
    editor->selectLayer(QStringLiteral("middle"));
    QVERIFY(up->isEnabled() && down->isEnabled());
    editor->selectLayer(QStringLiteral("last"));
    QVERIFY(!up->isEnabled() && down->isEnabled());
}

void TestAnimationEditorInspector::timeSliderAndReadout_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("fps");
    QTest::addColumn<qint64>("playhead");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("pageStep");
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("readout");

    // The slider counts frames from 0, so 10 s at 25 fps gives 250 frames and a maximum of 249; a
    // page step is one second, 25 frames. The playhead at 3.98 s is frame 99.5, rounded to 100.
    QTest::newRow("10 s at 25 fps") << 10'000'000LL << 25 << 3'980'000LL << 249 << 25 << 100 << true
                                    << QStringLiteral("3.98 秒");
    // 0.02 s times 25 is exactly half a frame and goes up to 1, not down to 0.
    QTest::newRow("half a frame rounds up")
        << 10'000'000LL << 25 << 20'000LL << 249 << 25 << 1 << true << QStringLiteral("0.02 秒");
    // 9'999'999 us would round to frame 250, one past the end, so the value is held at 249. The
    // readout is not tied to that frame and rounds 9.999999 to 10.00.
    QTest::newRow("last frame caps") << 10'000'000LL << 25 << 9'999'999LL << 249 << 25 << 249 << true
                                     << QStringLiteral("10.00 秒");
    // 1000 us is shorter than a frame at 25 fps, yet the maximum stays at 0 instead of going below
    // it. With nowhere to move to, the slider is disabled.
    QTest::newRow("one frame") << 1'000LL << 25 << 0LL << 0 << 25 << 0 << false << QStringLiteral("0.00 秒");
    QTest::newRow("1 fps") << 5'000'000LL << 1 << 2'600'000LL << 4 << 1 << 3 << true << QStringLiteral("2.60 秒");
}

void TestAnimationEditorInspector::timeSliderAndReadout()
{
    QFETCH(qint64, duration);
    QFETCH(int, fps);
    QFETCH(qint64, playhead);
    QFETCH(int, maximum);
    QFETCH(int, pageStep);
    QFETCH(int, frame);
    QFETCH(bool, enabled);
    QFETCH(QString, readout);

    AnimationComposition composition = compositionOf({}, "comp", duration);
    composition.fps = fps;
    auto session = sessionHolding(documentWith(composition));
    auto editor = idleEditorOn(*session);
    seekEditor(*editor, playhead);
    auto* slider = find<QSlider>(*editor, "AnimationTimeSlider");
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->pageStep(), pageStep);
    QCOMPARE(slider->value(), frame);
    QCOMPARE(slider->isEnabled(), enabled);
    QCOMPARE(find<QLabel>(*editor, "AnimationTimeReadout")->text(), readout);
    QCOMPARE(editor->currentTimeUs(), playhead); // filling the slider moves nothing
}

void TestAnimationEditorInspector::fitDurationFollowsTheLatestEnd()
{
    AnimationLayer layer = boxLayer("layer", 0, 0, 10, 10);
    layer.durationUs = 10'000'000;
    auto session = sessionHolding(documentWith(compositionOf({layer})));
    auto editor = idleEditorOn(*session);
    auto* fit = find<QToolButton>(*editor, "AnimationFitDuration");
    // Fit is offered when the latest layer end differs from the composition's length. There is
    // nothing to fit while the layer ends at 10 s; trimming it to 4 s moves the end and enables
    // the button, which also shows that the trim leaves the composition's length as it was.
    QVERIFY(!fit->isEnabled());
    QCOMPARE(fit->toolTip(), QStringLiteral("匹配全部图层的最晚结束时间"));
    editor->selectLayer(QStringLiteral("layer"));
    auto* out = find<QDoubleSpinBox>(*editor, "AnimationOutPoint");
    out->setValue(4);
    finishEditing(out);
    QCOMPARE(layerNamed(*session, "layer").durationUs, 4'000'000);
    QVERIFY(fit->isEnabled());

    // Without layers there is no latest end to fit to, so the button is disabled here too.
    auto empty = sessionHolding(documentWith(compositionOf({})));
    auto emptyEditor = idleEditorOn(*empty);
    QVERIFY(!find<QToolButton>(*emptyEditor, "AnimationFitDuration")->isEnabled());
}

void TestAnimationEditorInspector::musicAnalysisNeedsUnlockedSound()
{
    // Both sound layers use the same asset, so the lock alone explains the different result; the
    // box is unlocked but has no sound.
    AnimationLayer tune = audioLayer("tune", "song", 0, 5'000'000);
    AnimationLayer locked = audioLayer("locked", "song", 0, 5'000'000);
    locked.locked = true;
    auto session = sessionHolding(documentWith(compositionOf({tune, locked, boxLayer("box", 0, 0, 10, 10)}),
                                               {mediaAsset("song", AnimationLayerKind::Audio, 1, 1, 5'000'000, true)}));
    auto editor = idleEditorOn(*session);
    auto* analyze = find<QToolButton>(*editor, "AnimationAnalyzeMusic");
    editor->selectLayer(QStringLiteral("tune"));
    QVERIFY(analyze->isEnabled());
    editor->selectLayer(QStringLiteral("locked"));
    QVERIFY(!analyze->isEnabled());
    editor->selectLayer(QStringLiteral("box"));
    QVERIFY(!analyze->isEnabled());
}

void TestAnimationEditorInspector::nameAndStateEdits()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("layer", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    editor->applyLanguage(true);
    editor->selectLayer(QStringLiteral("layer"));
    auto* name = find<QLineEdit>(*editor, "AnimationLayerName");
    name->setText(QStringLiteral("  Logo  "));
    finishEditing(name);
    QCOMPARE(layerNamed(*session, "layer").name, std::string("Logo"));
    QCOMPARE(lastLabel(*session), QStringLiteral("Layer name"));

    find<QCheckBox>(*editor, "AnimationLayerSolo")->click();
    QCOMPARE(lastLabel(*session), QStringLiteral("Layer state"));
    QVERIFY(layerNamed(*session, "layer").solo);
    find<QCheckBox>(*editor, "AnimationLayerLocked")->click();
    QVERIFY(layerNamed(*session, "layer").locked);
    // Visibility stays switchable on a locked layer.
    find<QCheckBox>(*editor, "AnimationLayerVisible")->click();
    QVERIFY(!layerNamed(*session, "layer").visible);
}

void TestAnimationEditorInspector::lockAspectKeepsTheRevision()
{
    AnimationLayer layer = boxLayer("layer", 0, 0, 10, 10);
    layer.lockAspect = false;
    auto session = sessionHolding(documentWith(compositionOf({layer})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    const std::size_t steps = session->undoStack().size();
    find<QCheckBox>(*editor, "AnimationLockAspect")->click();
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("锁定比例"));
    QVERIFY(layerNamed(*session, "layer").lockAspect);
    // Locking the aspect is an undo step of its own, yet the composition's revision stays at 1: an
    // undo step does not always bring a new revision.
    QCOMPARE(onlyComposition(*session).revision, 1u);
}

void TestAnimationEditorInspector::interpolationChangesKeysAtThePlayhead()
{
    AnimationLayer layer = boxLayer("layer", 0, 0, 10, 10);
    layer.startUs = 1'000'000;
    layer.durationUs = 8'000'000;
    // Layer time at the playhead is 3 - 1 = 2 s, so the first X key at 0 must keep Linear while
    // the second X key and the Rotation key change: the choice reaches both properties with a key
    // there.
    layer.property(AnimationPropertyIndex::X).keys = {{0, 0, AnimationInterpolation::Linear},
                                                      {2'000'000, 5, AnimationInterpolation::Linear}};
    layer.property(AnimationPropertyIndex::Rotation).keys = {{2'000'000, 9, AnimationInterpolation::Linear}};
    auto session = sessionHolding(documentWith(compositionOf({layer})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    seekEditor(*editor, 3'000'000);
    auto* interpolation = find<QComboBox>(*editor, "AnimationInterpolation");
    interpolation->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the test
    // emits it. Row 2 is Hold.
    Q_EMIT interpolation->activated(2);

    QCOMPARE(lastLabel(*session), QStringLiteral("关键帧插值"));
    const AnimationLayer& edited = layerNamed(*session, "layer");
    QCOMPARE(edited.property(AnimationPropertyIndex::X).keys[0].interpolation, AnimationInterpolation::Linear);
    QCOMPARE(edited.property(AnimationPropertyIndex::X).keys[1].interpolation, AnimationInterpolation::Hold);
    QCOMPARE(edited.property(AnimationPropertyIndex::Rotation).keys[0].interpolation, AnimationInterpolation::Hold);
    // The inspector keeps the chosen row; refilling never resets it.
    editor->refresh();
    QCOMPARE(interpolation->currentIndex(), 2);
}

void TestAnimationEditorInspector::pivotTrimAndTextEdits()
{
    AnimationLayer text = boxLayer("text", 0, 0, 10, 10);
    text.kind = AnimationLayerKind::Text;
    auto session = sessionHolding(documentWith(compositionOf({text})));
    auto editor = idleEditorOn(*session);
    editor->applyLanguage(true);
    editor->selectLayer(QStringLiteral("text"));

    // X is set without finishing the edit; finishing Y commits both, since the two fields are
    // stored together. Percentages become fractions, 25 to 0.25 and 80 to 0.8.
    find<QDoubleSpinBox>(*editor, "AnimationPivotX")->setValue(25);
    find<QDoubleSpinBox>(*editor, "AnimationPivotY")->setValue(80);
    finishEditing(find<QDoubleSpinBox>(*editor, "AnimationPivotY"));
    QCOMPARE(lastLabel(*session), QStringLiteral("Layer pivot"));
    QCOMPARE(layerNamed(*session, "text").anchorX, 0.25);
    QCOMPARE(layerNamed(*session, "text").anchorY, 0.8);

    // In and Out also commit together. Duration is derived from the pair: 4.25 - 1.5 = 2.75 s.
    find<QDoubleSpinBox>(*editor, "AnimationInPoint")->setValue(1.5);
    find<QDoubleSpinBox>(*editor, "AnimationOutPoint")->setValue(4.25);
    finishEditing(find<QDoubleSpinBox>(*editor, "AnimationOutPoint"));
    QCOMPARE(lastLabel(*session), QStringLiteral("Trim layer"));
    QCOMPARE(layerNamed(*session, "text").startUs, 1'500'000);
    QCOMPARE(layerNamed(*session, "text").durationUs, 2'750'000);

    find<QLineEdit>(*editor, "AnimationLayerText")->setText(QStringLiteral("你好"));
    find<QLineEdit>(*editor, "AnimationFontFamily")->setText(QStringLiteral("Serif"));
    find<QDoubleSpinBox>(*editor, "AnimationFontSize")->setValue(12);
    finishEditing(find<QLineEdit>(*editor, "AnimationFontFamily"));
    QCOMPARE(lastLabel(*session), QStringLiteral("Text properties"));
    QCOMPARE(layerNamed(*session, "text").text, std::string("你好"));
    QCOMPARE(layerNamed(*session, "text").fontFamily, std::string("Serif"));
    QCOMPARE(layerNamed(*session, "text").fontSize, 12.0);

    // Out before In is refused by the document; the fields show the stored times again.
    find<QDoubleSpinBox>(*editor, "AnimationOutPoint")->setValue(1.0);
    // Counted after setValue and before the edit is finished, so the comparison covers the commit
    // alone. Out at 1 s would lie before In at 1.5 s.
    const std::size_t steps = session->undoStack().size();
    finishEditing(find<QDoubleSpinBox>(*editor, "AnimationOutPoint"));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(!find<QLabel>(*editor, "AnimationMessage")->text().isEmpty());
}

void TestAnimationEditorInspector::colorDialogKeepsAlpha()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("layer", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    QColor shown;
    // The driver has to be in place before the click, since the modal dialog is worked while
    // click() is still running. The starting color is copied out to shown and checked once the
    // dialog has closed.
    ModalDialogDriver driver([&shown](QDialog* dialog) {
        auto* colors = qobject_cast<QColorDialog*>(dialog);
        QVERIFY(colors);
        QVERIFY(colors->testOption(QColorDialog::ShowAlphaChannel));
        shown = colors->currentColor();
        colors->setCurrentColor(QColor(0x12, 0x34, 0x56, 0x78));
        colors->accept();
    });
    find<QToolButton>(*editor, "AnimationLayerColor")->click();
    QCOMPARE(driver.handled, 1);
    QCOMPARE(shown, QColor(0x00, 0xB7, 0xFF, 0xFF));
    QCOMPARE(lastLabel(*session), QStringLiteral("图层颜色"));
    // Packed with red in the highest byte and alpha in the lowest, so the four hex values appear
    // in the order given to QColor, and alpha 0x78 is not forced to opaque.
    QCOMPARE(layerNamed(*session, "layer").rgba, 0x12345678u);
}

void TestAnimationEditorInspector::audioEditsOnlyUnlocked()
{
    const AnimationAsset song = mediaAsset("song", AnimationLayerKind::Audio, 1, 1, 5'000'000, true);
    AnimationLayer locked = audioLayer("locked", "song", 0, 5'000'000);
    locked.locked = true;
    auto session =
        sessionHolding(documentWith(compositionOf({audioLayer("tune", "song", 0, 5'000'000), locked}), {song}));
    auto editor = idleEditorOn(*session);
    auto* volume = find<QDoubleSpinBox>(*editor, "AnimationAudioVolume");
    auto* enabled = find<QCheckBox>(*editor, "AnimationAudioEnabled");

    editor->selectLayer(QStringLiteral("tune"));
    volume->setValue(25);
    finishEditing(volume);
    QCOMPARE(lastLabel(*session), QStringLiteral("声音属性"));
    QCOMPARE(layerNamed(*session, "tune").audioVolume, 0.25);
    enabled->click();
    QVERIFY(!layerNamed(*session, "tune").audioEnabled);

    editor->selectLayer(QStringLiteral("locked"));
    QVERIFY(!volume->isEnabled());
    const std::size_t steps = session->undoStack().size();
    // Emitting the signal by hand does not depend on the field being enabled, so this checks that
    // even a finished edit adds no undo step to a locked layer.
    finishEditing(volume);
    QCOMPARE(session->undoStack().size(), steps);
}

void TestAnimationEditorInspector::opacityDragMakesOneStep()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("layer", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("layer"));
    auto* slider = find<QSlider>(*editor, "AnimationOpacitySlider");
    auto* field = find<QDoubleSpinBox>(*editor, "AnimationProperty5");
    const std::size_t steps = session->undoStack().size();

    // While the slider is held, each value shows in the field but nothing is stored: after 70 and
    // 40 the stack is unchanged. Release stores the last one, 40, as 0.4, in a single step.
    slider->setSliderDown(true);
    slider->setValue(70);
    slider->setValue(40);
    QCOMPARE(field->value(), 40.0);
    QCOMPARE(session->undoStack().size(), steps);
    slider->setSliderDown(false); // the release
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("素材属性"));
    QCOMPARE(layerNamed(*session, "layer").property(AnimationPropertyIndex::Opacity).value, 0.4);

    // A click on the track commits at once.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(session->undoStack().size(), steps + 2);
    QCOMPARE(layerNamed(*session, "layer").property(AnimationPropertyIndex::Opacity).value,
             (40 + slider->pageStep()) / 100.0);
}

// One run through the buttons on shared state: each block starts from what the previous one left,
// with the playhead put at 1 s beforehand.
void TestAnimationEditorInspector::keyActionsAndLayerButtons()
{
    auto session =
        sessionHolding(documentWith(compositionOf({boxLayer("a", 0, 0, 10, 10), boxLayer("b", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    seekEditor(*editor, 1'000'000);

    find<QAction>(*editor, "AnimationAddKey1")->trigger();
    QCOMPARE(layerNamed(*session, "a").property(AnimationPropertyIndex::Y).keys.size(), std::size_t(1));
    QVERIFY(find<QAction>(*editor, "AnimationDeleteKey1")->isEnabled());
    find<QAction>(*editor, "AnimationDeleteKey1")->trigger();
    QVERIFY(layerNamed(*session, "a").property(AnimationPropertyIndex::Y).keys.empty());
    find<QToolButton>(*editor, "AnimationKeyDiamond2")->click();
    QCOMPARE(layerNamed(*session, "a").property(AnimationPropertyIndex::Width).keys.size(), std::size_t(1));
    find<QToolButton>(*editor, "AnimationToggleKey3")->click();
    QCOMPARE(layerNamed(*session, "a").property(AnimationPropertyIndex::Height).keys.size(), std::size_t(1));
    auto* rotation = find<QDoubleSpinBox>(*editor, "AnimationProperty4");
    // Unlike the pivot and trim fields, this property field commits on the value change itself, so
    // finishEditing is not needed. Rotation has no key, so the plain value changes.
    rotation->setValue(15);
    QCOMPARE(layerNamed(*session, "a").property(AnimationPropertyIndex::Rotation).value, 15.0);

    // Up means toward the back of the vector: a goes from index 0 to 1, and down brings it back.
    find<QToolButton>(*editor, "AnimationMoveLayerUp")->click();
    QCOMPARE(onlyComposition(*session).layers.back().id, std::string("a"));
    find<QToolButton>(*editor, "AnimationMoveLayerDown")->click();
    QCOMPARE(onlyComposition(*session).layers.front().id, std::string("a"));

    auto* fitMode = find<QComboBox>(*editor, "AnimationFitMode");
    Q_EMIT fitMode->activated(3);
    QCOMPARE(lastLabel(*session), QStringLiteral("素材适配"));
    // Width got a key from the diamond above, so its value at the playhead is read through
    // valueAt, not from the plain value.
    QCOMPARE(layerNamed(*session, "a").property(AnimationPropertyIndex::Width).valueAt(1'000'000), 400.0);

    find<QToolButton>(*editor, "AnimationDuplicateLayer")->click();
    QCOMPARE(onlyComposition(*session).layers.size(), std::size_t(3));
    // The count goes 2, 3, 2, 3 through duplicate, delete and split. Layer a is selected again
    // before the split, so the test does not depend on what the editor selects after a deletion.
    find<QToolButton>(*editor, "AnimationDeleteLayer")->click();
    QCOMPARE(onlyComposition(*session).layers.size(), std::size_t(2));
    editor->selectLayer(QStringLiteral("a"));
    find<QToolButton>(*editor, "AnimationSplitLayer")->click();
    QCOMPARE(lastLabel(*session), QStringLiteral("分割图层"));
    QCOMPARE(onlyComposition(*session).layers.size(), std::size_t(3));
}

void TestAnimationEditorInspector::advancedToggleShowsPanel()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("a", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    auto* panel = find<QWidget>(*editor, "AnimationAdvancedProperties");
    auto* toggle = find<QToolButton>(*editor, "AnimationAdvancedToggle");
    // The panel starts closed and is toggled twice, so both directions and both chevrons are
    // checked: down while open, right while closed.
    QVERIFY(panel->isHidden());
    toggle->click();
    QVERIFY(!panel->isHidden());
    QVERIFY(sameIcon(toggle->icon(), drawActionIcon(EditorActionIcon::ChevronDown)));
    toggle->click();
    QVERIFY(panel->isHidden());
    QVERIFY(sameIcon(toggle->icon(), drawActionIcon(EditorActionIcon::ChevronRight)));
}

ORVANE_TEST_MAIN(TestAnimationEditorInspector)
#include "tst_animationeditorinspector.moc"
