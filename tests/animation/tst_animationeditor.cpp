// The animation editor: construction, child signals, the lamp-reference overlay, the transport and
// timeline area, the authoring panel and media collection.
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/AssetList.h"
#include "i18n/UiLanguage.h"
#include "media/AnimationPreviewController.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A session holding one 320 x 240 composition "comp" (10 s at 25 fps) with two rectangle layers.
std::unique_ptr<ProjectSession> sessionWith(AnimationComposition composition)
{
    // The composition is moved into a 320 x 240 document. sessionHolding stores it as one edit, so
    // the undo stack is not empty when a test starts; tests compare against a count taken
    // beforehand.
    return sessionHolding(canvasDocument(std::move(composition), 320, 240));
}

AnimationComposition twoLayers()
{
    // Layer "a" is the first in the list, which several tests rely on when they read
    // layers.front() or layers[0]. The first two numbers are the centre position, so "b" has X
    // 100.
    return compositionOf({boxLayer("a", 10, 10, 50, 40), boxLayer("b", 100, 80, 60, 50)});
}

template<typename T>
T* find(const QWidget& editor, const char* name)
{
    // The object name is part of the contract between the editor and these tests. Callers use the
    // result without a null check, so a renamed widget breaks them.
    return childNamed<T>(&editor, QString::fromLatin1(name));
}

} // namespace

// Drives the whole editor through its child widgets, found by object name or by type, and checks
// the effect on the session's document, undo stack, settings and labels. The recording state is
// faked through a plain integer.
class TestAnimationEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void objectNamesAreUnique();
    void initialState();
    void frameReadyWhileRecordingIsIgnored();
    void unknownRowHeightAddsComboItem();
    void recordingDisablesEditing();
    void compositionListSelects();
    void storedTrackHeight();

    void referenceRestore_data();
    void referenceRestore();
    void uncheckingReferenceStoresZero();
    void checkingOnHiddenModeSwitchesToOutlines();
    void recordingPanelStaysWhileSaving();
    void exportWithoutCompositionRereadsSampleRate();
    void toolbarMessages();

    void frameSteps_data();
    void frameSteps();
    void lastFrame_data();
    void lastFrame();
    void renameBlankOrSameMakesNoUndoStep();
    void renameEdits();
    void timeSliderResumesAfterDrag();
    void zoomLimits();
    void durationEditAdvancesRevision();

    void fillingMakesNoUndoEntry();
    void trimRounding();
    void lockedLayerIgnoresAudioAndSlider();
    void tabsFollowStack();
    void languageSwitchRoundTrip();
    void markerSelectionFillsEditor();
    void opacityDragPreviewsWithoutEdit();
    void cancelledColorDialogChangesNothing();

    void collectWithEmptyLibraryAsksNothing();
    void collectSucceedsAsOneUndoStep();
    void collectKeepsPathsAfterConcurrentEdit();
    void collectCancelledKeepsPaths();

private:
    std::unique_ptr<AnimationEditorWidget> editorOn(ProjectSession& session)
    {
        // The session is borrowed by address and must outlive the editor. Tests declare the
        // session first, so it is destroyed last. The other four constructor arguments are left
        // null.
        auto editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, nullptr, nullptr);
        // The editor asks this lambda for the recording state, so a test changes the state by
        // assigning m_recordingState. No recording has to run.
        editor->setRecordingStateSource([this] { return m_recordingState; });
        return editor;
    }
    std::unique_ptr<ProjectSession> sessionWithAsset(QTemporaryDir& folder);

    // The tests use three values: 0 when nothing is recorded, 2 while recording, when playback and
    // preview frames are refused, and 3 while saving, when the panel cannot be closed.
    int m_recordingState = 0;
    // A member and not a local, so the settings folder exists as long as the test object does.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditor::initTestCase()
{
    // Settings are redirected to a temporary folder before the first test. The clear in init would
    // otherwise wipe the settings of whoever runs the tests.
    m_settingsFolder = std::make_unique<QTemporaryDir>();
    useTestSettings(m_settingsFolder->path(), QStringLiteral("tst_animationeditor"));
}

void TestAnimationEditor::init()
{
    // Runs before each test. The language is global and false selects Chinese, which most expected
    // texts and the tooltip and button searches depend on. Settings are cleared because the editor
    // writes its view options there, and the next editor would read them back.
    setUiLanguage(false);
    QSettings().clear();
    m_recordingState = 0;
}

