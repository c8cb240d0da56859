// The animation editor: construction, child signals, refresh, playback and the lamp-reference overlay.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/AssetList.h"
#include "animation/MusicAnalysisPanel.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "media/AnimationAudioController.h"
#include "media/AnimationPreviewController.h"
#include "media/MusicAnalysisController.h"
#include "model/AnimationCanvasMapping.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "session/ProjectSession.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

namespace orvane {

namespace {

// Runs the animation editor around one current composition, kept as an id and looked up in the
// session's document when needed. Edits go through editComposition into the session, and its
// documentChanged signal calls refresh, which rebuilds lists and fields and ends in
// refreshInspector and refreshPreview. refreshPreview passes document, ids and time to the canvas,
// the sound, the timeline and the frame renderer, whose picture comes back through frameReady.
// Playback sets m_currentTimeUs from a clock and uses the same two steps. Previews stop while a
// screen recording is not idle.
const char* const kEditorStyle =
    "#AnimationEditor {background:#394352;color:#d2dae5;} #AnimationEditor QWidget "
    "{font-size:13px;background:#394352;color:#d2dae5;} #AnimationEditor QLabel {background:transparent;} "
    "#AnimationEditor QLineEdit,#AnimationEditor QDoubleSpinBox,#AnimationEditor QComboBox "
    "{min-height:21px;background:#4b576a;color:#e0e6ef;border:1px solid #69768a;} #AnimationEditor QToolButton "
    "{padding:2px 5px;border:0;background:transparent;color:#d2dae5;} #AnimationEditor QToolButton:hover "
    "{background:#4b576a;} #AnimationEditor QToolButton:checked {background:#526479;color:#a2d4e8;} "
    "#AnimationEditor QListWidget {background:#2e3541;border:0;} #AnimationEditor QScrollArea {border:0;} "
    "#AnimationEditor QSlider::groove:horizontal {height:5px;background:#303744;border:1px solid "
    "#667583;border-radius:3px;} #AnimationEditor QSlider::sub-page:horizontal "
    "{background:#9ebfce;border-radius:3px;} #AnimationEditor QSlider::handle:horizontal "
    "{width:14px;margin:-5px 0;background:#b8d4df;border:1px solid #8baab9;border-radius:7px;} "
    "#AnimationToolbar QToolButton::menu-indicator {width:7px;height:5px;subcontrol-position:bottom "
    "right;bottom:13px;right:4px;} #AnimationToolbar QToolButton::menu-button "
    "{width:14px;border:0;background:transparent;} #AnimationToolbar QToolButton::menu-arrow {width:7px;height:5px;}";

} // namespace

// Builds the rows from top to bottom, then the controllers and the timer, then the signals, and
// fills everything with a first refresh. The order matters: connectChildSignals needs the children
// to exist, and refreshPreview uses m_requestPreview, the sound controller and the playback timer.
AnimationEditorWidget::AnimationEditorWidget(ProjectSession* session, QWidget* parent,
                                             std::function<QString(QWidget*)> pickCloudVideo,
                                             std::function<QIcon(int)> iconProvider, CloudClient* cloudClient)
    : QWidget(parent)
    , m_session(session)
    , m_cloudClient(cloudClient)
    , m_pickCloudVideo(std::move(pickCloudVideo))
    , m_iconProvider(std::move(iconProvider))
{
    // The selectors in kEditorStyle start from this name and from AnimationToolbar, which keeps
    // the rules inside the editor. Renaming either object drops its styling.
    setObjectName(QStringLiteral("AnimationEditor"));
    setStyleSheet(QString::fromLatin1(kEditorStyle));

    // These icons are taken once and kept, since the provider is cleared below while the rows that
    // show them are rebuilt on each refresh.
    m_compositionIcon = providerIcon(m_iconProvider, 40, QStyle::SP_MediaPlay);
    m_imageAssetIcon = providerIcon(m_iconProvider, 23, QStyle::SP_FileIcon);
    m_videoAssetIcon = providerIcon(m_iconProvider, 54, QStyle::SP_MediaPlay);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildToolbar());
    root->addWidget(buildToolbarOverflow());
    // The panel has a row of its own between the toolbar and the work area. It stays hidden until
    // toggleRecordingPanel shows it.
    m_screenRecordingPanel = new ScreenRecordingPanel(this);
    m_screenRecordingPanel->hide();
    root->addWidget(m_screenRecordingPanel);
    // Reads the service's state at each call instead of storing it. recordingIdle takes 0 as idle.
    // The panel is a child of this widget, so the captured pointer lasts as long as the editor is
    // in use.
    m_recordingState = [panel = m_screenRecordingPanel] {
        return static_cast<int>(panel->recordingService()->state());
    };

