// Controls, texts and the hand-over of the music analysis panel.
#include "animation/MusicAnalysisPanel.h"

#include "i18n/UiText.h"
#include "model/AnimationOnsets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Builds the panel's widgets and runs one audio layer through analysing, previewing, correcting
// and applying. setAudioLayer() stores the layer and hands its asset to the controller; start()
// fixes the options and asks for an analysis, and the controller's signals bring back progress, a
// failure or a result. currentChoice() merges that result with the grid controls and feeds both
// previewChanged and applyRequested. The status line is derived from m_result, m_error, m_canceled
// and m_analyzing, so these are set before retranslate() is called.
const char* const SensitivityKey = "music/sensitivity";
const char* const MinimumIntervalKey = "music/minimumInterval";

} // namespace

MusicAnalysisPanel::MusicAnalysisPanel(MusicAnalysisController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // Lets the choice travel as a signal argument through queued connections.
    qRegisterMetaType<MusicAnalysisChoice>();
    setObjectName(QStringLiteral("MusicAnalysisPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(5);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("MusicAnalysisClose"));
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    layout->addLayout(header);

    const QSettings settings;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    m_rangeLabel = new QLabel(this);
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("MusicAnalysisRange"));
    // Both entries are blank until retranslate() names them. start() relies on their order: index
    // 0 is the clip, index 1 the whole source.
    m_range->addItem(QString());
    m_range->addItem(QString());
    m_sensitivityLabel = new QLabel(this);
    m_sensitivity = new QSlider(Qt::Horizontal, this);
    m_sensitivity->setObjectName(QStringLiteral("MusicAnalysisSensitivity"));
    m_sensitivity->setRange(0, 100);
    // A stored value outside the slider's range is pulled back in, so 130 becomes 100; with
    // nothing stored the slider starts at 50.
    m_sensitivity->setValue(std::clamp(settings.value(SensitivityKey, 50).toInt(), 0, 100));
    m_intervalLabel = new QLabel(this);
    m_interval = new QSpinBox(this);
    m_interval->setObjectName(QStringLiteral("MusicAnalysisInterval"));
    m_interval->setRange(20, 2000);
    m_interval->setValue(std::clamp(settings.value(MinimumIntervalKey, 200).toInt(), 20, 2000));
    m_lowFrequency = new QCheckBox(this);
    m_lowFrequency->setObjectName(QStringLiteral("MusicAnalysisLowFrequency"));
    grid->addWidget(m_rangeLabel, 0, 0);
    grid->addWidget(m_range, 0, 1);
    grid->addWidget(m_sensitivityLabel, 0, 2);
    grid->addWidget(m_sensitivity, 0, 3);
    grid->addWidget(m_intervalLabel, 1, 0);
    grid->addWidget(m_interval, 1, 1);
    grid->addWidget(m_lowFrequency, 1, 2, 1, 2);
    layout->addLayout(grid);

    auto* kinds = new QHBoxLayout;
    m_onsets = new QCheckBox(this);
    m_onsets->setObjectName(QStringLiteral("MusicAnalysisOnsets"));
    m_onsets->setChecked(true);
    m_useGrid = new QCheckBox(this);
    m_useGrid->setObjectName(QStringLiteral("MusicAnalysisUseGrid"));
    kinds->addWidget(m_onsets);
    kinds->addWidget(m_useGrid);
    kinds->addStretch();
    layout->addLayout(kinds);

    auto* gridRow = new QHBoxLayout;
    m_bpmLabel = new QLabel(this);
    m_bpm = new QDoubleSpinBox(this);
    m_bpm->setObjectName(QStringLiteral("MusicAnalysisBpm"));
    m_bpm->setRange(20, 400);
    m_bpm->setDecimals(3);
    m_bpm->setValue(120);
    // Without keyboard tracking, typing 240 reports one change when the entry is finished, not an
    // earlier one for 24, so half-typed tempos are never previewed.
    m_bpm->setKeyboardTracking(false);
    m_half = new QPushButton(this);
    m_double = new QPushButton(this);
    m_originLabel = new QLabel(this);
    m_origin = new QDoubleSpinBox(this);
    m_origin->setObjectName(QStringLiteral("MusicAnalysisGridOrigin"));
    m_origin->setRange(0, 3600);
    m_origin->setDecimals(6);
    m_origin->setKeyboardTracking(false);
    m_meterLabel = new QLabel(this);
    m_beatsPerBar = new QSpinBox(this);
    m_beatsPerBar->setObjectName(QStringLiteral("MusicAnalysisBeatsPerBar"));
    m_beatsPerBar->setRange(1, 32);
    m_beatsPerBar->setValue(4);
    m_beatUnit = new QComboBox(this);
    // The item data holds the number that currentChoice() reads back. Index 1 is 4, which makes
    // the initial meter 4/4.
    for (const int unit : {2, 4, 8, 16})
        m_beatUnit->addItem(QString::number(unit), unit);
    m_beatUnit->setCurrentIndex(1);
    gridRow->addWidget(m_bpmLabel);
    gridRow->addWidget(m_bpm);
    gridRow->addWidget(m_half);
    gridRow->addWidget(m_double);
    gridRow->addWidget(m_originLabel);
    gridRow->addWidget(m_origin);
    gridRow->addWidget(m_meterLabel);
    gridRow->addWidget(m_beatsPerBar);
    gridRow->addWidget(new QLabel(QStringLiteral("/"), this));
    gridRow->addWidget(m_beatUnit);
    gridRow->addStretch();
    layout->addLayout(gridRow);

    auto* actions = new QHBoxLayout;
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("MusicAnalysisStart"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("MusicAnalysisCancel"));
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(true);
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("MusicAnalysisApply"));
    actions->addWidget(m_start);
    actions->addWidget(m_cancel);
    actions->addWidget(m_progress, 1);
    actions->addWidget(m_apply);
    layout->addLayout(actions);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("MusicAnalysisStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);

    // Start stays off until setAudioLayer() gets an unlocked layer, and Apply until canApply()
    // holds.
    m_apply->setEnabled(false);
    m_cancel->setEnabled(false);
    m_start->setEnabled(false);
    m_progress->hide();

    // Cancelling comes first, so an error reported during that call is wiped by clearResults(),
    // which also withdraws the preview.
    connect(m_close, &QPushButton::clicked, this, [this] {
        m_controller->cancel();
        clearResults();
        hide();
    });
    connect(m_cancel, &QPushButton::clicked, this, &MusicAnalysisPanel::cancelAnalysis);
    connect(m_start, &QPushButton::clicked, this, &MusicAnalysisPanel::start);
    connect(m_apply, &QPushButton::clicked, this, &MusicAnalysisPanel::apply);
    // Halving stops at the spin box's minimum: 120 gives 60, but 30 gives 20, not 15. A changed
    // value arrives through valueChanged and so counts as a manual edit.
    connect(m_half, &QPushButton::clicked, this, [this] { m_bpm->setValue(std::max(m_bpm->value() * 0.5, 20.0)); });
    connect(m_double, &QPushButton::clicked, this, [this] { m_bpm->setValue(std::min(m_bpm->value() * 2.0, 400.0)); });
    connect(m_bpm, &QDoubleSpinBox::valueChanged, this, &MusicAnalysisPanel::markGridEdited);
    connect(m_origin, &QDoubleSpinBox::valueChanged, this, &MusicAnalysisPanel::markGridEdited);
    connect(m_beatsPerBar, &QSpinBox::valueChanged, this, &MusicAnalysisPanel::markGridEdited);
    // activated fires for the user's own picks, while the spin boxes' valueChanged also fires on
    // setValue() and therefore needs the m_syncing guard.
    connect(m_beatUnit, &QComboBox::activated, this, &MusicAnalysisPanel::markGridEdited);
    connect(m_onsets, &QCheckBox::toggled, this, &MusicAnalysisPanel::refreshGridPreview);
    connect(m_useGrid, &QCheckBox::toggled, this, [this] {
        // Without a detected grid, any grid switched on here is the user's own and is marked
        // edited. Toggling a detected grid off and on leaves the mark as it was.
        if (!m_syncing && (!m_result || !m_result->beatGrid))
            m_gridEdited = true;
        refreshGridPreview();
    });

    connect(m_controller, &MusicAnalysisController::busyChanged, this, &MusicAnalysisPanel::onBusyChanged);
    connect(m_controller, &MusicAnalysisController::progressChanged, m_progress, &QProgressBar::setValue);
    connect(m_controller, &MusicAnalysisController::failed, this, &MusicAnalysisPanel::onFailed);
    connect(m_controller, &MusicAnalysisController::analysisReady, this, &MusicAnalysisPanel::onAnalysisReady);

    // No result exists yet, so this call disables the grid controls and emits nothing.
    refreshGridPreview();
    retranslate();
    hide();
}

QString MusicAnalysisPanel::text(const char* chinese, const char* english) const
{
    return QString::fromUtf8(m_english ? english : chinese);
}

void MusicAnalysisPanel::applyLanguage(bool english)
{
    m_english = english;
    retranslate();
}

// Besides following a language switch, this is how the other methods refresh the status line after
// changing the state behind it.
void MusicAnalysisPanel::retranslate()
{
    m_title->setText(text("音乐分析 · ", "Music analysis · ") + QString::fromStdString(m_asset.name));
    m_close->setText(text("收起", "Hide"));
    m_rangeLabel->setText(text("分析范围", "Analyze"));
    m_range->setItemText(0, text("当前片段", "Current clip"));
    m_range->setItemText(1, text("整首音乐", "Full source"));
    m_sensitivityLabel->setText(text("灵敏度", "Sensitivity"));
    m_intervalLabel->setText(text("最小标记间隔", "Minimum onset interval"));
    m_interval->setSuffix(text(" 毫秒", " ms"));
    m_lowFrequency->setText(text("低频优先", "Prefer low frequencies"));
    m_onsets->setText(text("瞬态标记", "Onset markers"));
    m_useGrid->setText(text("使用节拍网格", "Use beat grid"));
    m_bpmLabel->setText(text("四分音符拍速", "Quarter-note BPM"));
    m_originLabel->setText(text("网格起点", "Grid origin"));
    m_origin->setSuffix(text(" 秒", " s"));
    m_meterLabel->setText(text("拍号", "Meter"));
    m_half->setText(text("减半", "Half"));
    m_double->setText(text("加倍", "Double"));
    m_start->setText(text("分析预览", "Analyze and preview"));
    m_cancel->setText(text("取消", "Cancel"));
    m_apply->setText(text("应用结果", "Apply results"));
    const QString status = statusText();
    if (!status.isNull())
        m_status->setText(status);
}

// The first matching state wins: a result hides an error, an error hides a cancellation, and each
// of them hides a running analysis. A new run must clear the stronger states first, as start()
// does through clearResults().
QString MusicAnalysisPanel::statusText() const
{
    if (m_result) {
        return QString::number(m_result->onsets.size()) + text(" 个候选标记。", " candidate markers. ") +
               (m_result->beatGrid ? text("节拍网格可人工修正；应用后可撤销。",
                                          "The grid can be corrected manually. Applying can be undone.")
                                   : text("未检测到稳定节拍，可手动设置网格。",
                                          "No stable beat detected. You may set the grid manually."));
    }
    // The error is stored as received and translated on display, so a language switch also changes
    // a failure already shown.
    if (!m_error.isEmpty())
        return text("音乐分析失败：", "Music analysis failed: ") + translateUiText(m_error, m_english);
    if (m_canceled)
        return text("分析已取消，工程未改变。", "Analysis canceled. The project was not changed.");
    if (m_analyzing)
        return text("正在分析，结果将先预览。", "Analyzing. Results will be previewed first.");
    if (m_controller->isBusy())
        return QString(); // a waveform-only task: the line keeps its text
    return text("分析结果先预览，确认后添加到工程；已制作的效果保持原位。",
                "Preview suggestions before applying. Existing effects keep their positions.");
}

bool MusicAnalysisPanel::canApply() const
{
    return m_result.has_value() && !m_layer.locked && !m_controller->isBusy();
}

// Forgets the outcome of the last analysis but does not stop the controller; callers that want
// running work ended cancel it first.
void MusicAnalysisPanel::clearResults()
{
    m_result.reset();
    m_error.clear();
    m_canceled = false;
    m_analyzing = false;
    m_apply->setEnabled(false);
    refreshGridPreview();
    retranslate();
    // With m_result gone refreshGridPreview() emits nothing, so the empty choice that withdraws
    // the preview is sent here. It carries the current m_layerId, so a caller switching layers
    // must call this method before replacing the id.
    Q_EMIT previewChanged(m_layerId, MusicAnalysisChoice{});
}

// Calling this again for the same layer keeps the result, as long as the layer id, the asset's
// identity and the clip range all match the stored ones. A difference in any of them cancels the
// work and drops the result.
void MusicAnalysisPanel::setAudioLayer(const AnimationAsset* asset, const AnimationLayer* layer)
{
    if (!asset || !layer || !asset->hasAudio) {
        m_controller->setAsset(AnimationAsset{});
        clearResults();
        // Cleared after clearResults(), so the withdrawn preview still names the old layer. The
        // empty id then makes start() and apply() turn back early.
        m_layerId.clear();
        m_start->setEnabled(false);
        return;
    }
    const QString layerId = QString::fromStdString(layer->id);
    const std::int64_t clipStart = layer->sourceOffsetUs;
    // The clip is measured in source time: an offset of 2,000,000 and a duration of 5,000,000 give
    // the range 2,000,000 to 7,000,000 microseconds.
    const std::int64_t clipEnd = layer->sourceOffsetUs + layer->durationUs;
    const bool unchanged = layerId == m_layerId && asset->id == m_asset.id && asset->path == m_asset.path &&
                           asset->sourceBytes == m_asset.sourceBytes &&
                           asset->sourceModifiedMs == m_asset.sourceModifiedMs && clipStart == m_clipStartUs &&
                           clipEnd == m_clipEndUs;
    if (unchanged) {
        if (layer != m_layerAddress) {
            m_layer = *layer;
            m_layerAddress = layer;
        }
    } else {
        // The stored layer id is still the previous one here, so clearResults() withdraws the
        // preview from the layer that showed it.
        m_controller->cancel();
        clearResults();
        m_layer = *layer;
        m_layerAddress = layer;
    }
    m_asset = *asset;
    m_layerId = layerId;
    m_clipStartUs = clipStart;
    m_clipEndUs = clipEnd;
    m_controller->setAsset(m_asset);
    m_start->setEnabled(!m_layer.locked);
    m_apply->setEnabled(canApply());
    retranslate();
}

void MusicAnalysisPanel::start()
{
    if (m_layerId.isEmpty())
        return;
    // Must come before m_analyzing is set, because clearResults() resets that flag.
    clearResults();
    MusicAnalysisOptions options;
    options.sensitivity = m_sensitivity->value() / 100.0;
    options.minimumIntervalUs = std::int64_t(m_interval->value()) * 1000;
    options.preferLowFrequencies = m_lowFrequency->isChecked();
    if (m_range->currentIndex() == 0) {
        options.rangeStartUs = m_clipStartUs;
        options.rangeEndUs = m_clipEndUs;
    } else {
        options.rangeStartUs = 0;
        options.rangeEndUs = m_asset.durationUs;
    }
    // Kept so that the preview and Apply use the range that was analysed, even if the range box is
    // changed afterwards.
    m_options = options;
    QSettings settings;
    // These two settings are saved when an analysis is started; moving the controls alone stores
    // nothing.
    settings.setValue(SensitivityKey, m_sensitivity->value());
    settings.setValue(MinimumIntervalKey, m_interval->value());
    m_analyzing = true;
    retranslate();
    const AnimationAsset& current = m_controller->asset();
    if (current.hasAudio && !current.path.empty())
        m_controller->requestAnalysis(options);
}

void MusicAnalysisPanel::cancelAnalysis()
{
    m_controller->cancel();
    m_canceled = true;
    m_analyzing = false;
    // Cleared after the cancel() call, since an error left here would outrank the cancellation in
    // statusText().
    m_error.clear();
    retranslate();
}

void MusicAnalysisPanel::onBusyChanged(bool busy)
{
    m_cancel->setEnabled(busy);
    m_progress->setVisible(busy);
    m_apply->setEnabled(canApply());
}

void MusicAnalysisPanel::onFailed(const QString& error)
{
    m_error = error;
    m_analyzing = false;
    retranslate();
    m_apply->setEnabled(false);
}

void MusicAnalysisPanel::onAnalysisReady(const MusicAnalysisResult& result)
{
    MusicAnalysisResult filtered = result;
    // The filtered list replaces the raw one, so the marker count, the preview and Apply all work
    // on the same onsets.
    filtered.onsets = filterNewOnsets(result.onsets, m_layer);
    m_result = std::move(filtered);
    m_analyzing = false;
    m_error.clear();
    m_canceled = false;
    // The setters below fire the same change signals as the user's edits. The flag makes
    // markGridEdited() ignore them, so a freshly detected grid is not marked as edited.
    m_syncing = true;
    m_gridEdited = false;
    m_useGrid->setChecked(m_result->beatGrid.has_value());
    if (m_result->beatGrid) {
        // The tempo is later read back from the spin box, so it is held to 20 to 400 and three
        // decimals: 128.0004 becomes 128. The meter controls keep their values.
        m_bpm->setValue(m_result->beatGrid->bpm);
        m_origin->setValue(double(m_result->beatGrid->originUs) / 1'000'000.0);
    } else {
        // Without a detected beat a manual grid begins at the analysed range: a start of 2,000,000
        // shows as 2 seconds. The tempo stays as it was.
        m_origin->setValue(double(m_options.rangeStartUs) / 1'000'000.0);
    }
    m_syncing = false;
    m_apply->setEnabled(canApply());
    retranslate();
    // Changes made during the sync did not reach the preview through markGridEdited(), so the
    // final values are sent here.
    refreshGridPreview();
}

void MusicAnalysisPanel::markGridEdited()
{
    if (m_syncing)
        return;
    m_gridEdited = true;
    refreshGridPreview();
}

void MusicAnalysisPanel::refreshGridPreview()
{
    // The controls are usable just while a result exists and the grid is switched on, as their
    // values have no effect otherwise.
    const bool gridControls = m_result.has_value() && m_useGrid->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_bpm, m_origin, m_half, m_double, m_beatsPerBar, m_beatUnit})
        control->setEnabled(gridControls);
    if (m_result)
        Q_EMIT previewChanged(m_layerId, currentChoice());
}