void TestAnimationEditor::objectNamesAreUnique()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    const char* names[] = {"AnimationEditor",
                           "AnimationToolbar",
                           "AnimationImportMedia",
                           "AnimationCloudVideo",
                           "AnimationAddText",
                           "AnimationShapeMenu",
                           "AnimationAddRectangle",
                           "AnimationAddEllipse",
                           "AnimationAddSolid",
                           "AnimationFitCanvas",
                           "AnimationClearPreviewCache",
                           "AnimationCreatePaletteVideo",
                           "AnimationScreenRecording",
                           "AnimationExportVideo",
                           "AnimationLampReferenceEnabled",
                           "AnimationLampReference",
                           "AnimationCompositionChoice",
                           "AnimationPlayPause",
                           "AnimationLastFrame",
                           "AnimationPlayhead",
                           "AnimationDuration",
                           "AnimationFitDuration",
                           "AnimationMarkerTools",
                           "AnimationTrackHeight",
                           "AnimationAddMarker",
                           "AnimationAnalyzeMusic",
                           "AnimationSnapMarkers",
                           "AnimationMarkerEditor",
                           "AnimationMarkerName",
                           "AnimationMarkerTime",
                           "AnimationMarkerType",
                           "AnimationApplyMarker",
                           "AnimationDeleteMarkers",
                           "AnimationScrubBar",
                           "AnimationAudioSampleRate",
                           "AnimationTimeSlider",
                           "AnimationTimeReadout",
                           "AnimationCompositionList",
                           "AnimationAssetLibrary",
                           "AnimationEditPaletteVideo",
                           "AnimationLayerProperties",
                           "AnimationLayerName",
                           "AnimationLockAspect",
                           "AnimationOpacitySlider",
                           "AnimationKeyframeMenu",
                           "AnimationAudioEnabled",
                           "AnimationAudioVolume",
                           "AnimationLayerActions",
                           "AnimationDuplicateLayer",
                           "AnimationSplitLayer",
                           "AnimationDeleteLayer",
                           "AnimationMoveLayerUp",
                           "AnimationMoveLayerDown",
                           "AnimationAdvancedToggle",
                           "AnimationAdvancedProperties",
                           "AnimationPivotRow"};
    for (const char* name : names) {
        const QString objectName = QString::fromLatin1(name);
        // findChildren does not include the object it is called on, so the editor's own name is
        // added separately. For "AnimationEditor" the child count is 0 and the second term
        // supplies the 1.
        const int count = editor->findChildren<QObject*>(objectName).size() + (editor->objectName() == objectName);
        QVERIFY2(count == 1, name);
    }
    // Six numbered rows, 0 to 5, exist for the layer properties; each has a field, a toggle, a
    // diamond, and add and delete buttons. Row 0 is X and row 5 is opacity.
    for (int i = 0; i < 6; ++i)
        for (const QString& pattern : {QStringLiteral("AnimationProperty%1"), QStringLiteral("AnimationToggleKey%1"),
                                       QStringLiteral("AnimationKeyDiamond%1"), QStringLiteral("AnimationAddKey%1"),
                                       QStringLiteral("AnimationDeleteKey%1")})
            QCOMPARE(editor->findChildren<QObject*>(pattern.arg(i)).size(), 1);
}

void TestAnimationEditor::initialState()
{
    AnimationComposition second = compositionOf({}, "second");
    auto session = sessionWith(twoLayers());
    QString error;
    // The second composition is added before the editor is built, so the checks below show that
    // the editor opens on the first of several.
    QVERIFY(session->editDocument(
        QStringLiteral("第二个"),
        [&second](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableAnimationAuthoring().compositions.push_back(second);
            return std::nullopt;
        },
        &error));
    auto editor = editorOn(*session);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QCOMPARE(editor->currentCompositionId(), std::string("comp"));
    QCOMPARE(editor->currentTimeUs(), 0);
    // isHidden reports whether the widget itself was hidden, regardless of its parents. This also
    // makes it usable in the tests that do not show the editor.
    QVERIFY(editor->findChild<ScreenRecordingPanel*>()->isHidden());
    QVERIFY(find<QWidget>(*editor, "AnimationMarkerEditor")->isHidden());
    QVERIFY(find<QWidget>(*editor, "AnimationAdvancedProperties")->isHidden());
    QCOMPARE(editor->findChild<QStackedWidget*>()->currentIndex(), 0);
    QCOMPARE(find<QListWidget>(*editor, "AnimationCompositionList")->count(), 2);
    QCOMPARE(find<QComboBox>(*editor, "AnimationCompositionChoice")->currentIndex(), 0);
    QVERIFY(!editor->isPlaying());
    // One step comes from sessionWith and one from the edit above. Building, filling and showing
    // the editor must add none.
    QCOMPARE(session->undoStack().size(), std::size_t(2)); // the fixture's edits only
    QCOMPARE(find<QLabel>(*editor, "AnimationCanvasInfo")->text(), QStringLiteral("320 × 240 · 0 灯"));
}

void TestAnimationEditor::frameReadyWhileRecordingIsIgnored()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* controller = editor->findChild<AnimationPreviewController*>();
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    // The state is set before the signal because the editor looks it up when a frame arrives.
    m_recordingState = 2;
    Q_EMIT controller->frameReady(QImage(), QStringLiteral("不应显示"));
    QCOMPARE(canvas->message(), QString());
    m_recordingState = 0;
    // The second signal is sent in the idle state and gets through, which shows that the first was
    // dropped because of the recording and not for lack of a connection.
    Q_EMIT controller->frameReady(QImage(), QStringLiteral("预览失败"));
    QCOMPARE(canvas->message(), QStringLiteral("预览失败"));
}