    m_mainSplitter = new QSplitter(Qt::Horizontal, this);
    m_mainSplitter->setChildrenCollapsible(false);
    // The authoring column stays between 260 and 320 pixels wide, even when the user drags the
    // splitter handle.
    QWidget* authoring = buildAuthoringPanel();
    authoring->setMinimumWidth(260);
    authoring->setMaximumWidth(320);
    m_mainSplitter->addWidget(authoring);
    auto* right = new QSplitter(Qt::Vertical, m_mainSplitter);
    right->setChildrenCollapsible(false);
    right->addWidget(buildPreviewArea());
    right->addWidget(buildTimelineArea());
    m_mainSplitter->addWidget(right);
    right->setSizes({520, 190});
    m_mainSplitter->setSizes({280, 900});
    // With factors 0 and 1, extra window width goes to the preview and timeline while the
    // authoring column keeps its size.
    m_mainSplitter->setStretchFactor(0, 0);
    m_mainSplitter->setStretchFactor(1, 1);
    root->addWidget(m_mainSplitter, 1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("AnimationStatus"));
    m_statusLabel->setContentsMargins(5, 2, 5, 2);
    root->addWidget(m_statusLabel);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("AnimationMessage"));
    m_messageLabel->setContentsMargins(5, 0, 5, 2);
    m_messageLabel->setWordWrap(true);
    root->addWidget(m_messageLabel);

    m_previewController = new AnimationPreviewController(this);
    // Document and id are taken by value and moved on, so a request has its own data and later
    // edits in the session do not reach it.
    m_requestPreview = [controller = m_previewController](ProjectDocument document, std::string compositionId,
                                                          std::int64_t timeUs, std::int64_t key, bool playing) {
        controller->requestFrame(std::move(document), std::move(compositionId), timeUs, key, playing);
    };
    m_playbackTimer = new QTimer(this);
    // A precise timer aims at millisecond accuracy. Qt's default coarse type may be off by 5
    // percent, which would make the frame ticks uneven.
    m_playbackTimer->setTimerType(Qt::PreciseTimer);
    // The steady clock never runs backwards and ignores changes to the system time, so the
    // playhead cannot jump when the computer's clock is set. The value is in nanoseconds.
    m_playbackClock = [] {
        return std::int64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    m_audioController = new AnimationAudioController(this);

    connectChildSignals();
    // The icons have been taken by now, so the callable and whatever it holds are let go. Code
    // that runs after construction must use the stored icons.
    m_iconProvider = nullptr;

    // Hands the restored overlay values to the canvas for the first time, because the toolbar set
    // them before its signals were connected.
    applyLampReference();
    connect(m_session, &ProjectSession::documentChanged, this, &AnimationEditorWidget::refresh);
    // The session may already hold a document and need not send documentChanged for it, so the
    // first fill is made directly.
    refresh();
}

// A missing state callback counts as idle, so previews and playback are not held back by it. State
// 0 is the idle one; any other value blocks them.
bool AnimationEditorWidget::recordingIdle() const
{
    return !m_recordingState || m_recordingState() == 0;
}

// The running timer is the playing state, so there is no flag that could disagree with it. The
// pointer test covers calls made before the constructor has created the timer.
bool AnimationEditorWidget::isPlaying() const
{
    return m_playbackTimer && m_playbackTimer->isActive();
}

// While a screen recording runs the canvas shows its picture: no late preview frame may replace it.
void AnimationEditorWidget::onRecordingChanged(bool recording)
{
    if (recording) {
        pause();
        // Drops the outstanding request before the picture is cleared. A frame that still arrives
        // is stopped by the idle test in the frameReady handler.
        m_previewController->cancelPendingFrame();
        m_canvas->setFramePicture(QImage());
        m_canvas->setMessage(QString());
        m_canvas->setOutsidePictureMode(true);
        m_canvas->update();
        // Disabling the splitter locks the authoring column, the canvas and the timeline together.
        // The toolbar and the recording panel are outside it and stay usable.
        m_mainSplitter->setEnabled(false);
    } else {
        m_canvas->setOutsidePictureMode(false);
        m_canvas->update();
        m_mainSplitter->setEnabled(true);
        // Brings back the picture that was cleared at the start. refreshPreview returns early
        // unless the recorder is idle, so the service has to report state 0 by the time this
        // signal arrives.
        refreshPreview();
    }
}

