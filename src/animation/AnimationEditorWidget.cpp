// The animation editor: construction, child signals, refresh, playback and the lamp-reference overlay.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/AssetList.h"
#include "animation/MusicAnalysisPanel.h"
#include "i18n/UiText.h"
#include "media/AnimationPreviewController.h"
#include "media/MusicAnalysisController.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "session/ProjectSession.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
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
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace orvane {

namespace {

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

AnimationEditorWidget::AnimationEditorWidget(ProjectSession* session, QWidget* parent,
                                             std::function<QString(QWidget*)> pickCloudVideo,
                                             std::function<QIcon(int)> iconProvider, CloudClient* cloudClient)
    : QWidget(parent)
    , m_session(session)
    , m_cloudClient(cloudClient)
    , m_pickCloudVideo(std::move(pickCloudVideo))
    , m_iconProvider(std::move(iconProvider))
{
    setObjectName(QStringLiteral("AnimationEditor"));
    setStyleSheet(QString::fromLatin1(kEditorStyle));

    m_compositionIcon = providerIcon(m_iconProvider, 40, QStyle::SP_MediaPlay);
    m_imageAssetIcon = providerIcon(m_iconProvider, 23, QStyle::SP_FileIcon);
    m_videoAssetIcon = providerIcon(m_iconProvider, 54, QStyle::SP_MediaPlay);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildToolbar());
    m_screenRecordingPanel = new ScreenRecordingPanel(this);
    m_screenRecordingPanel->hide();
    root->addWidget(m_screenRecordingPanel);
    m_recordingState = [panel = m_screenRecordingPanel] {
        return static_cast<int>(panel->recordingService()->state());
    };

    m_mainSplitter = new QSplitter(Qt::Horizontal, this);
    m_mainSplitter->setChildrenCollapsible(false);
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
    m_playbackTimer = new QTimer(this);
    m_playbackTimer->setTimerType(Qt::PreciseTimer);

    connectChildSignals();
    m_iconProvider = nullptr;

    applyReferenceOverlay();
    connect(m_session, &ProjectSession::documentChanged, this, &AnimationEditorWidget::refresh);
    refresh();
}

bool AnimationEditorWidget::recordingIdle() const
{
    return !m_recordingState || m_recordingState() == 0;
}

bool AnimationEditorWidget::isPlaying() const
{
    return m_playbackTimer && m_playbackTimer->isActive();
}

void AnimationEditorWidget::connectChildSignals()
{
    auto* panel = m_screenRecordingPanel;
    connect(panel, &ScreenRecordingPanel::closeRequested, this, [panel] { panel->hide(); });
    connect(panel, &ScreenRecordingPanel::saved, this,
            [this](const QString& path) { importFiles(QStringList{path}, false, -1); });
    connect(panel, &ScreenRecordingPanel::previewReady, this, [this](const QImage& image) {
        m_canvas->setFramePicture(image);
        m_canvas->setMessage(QString());
        m_canvas->update();
    });
    connect(panel, &ScreenRecordingPanel::recordingChanged, this, [this](bool recording) {
        if (recording) {
            pause();
            m_previewController->cancelPendingFrame();
            m_canvas->setFramePicture(QImage());
            m_canvas->setMessage(QString());
            m_canvas->setOutsidePictureMode(true);
            m_mainSplitter->setEnabled(false);
        } else {
            m_canvas->setOutsidePictureMode(false);
            m_mainSplitter->setEnabled(true);
            refreshPreview();
        }
    });

    connect(m_previewController, &AnimationPreviewController::frameReady, this,
            [this](const QImage& image, const QString& error) {
                if (!recordingIdle())
                    return;
                m_canvas->setFramePicture(image);
                m_canvas->setMessage(translateUiText(error, uiLanguageIsEnglish()));
                m_canvas->update();
            });
    connect(m_previewController, &AnimationPreviewController::cacheCleared, this, [this] {
        refreshPreview();
        m_messageLabel->setText(uiText("预览缓存已释放，素材和综合结果保留。"));
    });

    connect(m_musicAnalysisController, &MusicAnalysisController::waveformReady, m_timeline,
            &AnimationTimelineWidget::setWaveform);
    connect(m_musicAnalysisPanel, &MusicAnalysisPanel::previewChanged, this, &AnimationEditorWidget::showMusicPreview);
    connect(m_musicAnalysisPanel, &MusicAnalysisPanel::applyRequested, this,
            &AnimationEditorWidget::applyMusicAnalysis);

    connect(m_timeline, &AnimationTimelineWidget::rowHeightChanged, this, [this](int height) {
        QSettings().setValue(QStringLiteral("animation/trackHeight"), height);
        const QSignalBlocker block(m_trackHeightCombo);
        int index = m_trackHeightCombo->findData(height);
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
    connect(m_timeline, &AnimationTimelineWidget::layerEdited, this,
            [this](const AnimationLayer& layer) { editLayer(layer, QStringLiteral("图层时间轴")); });
    connect(m_canvas, &AnimationCanvasWidget::layerEdited, this,
            [this](const AnimationLayer& layer) { editLayer(layer, QStringLiteral("素材变换")); });
    connect(m_canvas, &AnimationCanvasWidget::layerPreview, this, [this](const AnimationLayer& layer) {
        requestLivePreview([&layer](AnimationComposition& composition) {
            for (AnimationLayer& stored : composition.layers)
                if (stored.id == layer.id)
                    stored = layer;
        });
    });
    connect(m_timeline, &AnimationTimelineWidget::layerReorderRequested, this,
            [this](const QString& id, int index) { moveLayerTo(id.toStdString(), index); });
    connect(m_timeline, &AnimationTimelineWidget::timeRequested, this, [this](qint64 timeUs) {
        pause();
        m_currentTimeUs = timeUs;
        refreshInspector();
        refreshPreview();
    });
    connect(m_canvas, &AnimationCanvasWidget::filesDropped, this,
            [this](const QStringList& paths) { importFiles(paths, true, -1); });
    connect(m_timeline, &AnimationTimelineWidget::filesDropped, this,
            [this](const QStringList& paths, qint64 timeUs) { importFiles(paths, true, timeUs); });
    connect(m_canvas, &AnimationCanvasWidget::deleteSelectionRequested, this, &AnimationEditorWidget::deleteLayer);
    connect(m_timeline, &AnimationTimelineWidget::deleteSelectionRequested, this, &AnimationEditorWidget::deleteLayer);
    connect(m_timeline, &AnimationTimelineWidget::keyDeletionRequested, this,
            [this](int property, qint64 timeUs) { deleteKey(property, timeUs); });
    connect(m_timeline, &AnimationTimelineWidget::keyAdditionRequested, this, [this](int property, qint64 timeUs) {
        pause();
        m_currentTimeUs = timeUs;
        setKeyAtCurrentTime(property);
        refreshInspector();
        refreshPreview();
    });
    connect(m_playbackTimer, &QTimer::timeout, this, &AnimationEditorWidget::playbackTick);
}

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

std::optional<AnimationLayer> AnimationEditorWidget::currentLayer() const
{
    const AnimationComposition* composition = currentComposition();
    if (!composition || m_selectedLayerId.empty())
        return std::nullopt;
    for (const AnimationLayer& layer : composition->layers)
        if (layer.id == m_selectedLayerId)
            return layer;
    return std::nullopt;
}

std::int64_t AnimationEditorWidget::layerTime() const
{
    const std::optional<AnimationLayer> layer = currentLayer();
    return layer ? std::max<std::int64_t>(0, m_currentTimeUs - layer->startUs) : 0;
}

void AnimationEditorWidget::showMessage(const QString& text)
{
    m_messageLabel->setText(translateUiText(text, uiLanguageIsEnglish()));
}

void AnimationEditorWidget::reportNotYetAvailable()
{
    showMessage(QStringLiteral("此功能尚未完成迁移。"));
}

void AnimationEditorWidget::selectComposition(const std::string& id)
{
    m_currentCompositionId = id;
    pause();
    m_selectedLayerId.clear();
    m_canvas->resetView();
    refresh();
}

void AnimationEditorWidget::selectLayer(const QString& layerId)
{
    m_selectedLayerId = layerId.toStdString();
    if (!layerId.isEmpty())
        m_authoringStack->setCurrentIndex(1);
    refreshInspector();
    refreshPreview();
}

void AnimationEditorWidget::editComposition(const QString& undoLabel,
                                            const std::function<void(AnimationComposition&)>& edit,
                                            bool advanceRevision)
{
    const std::string id = m_currentCompositionId;
    QString error;
    const bool ok = m_session->editDocument(
        undoLabel,
        [&](ProjectDocument& document) -> std::optional<std::string> {
            for (AnimationComposition& composition : document.mutableAnimationAuthoring().compositions) {
                if (composition.id != id)
                    continue;
                edit(composition);
                if (advanceRevision)
                    ++composition.revision;
                return std::nullopt;
            }
            return std::string("Animation no longer exists.");
        },
        &error);
    if (!ok)
        showMessage(error);
}

void AnimationEditorWidget::editLayer(const AnimationLayer& layer, const QString& undoLabel)
{
    const std::optional<AnimationLayer> stored = [&]() -> std::optional<AnimationLayer> {
        if (const AnimationComposition* composition = currentComposition())
            for (const AnimationLayer& candidate : composition->layers)
                if (candidate.id == layer.id)
                    return candidate;
        return std::nullopt;
    }();
    if (stored && stored->locked) {
        AnimationLayer allowed = *stored;
        allowed.name = layer.name;
        allowed.visible = layer.visible;
        allowed.locked = layer.locked;
        allowed.solo = layer.solo;
        if (!(allowed == layer)) {
            showMessage(QStringLiteral("此图层已锁定。"));
            refreshInspector();
            return;
        }
    }
    editComposition(
        undoLabel,
        [&layer](AnimationComposition& composition) {
            for (AnimationLayer& candidate : composition.layers)
                if (candidate.id == layer.id)
                    candidate = layer;
        },
        true);
}

void AnimationEditorWidget::requestLivePreview(const std::function<void(AnimationComposition&)>& change)
{
    if (!recordingIdle() || !currentComposition())
        return;
    ProjectDocument copy = m_session->document();
    for (AnimationComposition& composition : copy.mutableAnimationAuthoring().compositions)
        if (composition.id == m_currentCompositionId)
            change(composition);
    const std::int64_t version = -m_previewSerial - 2;
    ++m_previewSerial;
    m_previewController->requestFrame(std::move(copy), m_currentCompositionId, m_currentTimeUs, version, false);
}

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
    m_playbackStartUs = m_currentTimeUs;
    m_playbackClock.start();
    m_playbackTimer->start(std::max(1, 1000 / std::max(1, composition->fps)));
    m_playPauseButton->setIcon(m_pauseIcon);
    m_playPauseButton->setToolTip(pickLanguageText(m_english, "暂停", "Pause"));
    refreshPreview();
}

void AnimationEditorWidget::pause()
{
    // Preview sound follows once the audio preview is part of the editor.
    m_playbackTimer->stop();
    m_playPauseButton->setIcon(m_playIcon);
    m_playPauseButton->setToolTip(pickLanguageText(m_english, "播放", "Play"));
    refreshInspector();
}

void AnimationEditorWidget::playbackTick()
{
    const AnimationComposition* composition = currentComposition();
    if (!composition) {
        pause();
        return;
    }
    const std::int64_t duration = std::max<std::int64_t>(1, composition->durationUs);
    std::int64_t time = (m_playbackStartUs + m_playbackClock.nsecsElapsed() / 1000) % duration;
    if (composition->fps > 0) {
        const std::int64_t frame = time * composition->fps / 1'000'000;
        time = frame * 1'000'000 / composition->fps;
    }
    m_currentTimeUs = time;
    refreshInspector();
    refreshPreview();
}

void AnimationEditorWidget::refresh()
{
    m_refreshing = true;
    const auto& authoring = m_session->document().animationAuthoring;
    const std::vector<AnimationComposition> none;
    const std::vector<AnimationComposition>& compositions = authoring ? authoring->compositions : none;
    if (!currentComposition()) {
        m_currentCompositionId = compositions.empty() ? std::string() : compositions.front().id;
        m_selectedLayerId.clear();
        m_currentTimeUs = 0;
    }

    m_compositionList->clear();
    m_compositionChoice->clear();
    for (const AnimationComposition& composition : compositions) {
        const QString name = QString::fromStdString(composition.name);
        const QString id = QString::fromStdString(composition.id);
        auto* item = new QListWidgetItem(m_compositionIcon, name, m_compositionList);
        item->setData(Qt::UserRole, id);
        m_compositionChoice->addItem(name, id);
        if (composition.id == m_currentCompositionId) {
            m_compositionList->setCurrentItem(item);
            m_compositionChoice->setCurrentIndex(m_compositionChoice->count() - 1);
        }
    }

    m_assetLibrary->clear();
    const std::vector<AnimationAsset> noAssets;
    const std::vector<AnimationAsset>& assets = authoring ? authoring->assets : noAssets;
    for (const AnimationAsset& asset : assets) {
        const QIcon& icon = asset.kind == AnimationLayerKind::Image ? m_imageAssetIcon : m_videoAssetIcon;
        auto* item = new QListWidgetItem(icon, QString::fromStdString(asset.name), m_assetLibrary);
        item->setData(Qt::UserRole, QString::fromStdString(asset.id));
        item->setData(AssetList::PathRole, QString::fromStdString(asset.path));
        item->setToolTip(QString::fromStdString(asset.path));
    }
    m_emptyLibraryLabel->setVisible(assets.empty());

    const AnimationComposition* composition = currentComposition();
    m_statusLabel->setText(composition ? QStringLiteral("%1 · %2 × %3")
                                             .arg(QString::fromStdString(composition->name))
                                             .arg(composition->layers.size())
                                             .arg(composition->fps)
                                       : QString());
    m_timeline->setAssets(assets);
    m_timeline->setComposition(composition ? *composition : AnimationComposition{}, m_selectedLayerId, m_currentTimeUs);
    m_refreshing = false;
    refreshInspector();
    refreshPreview();
}

void AnimationEditorWidget::refreshPreview()
{
    if (!recordingIdle())
        return;
    const ProjectDocument& document = m_session->document();
    const auto revision = static_cast<std::int64_t>(m_session->revision());
    m_canvas->setContent(document, m_currentCompositionId, m_selectedLayerId, m_currentTimeUs, revision, true);
    const QSize size = m_canvas->mapping().pixelSize;
    std::size_t lamps = 0;
    if (document.graphs)
        for (const LightGraph& line : *document.graphs)
            lamps += line.points.size();
    m_canvasInfoLabel->setText(pickLanguageText(m_english, "%1 × %2 像素 · %3 个灯点", "%1 × %2 px · %3 lamps")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(lamps));
    if (!currentComposition())
        return;
    m_previewController->requestFrame(document, m_currentCompositionId, m_currentTimeUs, revision, false);
    m_lastPreviewRevision = revision;
    m_lastPreviewCompositionId = m_currentCompositionId;
}

void AnimationEditorWidget::applyReferenceOverlay()
{
    const bool enabled = m_referenceCheck->isChecked();
    const int mode = enabled ? m_referenceModeCombo->currentIndex() : 0;
    const int opacity = m_referenceSlider->value();
    m_canvas->setOverlay(mode, opacity / 100.0);
    m_referencePercentLabel->setText(QString::number(opacity) + QLatin1Char('%'));
    m_referenceModeCombo->setEnabled(enabled);
    m_referenceSlider->setEnabled(enabled);
    QSettings settings;
    settings.setValue(QStringLiteral("animation/referenceMode"), mode);
    settings.setValue(QStringLiteral("animation/referenceOpacity"), opacity);
}

} // namespace orvane