void TestAnimationEditor::recordingDisablesEditing()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    // The area that gets disabled has no name of its own here; it is reached as the parent of the
    // last-frame button.
    auto* splitter = find<QToolButton>(*editor, "AnimationLastFrame")->parentWidget();
    // Playback is started first so that the start of the recording has something to stop.
    editor->play();
    m_recordingState = 2;
    // The state value and the signal go together: the signal tells the editor to update, and the
    // value is what it finds when it asks.
    Q_EMIT panel->recordingChanged(true);
    QVERIFY(!editor->isPlaying());
    QVERIFY(!splitter->isEnabled());
    editor->play(); // refused while recording
    QVERIFY(!editor->isPlaying());
    // While recording, the canvas picture comes from the panel. Showing it must not leave a
    // message on the canvas.
    Q_EMIT panel->previewReady(QImage(8, 8, QImage::Format_RGB32));
    QCOMPARE(editor->findChild<AnimationCanvasWidget*>()->message(), QString());
    m_recordingState = 0;
    Q_EMIT panel->recordingChanged(false);
    QVERIFY(splitter->isEnabled());
}

void TestAnimationEditor::compositionListSelects()
{
    auto session = sessionWith(twoLayers());
    QString error;
    QVERIFY(session->editDocument(
        QStringLiteral("第二个"),
        [](ProjectDocument& document) -> std::optional<std::string> {
            AnimationComposition second = compositionOf({}, "second");
            second.name = "第二";
            document.mutableAnimationAuthoring().compositions.push_back(second);
            return std::nullopt;
        },
        &error));
    auto editor = editorOn(*session);
    // A layer is selected and the playhead moved first, so the switch has old state to deal with.
    editor->selectLayer(QStringLiteral("a"));
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(3);
    find<QListWidget>(*editor, "AnimationCompositionList")->setCurrentRow(1);
    QCOMPARE(editor->currentCompositionId(), std::string("second"));
    // Layer ids belong to one composition, so switching must clear the selection. Otherwise the
    // editor would hold an id that "second" does not contain.
    QCOMPARE(editor->selectedLayerId(), std::string());
    QCOMPARE(find<QComboBox>(*editor, "AnimationCompositionChoice")->currentText(), QStringLiteral("第二"));
    // The list and the combo box show the same choice, and a change in either must reach the
    // other. The first switch went through the list, this one goes through the combo box.
    find<QComboBox>(*editor, "AnimationCompositionChoice")->setCurrentIndex(0);
    QCOMPARE(editor->currentCompositionId(), std::string("comp"));
    QCOMPARE(find<QListWidget>(*editor, "AnimationCompositionList")->currentRow(), 0);
}

void TestAnimationEditor::unknownRowHeightAddsComboItem()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* combo = find<QComboBox>(*editor, "AnimationTrackHeight");
    QSignalSpy changes(combo, &QComboBox::currentIndexChanged);
    // Stands in for a row height set in the timeline itself. 64 is not among the four preset
    // heights, so it is appended as a fifth entry at index 4.
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->rowHeightChanged(64);
    QCOMPARE(combo->count(), 5);
    QCOMPARE(combo->currentIndex(), 4);
    QCOMPARE(combo->currentData().toInt(), 64);
    // The combo box is changed with its signals held back. Otherwise selecting the new entry would
    // be handled like a user's choice and sent back to the timeline.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(QSettings().value(QStringLiteral("animation/trackHeight")).toInt(), 64);
}

void TestAnimationEditor::storedTrackHeight()
{
    // Stored before the editor is built, since the height is read at construction. 100 is one of
    // the presets, so its own label is shown and no entry is added.
    QSettings().setValue(QStringLiteral("animation/trackHeight"), 100);
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    QCOMPARE(editor->findChild<AnimationTimelineWidget*>()->rowHeight(), 100);
    QCOMPARE(find<QComboBox>(*editor, "AnimationTrackHeight")->currentText(), QStringLiteral("大"));
}

void TestAnimationEditor::referenceRestore_data()
{
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<int>("storedOpacity");
    QTest::addColumn<int>("comboIndex");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("opacity");
    // -100 marks a row where nothing is stored, so the defaults apply: mode 1, outlines, at 35
    // percent.
    QTest::newRow("defaults") << -100 << -100 << 1 << true << 35;
    // Modes run from 0 to 3, so 7 is limited to 3. A negative mode becomes 0, which also clears
    // the check box, and an opacity of 250 becomes 100.
    QTest::newRow("mode too large") << 7 << 50 << 3 << true << 50;
    QTest::newRow("negative mode") << -2 << 250 << 0 << false << 100;
}

void TestAnimationEditor::referenceRestore()
{
    QFETCH(int, storedMode);
    QFETCH(int, storedOpacity);
    QFETCH(int, comboIndex);
    QFETCH(bool, checked);
    QFETCH(int, opacity);
    if (storedMode != -100) {
        QSettings().setValue(QStringLiteral("animation/referenceMode"), storedMode);
        QSettings().setValue(QStringLiteral("animation/referenceOpacity"), storedOpacity);
    }
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    QCOMPARE(find<QComboBox>(*editor, "AnimationLampReference")->currentIndex(), comboIndex);
    QCOMPARE(find<QCheckBox>(*editor, "AnimationLampReferenceEnabled")->isChecked(), checked);
    QCOMPARE(find<QSlider>(*editor, "AnimationLampReferenceStrength")->value(), opacity);
    QCOMPARE(find<QLabel>(*editor, "AnimationLampReferencePercent")->text(), QStringLiteral("%1%").arg(opacity));
    // The corrected values are written back during construction, so the settings no longer hold
    // the 7 or the 250. In the defaults row this also creates entries that did not exist.
    QCOMPARE(QSettings().value(QStringLiteral("animation/referenceMode")).toInt(), checked ? comboIndex : 0);
    QCOMPARE(QSettings().value(QStringLiteral("animation/referenceOpacity")).toInt(), opacity);
}