// Connects the children to the editor's methods. Signals that carry an edit go to an edit method,
// while those that only move the time or the selection change members and then refresh. It must
// run once, after the children are built: a second run would handle each signal twice.
void AnimationEditorWidget::connectChildSignals()
{
    auto* panel = m_screenRecordingPanel;
    connect(panel, &ScreenRecordingPanel::closeRequested, this, [panel] { panel->hide(); });
    // A finished recording enters the project as an ordinary file import with the same arguments
    // as the toolbar's import button.
    connect(panel, &ScreenRecordingPanel::saved, this,
            [this](const QString& path) { importFiles(QStringList{path}, false, -1); });
    // During a recording these pictures go straight to the canvas, past the preview controller,
    // and clear any message left over it.
    connect(panel, &ScreenRecordingPanel::previewReady, this, [this](const QImage& image) {
        m_canvas->setFramePicture(image);
        m_canvas->setMessage(QString());
        m_canvas->update();
    });
    connect(panel, &ScreenRecordingPanel::recordingChanged, this, &AnimationEditorWidget::onRecordingChanged);

    connect(m_previewController, &AnimationPreviewController::frameReady, this,
            [this](const QImage& image, const QString& error) {
                // A frame requested before the recording began may arrive during it and would
                // replace the recorder's picture, so it is dropped.
                if (!recordingIdle())
                    return;
                m_canvas->setFramePicture(image);
                m_canvas->setMessage(translateUiText(error, uiLanguageIsEnglish()));
                m_canvas->update();
            });
    // Asks for a new frame, since the cached ones are gone, and tells the user that assets and
    // composite results were kept.
    connect(m_previewController, &AnimationPreviewController::cacheCleared, this, [this] {
        refreshPreview();
        showStatus(QStringLiteral("预览缓存已释放，素材和综合结果保留。"));
    });
    connect(m_audioController, &AnimationAudioController::errorOccurred, this, &AnimationEditorWidget::showStatus);

    connect(m_musicAnalysisController, &MusicAnalysisController::waveformReady, m_timeline,
            &AnimationTimelineWidget::setWaveform);
    connect(m_musicAnalysisPanel, &MusicAnalysisPanel::previewChanged, this, &AnimationEditorWidget::showMusicPreview);
    connect(m_musicAnalysisPanel, &MusicAnalysisPanel::applyRequested, this,
            &AnimationEditorWidget::applyMusicAnalysis);

    // Stores the new height and shows it in the combo. The blocker keeps the combo from reporting
    // the change back as a choice by the user.
    connect(m_timeline, &AnimationTimelineWidget::rowHeightChanged, this, [this](int height) {
        QSettings().setValue(QStringLiteral("animation/trackHeight"), height);
        const QSignalBlocker block(m_trackHeightCombo);
        int index = m_trackHeightCombo->findData(height);
        // A height without a row of its own, say 37, gets one at the end, so the combo can show
        // the value in use.
        if (index < 0) {
            m_trackHeightCombo->addItem(QString::number(height), height);
            index = m_trackHeightCombo->count() - 1;
        }
        m_trackHeightCombo->setCurrentIndex(index);
    });
    connect(m_timeline, &AnimationTimelineWidget::markerAdditionRequested, this,
            [this](const QString& layerId, qint64 timeUs) { addMarker(layerId, timeUs); });
    connect(m_timeline, &AnimationTimelineWidget::markersEdited, this,
            [this](const QString& owner, const std::vector<AnimationMarker>& markers) { editMarkers(owner, markers); });
    // Owner and ids are stored together because the marker ids belong to that owner. The marker
    // editor is refreshed after both are set.
    connect(m_timeline, &AnimationTimelineWidget::markerSelectionChanged, this,
            [this](const QString& owner, const QStringList& ids) {
                m_markerSelectionOwner = owner;
                m_selectedMarkerIds = ids;
                refreshMarkerEditor();
            });
    connect(m_timeline, &AnimationTimelineWidget::markerDeletionRequested, this,
            [this](const QString& owner, const QStringList& ids) { deleteMarkers(owner, ids); });
    connect(m_timeline, &AnimationTimelineWidget::layerSelected, this, &AnimationEditorWidget::selectLayer);
    connect(m_canvas, &AnimationCanvasWidget::layerSelected, this, &AnimationEditorWidget::selectLayer);
    connect(m_timeline, &AnimationTimelineWidget::layerEdited, this, [this](const AnimationLayer& layer) {
        editLayer(layer, pickLanguageText(m_english, "图层时间轴", "Layer timeline"));
    });
    connect(m_canvas, &AnimationCanvasWidget::layerEdited, this, [this](const AnimationLayer& layer) {
        editLayer(layer, pickLanguageText(m_english, "素材变换", "Transform material"));
    });
    // Shows an unfinished canvas change as a picture without storing it. Capturing the layer by
    // reference works because requestLivePreview calls the function before it returns.
    connect(m_canvas, &AnimationCanvasWidget::layerPreview, this, [this](const AnimationLayer& layer) {
        requestLivePreview([&layer](AnimationComposition& composition) {
            for (AnimationLayer& stored : composition.layers)
                if (stored.id == layer.id)
                    stored = layer;
        });
    });
    connect(m_timeline, &AnimationTimelineWidget::layerReorderRequested, this,
            [this](const QString& id, int index) { moveLayerTo(id.toStdString(), index); });
    // Pausing first keeps the next playback tick from overwriting the requested time. pause
    // refreshes the inspector with the old time, so the inspector is refreshed again once the new
    // one is set.
    connect(m_timeline, &AnimationTimelineWidget::timeRequested, this, [this](qint64 timeUs) {
        pause();
        m_currentTimeUs = timeUs;
        refreshInspector();
        refreshPreview();
    });
    connect(m_canvas, &AnimationCanvasWidget::filesDropped, this,
            [this](const QStringList& paths) { importFiles(paths, true, -1); });
    // Unlike a drop on the canvas, which passes -1, a drop on the timeline passes the time under
    // the drop.
    connect(m_timeline, &AnimationTimelineWidget::filesDropped, this,
            [this](const QStringList& paths, qint64 timeUs) { importFiles(paths, true, timeUs); });
    connect(m_canvas, &AnimationCanvasWidget::deleteSelectionRequested, this, &AnimationEditorWidget::deleteLayer);
    connect(m_timeline, &AnimationTimelineWidget::deleteSelectionRequested, this, &AnimationEditorWidget::deleteLayer);
    connect(m_timeline, &AnimationTimelineWidget::keyDeletionRequested, this,
            [this](int property, qint64 timeUs) { deleteKeyframe(property, timeUs); });
    // addKeyframe gets a property but no time, so the playhead has to be moved to the requested
    // place before the call.
    connect(m_timeline, &AnimationTimelineWidget::keyAdditionRequested, this, [this](int property, qint64 timeUs) {
        pause();
        m_currentTimeUs = timeUs;
        addKeyframe(property);
        refreshInspector();
        refreshPreview();
    });
    connect(m_playbackTimer, &QTimer::timeout, this, &AnimationEditorWidget::playbackTick);
}