// Builds the choice from the stored result and the present state of the controls; without a result
// it is empty.
MusicAnalysisChoice MusicAnalysisPanel::currentChoice() const
{
    MusicAnalysisChoice choice;
    if (!m_result)
        return choice;
    choice.rangeStartUs = m_options.rangeStartUs;
    choice.rangeEndUs = m_options.rangeEndUs;
    if (m_onsets->isChecked())
        choice.onsets = m_result->onsets;
    if (m_useGrid->isChecked()) {
        BeatGrid grid;
        grid.bpm = m_bpm->value();
        // Rounding matters because seconds such as 1.234567 may multiply to slightly under
        // 1,234,567, and plain truncation would then lose a microsecond.
        grid.originUs = static_cast<std::int64_t>(std::round(m_origin->value() * 1'000'000.0));
        grid.firstUs = m_options.rangeStartUs;
        // The grid ends at the shortest of the three: with a range end of 30 s, an asset of 29 s
        // and an analysed duration of 28.5 s it ends at 28.5 s.
        grid.endUs = std::min({m_result->durationUs, m_asset.durationUs, m_options.rangeEndUs});
        grid.beatsPerBar = m_beatsPerBar->value();
        grid.beatUnit = m_beatUnit->currentData().toInt();
        grid.enabled = true;
        grid.edited = m_gridEdited;
        choice.beatGrid = grid;
    }
    return choice;
}

void MusicAnalysisPanel::apply()
{
    if (!m_result || m_layerId.isEmpty() || !m_controller->sourceUnchanged()) {
        // Written straight to the label and not kept as state, so the next retranslate() replaces
        // the message.
        m_status->setText(
            text("音乐文件已改变，请重新导入并分析。", "The music file changed. Reimport and analyze it again."));
        return;
    }
    const MusicAnalysisChoice choice = currentChoice();
    // An origin exactly at the end of the audio still passes. A range starting at 10 s in an 8 s
    // source gives a grid from 10 s to 8 s and is refused.
    if (choice.beatGrid &&
        (choice.beatGrid->originUs > m_asset.durationUs || choice.beatGrid->firstUs >= choice.beatGrid->endUs)) {
        m_status->setText(
            text("网格起点或分析范围超出声音时长。", "The grid origin or analysis range exceeds the audio duration."));
        return;
    }
    // The result stays in place after this signal, so the preview and the controls remain as they
    // are.
    Q_EMIT applyRequested(m_layerId, choice);
}

} // namespace orvane