void TestAnimationEditor::uncheckingReferenceStoresZero()
{
    auto session = sessionWith(twoLayers());
    {
        // The inner block destroys the first editor, so the one built after it can know the state
        // only from the settings.
        auto editor = editorOn(*session);
        auto* check = find<QCheckBox>(*editor, "AnimationLampReferenceEnabled");
        check->click();
        QVERIFY(!check->isChecked());
        // Unchecking keeps the chosen mode in the disabled combo box, but 0 is what gets stored.
        // Within one editor the choice is remembered.
        QCOMPARE(find<QComboBox>(*editor, "AnimationLampReference")->currentIndex(), 1);
        QVERIFY(!find<QComboBox>(*editor, "AnimationLampReference")->isEnabled());
        QCOMPARE(QSettings().value(QStringLiteral("animation/referenceMode")).toInt(), 0);
    }
    auto editor = editorOn(*session);
    QVERIFY(!find<QCheckBox>(*editor, "AnimationLampReferenceEnabled")->isChecked());
    // After a restart the previous mode is gone: the stored 0 is restored as the hidden entry.
    QCOMPARE(find<QComboBox>(*editor, "AnimationLampReference")->currentText(), QStringLiteral("隐藏灯点"));
}

void TestAnimationEditor::checkingOnHiddenModeSwitchesToOutlines()
{
    // With mode 0 stored, the editor starts unchecked and on the hidden entry.
    QSettings().setValue(QStringLiteral("animation/referenceMode"), 0);
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    find<QCheckBox>(*editor, "AnimationLampReferenceEnabled")->click();
    // Turning the reference on while the mode is hidden would show nothing, so the mode moves to
    // 1, the outlines.
    QCOMPARE(find<QComboBox>(*editor, "AnimationLampReference")->currentText(), QStringLiteral("灯圆轮廓"));
    QCOMPARE(QSettings().value(QStringLiteral("animation/referenceMode")).toInt(), 1);
}

void TestAnimationEditor::recordingPanelStaysWhileSaving()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* button = find<QToolButton>(*editor, "AnimationScreenRecording");
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    button->click();
    QVERIFY(!panel->isHidden());
    // The first click opened the panel. In state 3 the same button must not close it, and back in
    // state 0 the click closes it as usual.
    m_recordingState = 3;
    button->click();
    QVERIFY(!panel->isHidden());
    m_recordingState = 0;
    button->click();
    QVERIFY(panel->isHidden());
}

void TestAnimationEditor::exportWithoutCompositionRereadsSampleRate()
{
    // A session without a fixture document has no composition, so the export has nothing to work
    // on and must end early.
    auto session = std::make_unique<ProjectSession>();
    auto editor = editorOn(*session);
    auto* rate = find<QComboBox>(*editor, "AnimationAudioSampleRate");
    QCOMPARE(rate->currentIndex(), 1);
    // Changed behind the editor's back. The combo box still shows index 1 at this point and can
    // learn of 44100 only by reading the setting again.
    QSettings().setValue(QStringLiteral("animation/audioSampleRate"), 44100);
    find<QToolButton>(*editor, "AnimationExportVideo")->click();
    // The export handler reads the rate before it finds that no composition exists, so the combo
    // box is updated even though no export starts and no message appears.
    QCOMPARE(rate->currentIndex(), 0);
    QVERIFY(find<QLabel>(*editor, "AnimationMessage")->text().isEmpty());
    QVERIFY(!editor->isPlaying());
}

void TestAnimationEditor::toolbarMessages()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* message = find<QLabel>(*editor, "AnimationMessage");
    find<QToolButton>(*editor, "AnimationCloudVideo")->click();
    QCOMPARE(message->text(), QStringLiteral("云视频入口暂不可用。"));
    find<QToolButton>(*editor, "AnimationClearPreviewCache")->click();
    // QTRY_COMPARE keeps the event loop running until the text matches, so the message may arrive
    // after the click has returned.
    QTRY_COMPARE(message->text(), QStringLiteral("预览缓存已释放，素材和综合结果保留。"));
    // Only the global language is changed, without applyLanguage on the editor. New messages must
    // therefore pick their language when they are shown.
    setUiLanguage(true);
    find<QToolButton>(*editor, "AnimationCloudVideo")->click();
    QCOMPARE(message->text(), QStringLiteral("Cloud video is unavailable."));
}