// Returns a pointer into the session's document, or null when there is no animation data or the id
// is gone. An edit may move or remove the composition, so fetch the pointer again after one
// instead of keeping it.
const AnimationComposition* AnimationEditorWidget::currentComposition() const
{
    const auto& authoring = m_session->document().animationAuthoring;
    if (!authoring)
        return nullptr;
    for (const AnimationComposition& composition : authoring->compositions)
        if (composition.id == m_currentCompositionId)
            return &composition;
    return nullptr;
}

// Returns a copy, which stays usable across an edit, unlike the pointer from currentComposition.
// It is empty when there is no composition, no selection or no layer with that id.
std::optional<AnimationLayer> AnimationEditorWidget::selectedLayer() const
{
    const AnimationComposition* composition = currentComposition();
    if (!composition || m_selectedLayerId.empty())
        return std::nullopt;
    for (const AnimationLayer& layer : composition->layers)
        if (layer.id == m_selectedLayerId)
            return layer;
    return std::nullopt;
}

// Time inside the selected layer, counted from its start. With the playhead at 1,500,000 a layer
// starting at 500,000 gives 1,000,000, and one starting at 2,000,000 gives 0 instead of a negative
// time. The layer's end sets no upper limit.
std::int64_t AnimationEditorWidget::layerTime() const
{
    const std::optional<AnimationLayer> layer = selectedLayer();
    return layer ? std::max<std::int64_t>(0, m_currentTimeUs - layer->startUs) : 0;
}

void AnimationEditorWidget::showStatus(const QString& text)
{
    // Bound to its source text, so that a language switch renders the message shown again.
    bindUiText(m_messageLabel, text, "text");
}

void AnimationEditorWidget::reportNotYetAvailable()
{
    showStatus(QStringLiteral("此功能尚未完成迁移。"));
}

// A random UUID in lower case without braces, 36 characters long. The ids are compared as plain
// strings, so one fixed form matters.
std::string AnimationEditorWidget::makeAnimationId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Rounds up, so a part of a frame at the end still counts as one. At 25 fps, 1,500,000
// microseconds are 37.5 frames: 37,500,000 plus 999,999, divided by 1,000,000, gives 38. Exactly
// 1,000,000 microseconds stay at 25.
std::int64_t AnimationEditorWidget::frameCount(const AnimationComposition& composition)
{
    return (composition.durationUs * std::int64_t(composition.fps) + 999'999) / 1'000'000;
}

// Pauses while the old composition is still current, then drops the layer selection, since layer
// ids are looked up inside one composition. If the id is not in the document, refresh falls back
// to the first composition.
void AnimationEditorWidget::selectComposition(const std::string& id)
{
    pause();
    m_currentCompositionId = id;
    m_selectedLayerId.clear();
    m_currentTimeUs = 0;
    m_canvas->resetView();
    refresh();
}

// An empty id clears the selection and leaves the authoring page as it is; a real layer brings up
// page 1.
void AnimationEditorWidget::selectLayer(const QString& layerId)
{
    m_selectedLayerId = layerId.toStdString();
    if (!layerId.isEmpty())
        m_authoringStack->setCurrentIndex(1);
    refreshInspector();
    refreshPreview();
}

// The shared path for changing the current composition: the change runs inside one session edit
// under the given undo label. Returning a text from the inner function reports failure, and
// returning nullopt reports success. Callers pass advanceRevision as true when a rendered frame
// may differ.
void AnimationEditorWidget::editComposition(const QString& undoLabel,
                                            const std::function<void(AnimationComposition&)>& edit,
                                            bool advanceRevision)
{
    if (!currentComposition())
        return;
    // The edit compares against this copy, so it keeps its target even if the member is given
    // another id while the session works.
    const std::string id = m_currentCompositionId;
    QString error;
    const bool ok = m_session->editDocument(
        undoLabel,
        [&](ProjectDocument& document) -> std::optional<std::string> {
            // The composition is searched again in the document the session hands in, because
            // currentComposition gives read access only.
            for (AnimationComposition& composition : document.mutableAnimationAuthoring().compositions) {
                if (composition.id != id)
                    continue;
                // The change is made before the revision is raised, so if the revision is
                // exhausted, the session gets an error for a document that is already altered.
                edit(composition);
                if (advanceRevision) {
                    // A revision that cannot grow would let a stale capture pass for a current one.
                    if (composition.revision == std::numeric_limits<std::uint64_t>::max())
                        return std::string("Animation revision exhausted.");
                    ++composition.revision;
                }
                return std::nullopt;
            }
            return std::string("Animation no longer exists.");
        },
        &error, true);
    // After a failure the reason is shown and the input fields return to the values the document
    // still holds.
    if (!ok) {
        showStatus(error);
        refreshInspector();
    }
}

// Takes the complete layer as it should become and compares it with the selected one. The
// comparison decides whether a lock refuses the edit, whether the composition grows and whether
// its revision advances; the layer then replaces the stored one with the same id.
void AnimationEditorWidget::editLayer(const AnimationLayer& layer, const QString& undoLabel)
{
    const std::optional<AnimationLayer> selected = selectedLayer();
    const AnimationLayer& old = selected ? *selected : layer;

    // Name, lock, aspect lock and sound settings never change a rendered frame; sound layers render nothing.
    bool renderChange = false;
    if (layer.kind != AnimationLayerKind::Audio) {
        // Copies the harmless fields from the new layer into the old one, so a remaining
        // difference must affect the picture. A rename alone leaves the two equal; a rename
        // together with a move does not. A field added to the comparison later counts as a picture
        // change until it is listed here.
        AnimationLayer withFreeFields = old;
        withFreeFields.name = layer.name;
        withFreeFields.locked = layer.locked;
        withFreeFields.lockAspect = layer.lockAspect;
        withFreeFields.audioEnabled = layer.audioEnabled;
        withFreeFields.audioVolume = layer.audioVolume;
        renderChange = !(withFreeFields == layer);
    }
    const bool timingChange =
        selected && (selected->startUs != layer.startUs || selected->durationUs != layer.durationUs);
    // The lock applies when the layer is locked before and after the edit, so the edit that
    // unlocks it goes through. Changes to visible or solo are let through on a locked layer as
    // well.
    if (selected && selected->id == layer.id && selected->locked && layer.locked && (timingChange || renderChange) &&
        selected->visible == layer.visible && selected->solo == layer.solo) {
        showStatus(QStringLiteral("此图层已锁定。"));
        refreshInspector(); // the fields go back to what the layer still holds
        return;
    }

    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    const std::int64_t oldDuration = composition->durationUs;
    std::int64_t duration = oldDuration;
    if (timingChange) {
        // A layer moved past the end lengthens the composition; nothing here ever shortens it.
        for (const AnimationLayer& stored : composition->layers) {
            // The edited layer counts with its new times, the others with their stored ones. In a
            // 10 second composition, a layer moved to start at 8 seconds with a length of 5 gives
            // a new duration of 13 seconds.
            const AnimationLayer& counted = stored.id == layer.id ? layer : stored;
            duration = std::max(duration, counted.startUs + counted.durationUs);
        }
    }
    // playbackTick wraps elapsed time by the duration, so a new length during playback would make
    // the playhead jump: 12 seconds elapsed is shown as 2 in a 10 second composition but as 12 in
    // one of 13.
    if (duration != oldDuration)
        pause();
    editComposition(
        undoLabel,
        [&layer, duration](AnimationComposition& edited) {
            for (AnimationLayer& candidate : edited.layers)
                if (candidate.id == layer.id)
                    candidate = layer;
            edited.durationUs = duration;
        },
        duration != oldDuration || renderChange);
}

// Renders a change that is not stored yet: it is applied to a copy of the document, so the session
// and its undo steps stay untouched. Nothing happens without a composition or while a recording is
// running.
void AnimationEditorWidget::requestLivePreview(const std::function<void(AnimationComposition&)>& change)
{
    if (!recordingIdle() || !currentComposition())
        return;
    ProjectDocument copy = m_session->document();
    for (AnimationComposition& composition : copy.mutableAnimationAuthoring().compositions)
        if (composition.id == m_currentCompositionId)
            change(composition);
    // Serial 0 gives key -2, serial 1 gives -3 and so on. Each live state thus has its own
    // negative key and cannot be taken for a committed state, whose keys are not negative.
    const std::int64_t version = -m_previewSerial - 2;
    ++m_previewSerial;
    m_requestPreview(std::move(copy), m_currentCompositionId, m_currentTimeUs, version, false);
}

// Sets the time as given, without a limit. refreshCompositionFields brings it into the
// composition's range at the next full refresh.
void AnimationEditorWidget::setCurrentTime(std::int64_t timeUs)
{
    pause();
    m_currentTimeUs = timeUs;
    refreshInspector();
    refreshPreview();
}

void AnimationEditorWidget::play()
{
    if (!recordingIdle())
        return;
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    // Playhead and clock are noted together as the starting point; playbackTick adds the time
    // passed since then. Both must be set before the timer can tick.
    m_playbackStartUs = m_currentTimeUs;
    m_playbackClockStartNs = m_playbackClock();
    // The interval in whole milliseconds: 25 fps gives 40 and 30 fps gives 33. The inner limit
    // prevents a division by zero, and the outer one keeps the interval at 1 or more for rates
    // above 1000.
    m_playbackTimer->start(std::max(1, 1000 / std::max(1, composition->fps)));
    m_playPauseButton->setIcon(m_pauseIcon);
    m_playPauseButton->setToolTip(pickLanguageText(m_english, "暂停", "Pause"));
    // Comes after the timer start because refreshPreview asks isPlaying and passes the answer to
    // the sound controller and the frame request.
    refreshPreview();
}

// May be called when nothing is playing, and many actions do so before they change the time or the
// document. It refreshes the inspector but not the preview, so a caller that moves the playhead
// must refresh that itself.
void AnimationEditorWidget::pause()
{
    m_audioController->pauseAll();
    // Clears the wish to go on after a scrub, so that an explicit pause is not undone by it.
    m_resumeAfterScrub = false;
    m_playbackTimer->stop();
    m_playPauseButton->setIcon(m_playIcon);
    m_playPauseButton->setToolTip(pickLanguageText(m_english, "播放", "Play"));
    refreshInspector();
}

// The playhead is read from the clock at every tick, never accumulated: late or skipped ticks cost
// frames, not time.
void AnimationEditorWidget::playbackTick()
{
    const AnimationComposition* composition = currentComposition();
    // The composition can disappear while the timer runs, for example through an undo; playback
    // then ends.
    if (!composition) {
        pause();
        return;
    }
    // The clock difference is in nanoseconds and is divided by 1000 to match the microseconds of
    // the playhead. Past the end, playback starts over: 12.3 seconds in a 10 second composition
    // become 2.3.
    const std::int64_t now = m_playbackStartUs + (m_playbackClock() - m_playbackClockStartNs) / 1000;
    const std::int64_t wrapped = composition->durationUs > 0 ? now % composition->durationUs : now;
    const std::int64_t fps = std::max<std::int64_t>(1, composition->fps);
    // Steps back to the start of the frame by whole-number division, so the order of the factors
    // matters. At 25 fps, 2,345,678 gives frame 58, and 58 times 1,000,000 divided by 25 is
    // 2,320,000.
    m_currentTimeUs = wrapped * fps / 1'000'000 * 1'000'000 / fps;
    refreshInspector();
    refreshPreview();
}

// Brings the whole editor in line with the session's document, at the start and after each
// documentChanged. The flag stops a nested call while lists and fields are being filled. It is
// cleared before the inspector and preview are refreshed, which therefore work with a settled id
// and time.
void AnimationEditorWidget::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const ProjectDocument& document = m_session->document();
    const auto& authoring = document.animationAuthoring;
    const std::vector<AnimationComposition> noCompositions;
    const std::vector<AnimationAsset> noAssets;
    const std::vector<AnimationComposition>& compositions = authoring ? authoring->compositions : noCompositions;
    const std::vector<AnimationAsset>& assets = authoring ? authoring->assets : noAssets;
    // Reached when no composition was chosen yet or the current one is gone from the document. The
    // first one is taken, or an empty id if there is none, and selection and time start afresh.
    if (!currentComposition()) {
        m_currentCompositionId = compositions.empty() ? std::string() : compositions.front().id;
        m_selectedLayerId.clear();
        m_currentTimeUs = 0;
    }

    refreshCompositionRows(compositions);
    m_emptyLibraryLabel->setVisible(assets.empty());
    refreshAssetRows(assets);
    if (const AnimationComposition* composition = currentComposition())
        refreshCompositionFields(*composition);
    else
        pause();
    refreshCaptureStatus();

    m_refreshing = false;
    refreshInspector();
    refreshPreview();
}