void TestAnimationEditor::frameSteps_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<qint64>("afterNext");
    QTest::addColumn<qint64>("afterPrevious");
    // One step is the frame length cut to whole microseconds: 1,000,000 / 24 gives 41,666. From 1
    // s the next frame is 1,041,666, and two steps back give 1,000,000 and then 958,334. The cut
    // step makes forward and backward cancel out exactly.
    QTest::newRow("24 fps") << 24 << qint64(1'041'666) << qint64(958'334);
    QTest::newRow("30 fps") << 30 << qint64(1'033'333) << qint64(966'667);
}

void TestAnimationEditor::frameSteps()
{
    QFETCH(int, fps);
    QFETCH(qint64, afterNext);
    QFETCH(qint64, afterPrevious);
    AnimationComposition composition = twoLayers();
    composition.fps = fps;
    auto session = sessionWith(composition);
    auto editor = editorOn(*session);
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(1.0);
    QCOMPARE(editor->currentTimeUs(), 1'000'000);
    QToolButton* next = nullptr;
    QToolButton* previous = nullptr;
    // These two buttons are found by their tooltips, which are in Chinese because init selects
    // that language.
    for (QToolButton* button : editor->findChildren<QToolButton*>()) {
        if (button->toolTip() == QStringLiteral("下一帧"))
            next = button;
        if (button->toolTip() == QStringLiteral("上一帧"))
            previous = button;
    }
    QVERIFY(next && previous);
    next->click();
    QCOMPARE(editor->currentTimeUs(), afterNext);
    previous->click();
    previous->click();
    QCOMPARE(editor->currentTimeUs(), afterPrevious);
}

void TestAnimationEditor::lastFrame_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<qint64>("expected");
    // The time comes from the frame index and not from subtracting a frame length: frame 299 of
    // 300 starts at 299 * 1,000,000 / 30, cut to 9,966,666. Subtracting a step of 33,333 from 10 s
    // would give 9,966,667.
    QTest::newRow("30 fps") << 30 << qint64(9'966'666);
    // At 25 fps a frame is exactly 40,000 µs, so frame 249 starts at 9,960,000 with nothing to
    // cut.
    QTest::newRow("25 fps") << 25 << qint64(9'960'000);
}

void TestAnimationEditor::lastFrame()
{
    QFETCH(int, fps);
    QFETCH(qint64, expected);
    AnimationComposition composition = twoLayers();
    composition.fps = fps;
    auto session = sessionWith(composition);
    auto editor = editorOn(*session);
    find<QToolButton>(*editor, "AnimationLastFrame")->click();
    QCOMPARE(editor->currentTimeUs(), expected);
}

void TestAnimationEditor::renameBlankOrSameMakesNoUndoStep()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* choice = find<QComboBox>(*editor, "AnimationCompositionChoice");
    // Taken after the editor is built, so it counts the fixture's edit and the check covers just
    // the rename.
    const std::size_t undoSteps = session->undoStack().size();
    // "Composition" is the stored name, so it stands for no change; the spaces stand for an empty
    // name. In both cases the field must return to the stored name.
    for (const QString& text : {QStringLiteral("   "), QStringLiteral("Composition")}) {
        choice->lineEdit()->setText(text);
        // setText does not send editingFinished, so the test sends it as Enter or leaving the
        // field would.
        Q_EMIT choice->lineEdit()->editingFinished();
        QCOMPARE(session->undoStack().size(), undoSteps);
        QCOMPARE(choice->lineEdit()->text(), QStringLiteral("Composition"));
    }
}

void TestAnimationEditor::renameEdits()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* choice = find<QComboBox>(*editor, "AnimationCompositionChoice");
    const std::size_t undoSteps = session->undoStack().size();
    choice->lineEdit()->setText(QStringLiteral("  开场 "));
    Q_EMIT choice->lineEdit()->editingFinished();
    QCOMPARE(session->undoStack().size(), undoSteps + 1);
    const AnimationComposition& stored = session->document().animationAuthoring->compositions.front();
    // The surrounding spaces are trimmed before the name is stored.
    QCOMPARE(stored.name, std::string("开场"));
    QCOMPARE(stored.revision, std::uint64_t(1)); // a name change keeps captures current
}

void TestAnimationEditor::timeSliderResumesAfterDrag()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* slider = find<QSlider>(*editor, "AnimationTimeSlider");
    // The slider counts frames from 0: 10 s at 25 fps are 250 frames, so the last index is 249.
    QCOMPARE(slider->maximum(), 249);
    editor->play();
    QVERIFY(editor->isPlaying());
    // setSliderDown sends the slider's pressed and released signals, so this acts like a drag.
    // Playback pauses on the press, and the editor has to remember that it was running.
    slider->setSliderDown(true); // pressed
    QVERIFY(!editor->isPlaying());
    slider->setValue(50);
    // Frame 50 at 40,000 µs per frame is 2 s.
    QCOMPARE(editor->currentTimeUs(), 2'000'000);
    slider->setSliderDown(false); // released
    QVERIFY(editor->isPlaying());
    editor->pause();

    // The second drag starts from pause. Releasing it must not start playback, so the remembered
    // state has to be set anew on each press.
    slider->setSliderDown(true);
    slider->setSliderDown(false);
    QVERIFY(!editor->isPlaying());
}

void TestAnimationEditor::zoomLimits()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // Sixty clicks are more than either end of the range needs. The zoom must stop at exactly 5
    // and 5000 pixels per second.
    for (int i = 0; i < 60; ++i)
        find<QToolButton>(*editor, "AnimationZoomOut")->click();
    QCOMPARE(timeline->pixelsPerSecond(), 5.0);
    for (int i = 0; i < 60; ++i)
        find<QToolButton>(*editor, "AnimationZoomIn")->click();
    QCOMPARE(timeline->pixelsPerSecond(), 5000.0);
}