void AnimationEditorWidget::refreshCompositionRows(const std::vector<AnimationComposition>& compositions)
{
    // Clearing and refilling would send change signals as if the user had picked another
    // composition. The blockers hold them back until this method ends.
    const QSignalBlocker blockChoice(m_compositionChoice);
    const QSignalBlocker blockList(m_compositionList);
    m_compositionChoice->clear();
    m_compositionList->clear();
    for (const AnimationComposition& composition : compositions) {
        const QString name = QString::fromStdString(composition.name);
        const QString id = QString::fromStdString(composition.id);
        // The id travels with the row as its data, because names need not be unique. The list
        // below stores it the same way.
        m_compositionChoice->addItem(name, id);
        // Five significant digits without trailing zeros: 12,500,000 microseconds are shown as
        // 12.5 and 10,000,000 as 10.
        const QString seconds = QString::number(double(composition.durationUs) / 1e6, 'g', 5);
        const QString text = name + QLatin1Char('\n') + seconds + pickLanguageText(m_english, " 秒 · ", " s · ") +
                             QString::number(composition.fps) + pickLanguageText(m_english, " 帧/秒", " FPS");
        auto* item = new QListWidgetItem(m_compositionIcon, text, m_compositionList);
        item->setData(Qt::UserRole, id);
        item->setSizeHint(QSize(0, 48));
        if (composition.id == m_currentCompositionId) {
            m_compositionChoice->setCurrentIndex(m_compositionChoice->count() - 1);
            m_compositionList->setCurrentItem(item);
        }
    }
}