void TestAnimationEditor::durationEditAdvancesRevision()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* duration = find<QDoubleSpinBox>(*editor, "AnimationDuration");
    duration->setValue(4.5);
    // Sent by hand because setValue does not emit editingFinished.
    Q_EMIT duration->editingFinished();
    const AnimationComposition& stored = session->document().animationAuthoring->compositions.front();
    QCOMPARE(stored.durationUs, 4'500'000);
    // The length changes what is rendered, so the revision goes from 1 to 2 and older captures
    // become outdated. A rename, by contrast, leaves it at 1.
    QCOMPARE(stored.revision, std::uint64_t(2));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("动画时长"));
}

void TestAnimationEditor::fillingMakesNoUndoEntry()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    const std::size_t undoSteps = session->undoStack().size();
    // Selecting a layer writes its values into the property fields and brings up page 1 of the
    // stack. Those writes fire the same change signals as typing, so the editor must tell them
    // apart from user input.
    editor->selectLayer(QStringLiteral("b"));
    QCOMPARE(editor->findChild<QStackedWidget*>()->currentIndex(), 1);
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationProperty0")->value(), 100.0);
    QCOMPARE(find<QLineEdit>(*editor, "AnimationLayerName")->text(), QStringLiteral("b"));
    // A refresh fills the fields a second time from the same document and must be just as silent.
    editor->refresh();
    QCOMPARE(session->undoStack().size(), undoSteps);
    QVERIFY(find<QLabel>(*editor, "AnimationMessage")->text().isEmpty());
}

void TestAnimationEditor::trimRounding()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    find<QDoubleSpinBox>(*editor, "AnimationInPoint")->setValue(1.5);
    find<QDoubleSpinBox>(*editor, "AnimationOutPoint")->setValue(4.25);
    find<QDoubleSpinBox>(*editor, "AnimationSourceOffset")->setValue(0.2);
    // The signal is sent for one field, yet in point, out point and offset must all be stored.
    Q_EMIT find<QDoubleSpinBox>(*editor, "AnimationSourceOffset")->editingFinished();
    const AnimationLayer& layer = session->document().animationAuthoring->compositions.front().layers.front();
    QCOMPARE(layer.startUs, 1'500'000);
    // The fields hold in and out points while the layer holds a start and a length: 4.25 - 1.5 =
    // 2.75 s.
    QCOMPARE(layer.durationUs, 2'750'000);
    // 0.2 has no exact binary form, so the conversion to microseconds has to arrive at exactly
    // 200,000.
    QCOMPARE(layer.sourceOffsetUs, 200'000);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("裁剪图层"));
}

void TestAnimationEditor::lockedLayerIgnoresAudioAndSlider()
{
    AnimationComposition composition = twoLayers();
    // The lock is set before the session is built, so it is part of the fixture and not an edit of
    // its own.
    composition.layers[0].locked = true;
    auto session = sessionWith(composition);
    auto editor = editorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    const std::size_t undoSteps = session->undoStack().size();
    find<QCheckBox>(*editor, "AnimationAudioEnabled")->click();
    find<QDoubleSpinBox>(*editor, "AnimationAudioVolume")->setValue(20);
    Q_EMIT find<QDoubleSpinBox>(*editor, "AnimationAudioVolume")->editingFinished();
    // The slider is moved without being held down, so this is a direct change and not a drag
    // preview.
    find<QSlider>(*editor, "AnimationOpacitySlider")->setValue(40);
    QCOMPARE(session->undoStack().size(), undoSteps);
    // A locked layer ignores the input silently: no undo step and no message.
    QVERIFY(find<QLabel>(*editor, "AnimationMessage")->text().isEmpty());
}

void TestAnimationEditor::tabsFollowStack()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* browser = find<QToolButton>(*editor, "AnimationBrowserTab");
    auto* properties = find<QToolButton>(*editor, "AnimationPropertiesTab");
    // Pins the concrete class behind the QToolButton pointer; the meta object reports the name
    // with its namespace.
    QCOMPARE(QString::fromLatin1(browser->metaObject()->className()), QStringLiteral("orvane::AuthoringTab"));
    QVERIFY(browser->isChecked());
    // The tabs and the stack page must agree in both directions, with one tab checked at a time.
    // Page 0 is the browser and page 1 the properties.
    properties->click();
    QCOMPARE(editor->findChild<QStackedWidget*>()->currentIndex(), 1);
    QVERIFY(!browser->isChecked());
    QVERIFY(properties->isChecked());
    browser->click();
    QCOMPARE(editor->findChild<QStackedWidget*>()->currentIndex(), 0);
    QVERIFY(!properties->isChecked());
}

void TestAnimationEditor::languageSwitchRoundTrip()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    auto* import = find<QToolButton>(*editor, "AnimationImportMedia");
    auto* fps = find<QComboBox>(*editor, "AnimationFps");
    // Translates the widgets that already exist. The composition name checked below is project
    // data and stays as it is.
    editor->applyLanguage(true);
    QCOMPARE(import->text(), QStringLiteral("Import media"));
    QCOMPARE(fps->itemText(3), QStringLiteral("25 FPS"));
    QCOMPARE(find<QLabel>(*editor, "AnimationCanvasInfo")->text(), QStringLiteral("320 × 240 · 0 lamps"));
    QCOMPARE(find<QComboBox>(*editor, "AnimationCompositionChoice")->currentText(), QStringLiteral("Composition"));
    // The rate is still read from the English item.
    QTest::keyClick(fps, Qt::Key_Down);
    // The key moves the choice from 25 to the next entry, 30. The rate must come out right
    // whatever language the item text is in.
    QCOMPARE(session->document().animationAuthoring->compositions.front().fps, 30);
    // Switching back must restore the original texts, so the Chinese wording may not be lost or
    // overwritten by the first switch.
    editor->applyLanguage(false);
    QCOMPARE(import->text(), QStringLiteral("导入素材"));
    QCOMPARE(fps->itemText(0), QStringLiteral("10 帧/秒"));
}

void TestAnimationEditor::markerSelectionFillsEditor()
{
    AnimationComposition composition = twoLayers();
    // The point has a type, a name and a fractional time that differ from what an empty editor
    // shows, so each field must really be filled.
    AnimationMarker point = marker("m1", 2'500'000, AnimationMarkerType::Section);
    point.name = "副歌";
    composition.markers = {point, marker("m2", 4'000'000)};
    auto session = sessionWith(composition);
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    auto* markerEditor = find<QWidget>(*editor, "AnimationMarkerEditor");
    // Stands in for a selection made in the timeline. The list holds the selected marker ids.
    Q_EMIT timeline->markerSelectionChanged(QString(), {QStringLiteral("m1")});
    QVERIFY(!markerEditor->isHidden());
    QCOMPARE(find<QLineEdit>(*editor, "AnimationMarkerName")->text(), QStringLiteral("副歌"));
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationMarkerTime")->value(), 2.5);
    // The combo box index follows the type: Section is entry 2.
    QCOMPARE(find<QComboBox>(*editor, "AnimationMarkerType")->currentIndex(), 2);
    QVERIFY(find<QToolButton>(*editor, "AnimationApplyMarker")->isEnabled());
    Q_EMIT timeline->markerSelectionChanged(QString(), {QStringLiteral("m1"), QStringLiteral("m2")});
    // With two markers selected there is no single name or time to apply, so the button is off
    // while the editor stays open.
    QVERIFY(!find<QToolButton>(*editor, "AnimationApplyMarker")->isEnabled());
    // "定位" goes to the first selected marker and "收起" hides the editor.
    for (QToolButton* button : markerEditor->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("定位"))
            button->click();
    // Marker m1 at 2.5 s is first in the selection, so the playhead goes there and not to m2 at 4
    // s.
    QCOMPARE(editor->currentTimeUs(), 2'500'000);
    for (QToolButton* button : markerEditor->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("收起"))
            button->click();
    QVERIFY(markerEditor->isHidden());
}

void TestAnimationEditor::opacityDragPreviewsWithoutEdit()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    const std::size_t undoSteps = session->undoStack().size();
    auto* slider = find<QSlider>(*editor, "AnimationOpacitySlider");
    auto* field = find<QDoubleSpinBox>(*editor, "AnimationProperty5");
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    // Holding the slider marks the change as a running drag. The test does not release it, so
    // nothing may be committed.
    slider->setSliderDown(true);
    slider->setValue(30);
    // The number field follows the drag in percent.
    QCOMPARE(field->value(), 30.0);
    QCOMPARE(session->undoStack().size(), undoSteps);
    // The live preview renders the changed copy; the canvas gets a picture without an error.
    QTRY_VERIFY(canvas->message().isEmpty());
    // The document stores opacity as a fraction, and it is still 1.0. The preview must therefore
    // work on a copy of the layer.
    QCOMPARE(session->document().animationAuthoring->compositions.front().layers.front().property(5u).value, 1.0);
}

void TestAnimationEditor::cancelledColorDialogChangesNothing()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    const std::size_t undoSteps = session->undoStack().size();
    // The driver must exist before the click, because a modal dialog takes over the event loop
    // until it is closed.
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    find<QToolButton>(*editor, "AnimationLayerColor")->click();
    // Shows that the dialog did open. Without this check the test would also pass if the button
    // did nothing.
    QCOMPARE(driver.handled, 1);
    QCOMPARE(session->undoStack().size(), undoSteps);
}