void AnimationEditorWidget::refreshAssetRows(const std::vector<AnimationAsset>& assets)
{
    const QListWidgetItem* current = m_assetLibrary->currentItem();
    // The id is copied out before the rows are cleared, since clearing deletes the items and
    // leaves the pointer invalid. The row with the same id becomes current again below.
    const QString currentId = current ? current->data(Qt::UserRole).toString() : QString();
    m_assetLibrary->clear();
    for (const AnimationAsset& asset : assets) {
        const QString path = QString::fromStdString(asset.path);
        const QString seconds = QString::number(double(asset.durationUs) / 1e6, 'g', 5);
        QString kind;
        if (asset.kind == AnimationLayerKind::Audio)
            kind =
                pickLanguageText(m_english, "音频 · ", "Audio · ") + seconds + pickLanguageText(m_english, " 秒", " s");
        else if (asset.kind == AnimationLayerKind::Video)
            kind =
                pickLanguageText(m_english, "视频 · ", "Video · ") + seconds + pickLanguageText(m_english, " 秒", " s");
        else
            kind = pickLanguageText(m_english, "图片 · ", "Image · ") +
                   QStringLiteral("%1 × %2").arg(asset.width).arg(asset.height);
        // The disk is asked at each rebuild of the list, so a file that was moved or has come back
        // changes its mark at the next refresh, not at once.
        const QString offline =
            QFileInfo::exists(path) ? QString() : pickLanguageText(m_english, "离线 · ", "Offline · ");
        // Sound assets share the image icon; the second line of the row tells the kinds apart.
        const QIcon& icon = asset.kind == AnimationLayerKind::Video ? m_videoAssetIcon : m_imageAssetIcon;
        auto* item = new QListWidgetItem(icon, offline + QString::fromStdString(asset.name) + QLatin1Char('\n') + kind,
                                         m_assetLibrary);
        item->setSizeHint(QSize(0, 52));
        item->setData(Qt::UserRole, QString::fromStdString(asset.id));
        item->setData(AssetList::PathRole, path);
        item->setToolTip(path);
        if (!currentId.isEmpty() && QString::fromStdString(asset.id) == currentId)
            m_assetLibrary->setCurrentItem(item);
    }
}