std::unique_ptr<ProjectSession> TestAnimationEditor::sessionWithAsset(QTemporaryDir& folder)
{
    // The file really exists, because collecting copies it. It lives in the caller's temporary
    // folder, which must outlast the copy.
    const QString path = folder.filePath(QStringLiteral("clip.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path);
    auto session = sessionWith(twoLayers());
    AnimationAsset asset;
    asset.id = "asset1";
    asset.name = "clip.png";
    asset.path = path.toStdString();
    asset.kind = AnimationLayerKind::Image;
    asset.width = 4;
    asset.height = 4;
    // Size and modification time are read from the written file, so the asset entry matches the
    // file on disk.
    asset.sourceBytes = QFileInfo(path).size();
    asset.sourceModifiedMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    QString error;
    // Adds a second fixture step to the undo stack. Callers take their count afterwards.
    session->editDocument(
        QStringLiteral("素材"),
        [&asset](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableAnimationAuthoring().assets.push_back(asset);
            return std::nullopt;
        },
        &error);
    return session;
}

void TestAnimationEditor::collectWithEmptyLibraryAsksNothing()
{
    auto session = sessionWith(twoLayers());
    auto editor = editorOn(*session);
    int asked = 0;
    // The chooser replaces the folder dialog. An empty string is what a cancelled dialog would
    // return; here the counter shows that it is not called at all.
    editor->setFolderChooser([&asked](QWidget*, const QString&) {
        ++asked;
        return QString();
    });
    editor->collectAssets();
    QCOMPARE(asked, 0);
    QVERIFY(find<QLabel>(*editor, "AnimationMessage")->text().isEmpty());
}

void TestAnimationEditor::collectSucceedsAsOneUndoStep()
{
    QTemporaryDir source;
    QTemporaryDir destination;
    auto session = sessionWithAsset(source);
    auto editor = editorOn(*session);
    QCOMPARE(find<QListWidget>(*editor, "AnimationAssetLibrary")->count(), 1);
    QVERIFY(find<QLabel>(*editor, "AnimationEmptyLibrary")->isHidden());
    QString title;
    editor->setFolderChooser([&](QWidget*, const QString& asked) {
        title = asked;
        return destination.path();
    });
    const std::size_t undoSteps = session->undoStack().size();
    // Returns before the copy is finished. The result is reported later, so the test waits for the
    // message before it looks at the document.
    editor->collectAssets();
    auto* message = find<QLabel>(*editor, "AnimationMessage");
    QTRY_COMPARE(message->text(), QStringLiteral("素材已收集。保存工程后可连同素材目录迁移。"));
    QCOMPARE(title, QStringLiteral("收集素材到目录"));
    // All changed paths go into one edit, so a single undo restores them.
    QCOMPARE(session->undoStack().size(), undoSteps + 1);
    // The copy's name is the asset id, a hyphen and the original file name.
    const QString copied = destination.filePath(QStringLiteral("asset1-clip.png"));
    QCOMPARE(QString::fromStdString(session->document().animationAuthoring->assets.front().path), copied);
    QString error;
    QVERIFY(session->undo(&error));
    QCOMPARE(QString::fromStdString(session->document().animationAuthoring->assets.front().path),
             source.filePath(QStringLiteral("clip.png")));
    // Undo changes the document and leaves the disk alone: the path points to the source again
    // while the copy remains.
    QVERIFY(QFile::exists(copied));
}

void TestAnimationEditor::collectKeepsPathsAfterConcurrentEdit()
{
    QTemporaryDir source;
    QTemporaryDir destination;
    auto session = sessionWithAsset(source);
    auto editor = editorOn(*session);
    editor->setFolderChooser([&](QWidget*, const QString&) {
        // The project changes while the copy is under way.
        QTimer::singleShot(0, editor.get(), [&] {
            editor->selectLayer(QStringLiteral("a"));
            find<QLineEdit>(*editor, "AnimationLayerName")->setText(QStringLiteral("改名"));
            // Renaming a layer does not touch the assets, yet it counts as a change of the
            // project. The completion compares the project with its state at the start and then
            // leaves the paths alone.
            Q_EMIT find<QLineEdit>(*editor, "AnimationLayerName")->editingFinished();
        });
        return destination.path();
    });
    // Read before collecting starts, so it is the path that must survive.
    const QString original = QString::fromStdString(session->document().animationAuthoring->assets.front().path);
    editor->collectAssets();
    QTRY_COMPARE(find<QLabel>(*editor, "AnimationMessage")->text(),
                 QStringLiteral("工程已改变，未修改素材引用。复制文件保留在目标目录。"));
    QCOMPARE(QString::fromStdString(session->document().animationAuthoring->assets.front().path), original);
}

void TestAnimationEditor::collectCancelledKeepsPaths()
{
    QTemporaryDir source;
    QTemporaryDir destination;
    auto session = sessionWithAsset(source);
    auto editor = editorOn(*session);
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    const QString original = QString::fromStdString(session->document().animationAuthoring->assets.front().path);
    const std::size_t undoSteps = session->undoStack().size();
    // No event loop runs between this call and the cancel signal below, so a completion queued to
    // this thread cannot get in first, even if the copying itself is already done.
    editor->collectAssets();
    // Cancel after the copy may already be done, before the completion runs.
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationCollectProgress"));
    QVERIFY(progress);
    // Sends what the dialog's cancel button would send. The completion has to check for the cancel
    // before it edits the document.
    Q_EMIT progress->canceled();
    QTRY_COMPARE(find<QLabel>(*editor, "AnimationMessage")->text(),
                 QStringLiteral("已取消；工程仍引用原素材。已复制的文件保留在目标目录。"));
    QCOMPARE(QString::fromStdString(session->document().animationAuthoring->assets.front().path), original);
    // The stack is unchanged, so cancelling leaves no empty undo step behind.
    QCOMPARE(session->undoStack().size(), undoSteps);
}

// As in the canvas tests, the macro supplies main and the moc include has to come after the class.
ORVANE_TEST_MAIN(TestAnimationEditor)
#include "tst_animationeditor.moc"