void AnimationEditorWidget::refreshCompositionFields(const AnimationComposition& composition)
{
    // The end itself is outside the composition, so the last time allowed in 10,000,000
    // microseconds is 9,999,999. This pulls the playhead back when a composition became shorter; a
    // duration of 0 gives time 0.
    m_currentTimeUs =
        std::clamp<std::int64_t>(m_currentTimeUs, 0, std::max<std::int64_t>(0, composition.durationUs - 1));
    m_durationSpin->setValue(double(composition.durationUs) / 1e6);
    const QString rate = QString::number(composition.fps) + pickLanguageText(m_english, " 帧/秒", " FPS");
    int row = m_fpsCombo->findText(rate, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A frame rate without a row is added instead of being shown as a wrong one. The match is on
    // the full text, which includes the unit in the current language.
    if (row < 0) {
        m_fpsCombo->addItem(rate);
        row = m_fpsCombo->count() - 1;
    }
    m_fpsCombo->setCurrentIndex(row);
}

// Lists the effects whose animation source is the current composition, each with its capture
// status. The label is empty when there are none.
void AnimationEditorWidget::refreshCaptureStatus()
{
    const ProjectDocument& document = m_session->document();
    QStringList parts;
    for (const EffectRecord& effect : document.effects) {
        if (!effect.animationSource || effect.animationSource->compositionId != m_currentCompositionId)
            continue;
        parts << QString::fromStdString(effect.name) + QStringLiteral(" · ") +
                     QString::fromStdString(animationCaptureStatus(document, effect, m_english));
    }
    m_statusLabel->setText(parts.join(QStringLiteral("    ")));
}

// Passes the current state to the canvas, the sound, the timeline and the renderer. It runs at
// each playback tick, so the costly parts are done only after a new revision or another
// composition; otherwise the timeline just gets the selection and the time.
void AnimationEditorWidget::refreshPreview()
{
    if (!recordingIdle())
        return;
    const ProjectDocument& document = m_session->document();
    const std::uint64_t revision = m_session->revision();
    // The first call counts as a change because no revision is remembered yet. The id is compared
    // as well, since choosing another composition does not alter the document.
    const bool changed = !m_lastPreviewRevision || *m_lastPreviewRevision != revision ||
                         m_lastPreviewCompositionId != m_currentCompositionId;
    const bool playing = isPlaying();
    m_canvas->setContent(document, m_currentCompositionId, m_selectedLayerId, m_currentTimeUs,
                         static_cast<std::int64_t>(revision), true);
    m_audioController->sync(document, m_currentCompositionId, m_currentTimeUs, playing);
    if (changed)
        m_timeline->setAssets(document.animationAuthoring ? document.animationAuthoring->assets
                                                          : std::vector<AnimationAsset>{});
    if (const AnimationComposition* composition = currentComposition()) {
        if (changed)
            m_timeline->setComposition(*composition, m_selectedLayerId, m_currentTimeUs);
        else
            m_timeline->setSelection(m_selectedLayerId, m_currentTimeUs);
        // Committed states are keyed by twice the revision: even and never negative, unlike live previews.
        m_requestPreview(document, m_currentCompositionId, m_currentTimeUs, static_cast<std::int64_t>(revision * 2),
                         playing);
    } else {
        // Without a composition a late frame of the previous one must not appear. The timeline
        // gets an empty composition of 10 seconds at 25 fps to draw, and the canvas shows a hint
        // instead of a picture.
        m_previewController->cancelPendingFrame();
        AnimationComposition placeholder;
        placeholder.revision = 1;
        placeholder.durationUs = 10'000'000;
        placeholder.fps = 25;
        m_timeline->setComposition(std::move(placeholder), std::string(), 0);
        m_canvas->setFramePicture(QImage());
        m_canvas->setMessage(
            pickLanguageText(m_english, "新建动画或拖入素材开始制作。", "Create an animation or drop media to start."));
        m_canvas->update();
    }
    // Counting the points walks through every graph, so it is left out of plain time steps.
    if (changed) {
        std::size_t lamps = 0;
        if (document.graphs)
            for (const LightGraph& line : *document.graphs)
                lamps += line.points.size();
        // Read after setContent above, so that the size belongs to the document just handed to the
        // canvas.
        const QSize size = m_canvas->mapping().pixelSize;
        m_canvasInfoLabel->setText(QStringLiteral("%1 × %2 · %3").arg(size.width()).arg(size.height()).arg(lamps) +
                                   pickLanguageText(m_english, " 灯", " lamps"));
        // Remembered at the end, when the steps that depend on the change are done; the next call
        // compares against these values.
        m_lastPreviewRevision = revision;
        m_lastPreviewCompositionId = m_currentCompositionId;
    }
    // The spin box only shows the playhead here. Without the blocker its change signal could be
    // taken for a time typed by the user.
    const QSignalBlocker block(m_playheadSpin);
    m_playheadSpin->setValue(double(m_currentTimeUs) / 1e6);
}

// The one place that turns the three reference controls into an effect: canvas overlay, percent
// text, enabled state and stored settings. Its handlers call it on every change, so the settings
// follow a slider drag as it happens.
void AnimationEditorWidget::applyLampReference()
{
    const bool enabled = m_referenceCheck->isChecked();
    // A cleared box counts as mode 0 whatever row is chosen, and 0 is what gets stored. The next
    // start then shows row 0 with the box cleared, and ticking it selects row 1.
    const int mode = enabled ? m_referenceModeCombo->currentIndex() : 0;
    const int opacity = m_referenceSlider->value();
    // The slider's 0 to 100 becomes a fraction for the canvas, so 35 is passed as 0.35.
    m_canvas->setOverlay(mode, opacity / 100.0);
    m_referencePercentLabel->setText(QString::number(opacity) + QLatin1Char('%'));
    // The box stays usable while the other two controls are disabled, as it is the way to switch
    // the overlay on again.
    m_referenceModeCombo->setEnabled(enabled);
    m_referenceSlider->setEnabled(enabled);
    QSettings settings;
    settings.setValue(QStringLiteral("animation/referenceMode"), mode);
    settings.setValue(QStringLiteral("animation/referenceOpacity"), opacity);
}

} // namespace orvane
