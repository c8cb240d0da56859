// Handlers of the timeline bar (play state, playback speed, ruler zoom and frame picks), the
// canvas settings of the footer, the effect tree beside the effect selector, and the linked
// height of the sampling template.
#include "app/workbench/Workbench.h"

#include "app/icons/ToolbarIcon.h"
#include "app/timeline/FrameTimelineWidget.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "session/ProjectSession.h"
#include "app/MainWindowForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Links the timeline, canvas and effect widgets to each other and to the project.
// connectTimelineHandlers makes the connections, so the widgets it names must be built before it
// runs. Changes to the project go through the session's editDocument, and a refusal is shown with
// showWarning. A frame picked on the ruler only moves the frame list's row, and the list's signal
// then updates the ruler; the effect tree and the effect selector follow each other in the same
// way. The template height functions stand apart and serve the export dialog.
constexpr int MaxTemplateHeight = 8192;
// Smallest grid spacing accepted; it also shuts out zero and negative values.
constexpr double MinGridSpacing = 1e-6;

} // namespace

// Makes each connection once. Calling it again would connect the handlers twice, and one click
// would then run two edits.
void Workbench::connectTimelineHandlers()
{
    // The main window's own toggle handler runs first and may refuse to play (no frames): the
    // icon follows the state the button ended in.
    connect(m_form->playPauseButton, &QPushButton::toggled, this,
            [this] { showPlayState(m_form->playPauseButton->isChecked()); });
    connect(m_playbackFps, &QDoubleSpinBox::valueChanged, this, &Workbench::applyPlaybackFps);
    connect(m_frameRuler, &FrameTimelineWidget::zoomChanged, this, &Workbench::showTimelineZoom);
    connect(m_frameRuler, &FrameTimelineWidget::frameRequested, this, &Workbench::showRequestedFrame);
    connect(m_form->frameListWidget, &QListWidget::currentRowChanged, this, &Workbench::updateFrameRuler);
    // The position in this array is the index applyCanvasSetting works with: 0 snap, 1 orthogonal,
    // 2 grid. The two must change together.
    const char* const boxNames[] = {"WorkbenchSnap", "WorkbenchOrtho", "WorkbenchGrid"};
    for (int index = 0; index < 3; ++index) {
        auto* box = m_footer->findChild<QCheckBox*>(QLatin1String(boxNames[index]));
        if (!box)
            continue;
        connect(box, &QCheckBox::toggled, this,
                [this, box, index](bool checked) { applyCanvasSetting(box, index, checked); });
    }
    // Fires on Enter or when the field loses focus, so a half-typed number is not judged at each
    // key.
    connect(m_gridSpacing, &QLineEdit::editingFinished, this, &Workbench::applyGridSpacing);
    connect(m_effectTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { followEffectTree(current); });
    connect(m_form->effectComboBox, &QComboBox::currentIndexChanged, this, &Workbench::followEffectSelector);
}

// Shows what the next click will do: the pause icon while playing, the play icon otherwise.
// m_pauseShown remembers the last state drawn, so a repeated state costs nothing, but it must
// match the icon the button starts with.
void Workbench::showPlayState(bool playing)
{
    if (playing == m_pauseShown)
        return;
    m_pauseShown = playing;
    m_form->playPauseButton->setIcon(toolbarIcon(playing ? ActionCode::Pause : ActionCode::Play, 32));
    bindUiText(m_form->playPauseButton, playing ? QStringLiteral("暂停") : QStringLiteral("播放"), "toolTip");
}

double Workbench::playbackFps() const
{
    return m_playbackFps->value();
}

// Writes one duration to all frames of the current effect, replacing any individual durations. The
// value is whole milliseconds: 30 FPS gives 33.3 and is stored as 33, 24 FPS gives 41.7 and is
// stored as 42. Without a current effect nothing happens.
void Workbench::applyPlaybackFps(double fps)
{
    const int effectIndex = m_form->currentEffectIndex();
    if (effectIndex < 0)
        return;
    // std::round keeps halves away from zero; 120 FPS gives 8 ms, never 0.
    const auto durationMs = static_cast<std::uint32_t>(std::max(1.0, std::round(1000.0 / fps)));
    QString error;
    const bool edited = m_session->editDocument(
        translateUiText(QStringLiteral("播放速度"), m_uiLanguage),
        [effectIndex, durationMs](ProjectDocument& document) -> std::optional<std::string> {
            // The index comes from the form, not from the document being edited, so it is checked
            // again here before it is used. The returned text makes the edit fail.
            if (static_cast<std::size_t>(effectIndex) >= document.effects.size())
                return std::string("Effect index is out of range.");
            for (AnimationFrame& frame : document.effects[static_cast<std::size_t>(effectIndex)].frames)
                frame.durationMs = durationMs;
            return std::nullopt;
        },
        &error);
    if (!edited)
        showWarning(error);
}

// Below one pixel per frame a decimal is kept, since 0.5 would otherwise lose its meaning; 12.4 is
// shown as 12.
void Workbench::showTimelineZoom(double pixelsPerFrame)
{
    const QString value = QString::number(pixelsPerFrame, 'f', pixelsPerFrame < 1.0 ? 1 : 0);
    bindUiText(m_zoomLabel, QStringLiteral("%1 像素/帧").arg(value), "text");
}

// Moves the list to the requested frame and ignores numbers outside it. The ruler is not touched
// here: the row change calls updateFrameRuler.
void Workbench::showRequestedFrame(int frame)
{
    if (frame >= 0 && frame < m_form->frameListWidget->count())
        m_form->frameListWidget->setCurrentRow(frame);
}

// Takes both the count and the row from the list, so the ruler cannot disagree with it. The row is
// -1 when no frame is selected.
void Workbench::updateFrameRuler()
{
    if (m_frameRuler)
        m_frameRuler->setFrames(m_form->frameListWidget->count(), m_form->frameListWidget->currentRow());
}

// Stores one checkbox state in the project. The index selects the setting, and the box itself is
// needed only to undo its tick when the edit is refused.
void Workbench::applyCanvasSetting(QCheckBox* box, int index, bool checked)
{
    QString error;
    const bool edited = m_session->editDocument(
        translateUiText(QStringLiteral("辅助网格"), m_uiLanguage),
        [index, checked](ProjectDocument& document) -> std::optional<std::string> {
            CanvasSettings& canvas = document.canvas;
            bool& setting = index == 0 ? canvas.snapToGrid : (index == 1 ? canvas.orthogonal : canvas.showGrid);
            setting = checked;
            return std::nullopt;
        },
        &error);
    if (edited)
        return;
    // A box that kept the refused state would claim a setting the project does not have.
    const CanvasSettings& canvas = m_session->document().canvas;
    // Must choose by index exactly as the edit above does, or the box would be reset from another
    // setting.
    const bool stored = index == 0 ? canvas.snapToGrid : (index == 1 ? canvas.orthogonal : canvas.showGrid);
    {
        // Without the blocker, resetting the box would emit toggled and start a second edit. The
        // scope ends before the modal warning opens, so signals are not held back meanwhile.
        const QSignalBlocker blocker(box);
        box->setChecked(stored);
    }
    showWarning(error);
}

void Workbench::applyGridSpacing()
{
    bool parsed = false;
    const double spacing = m_gridSpacing->text().trimmed().toDouble(&parsed);
    if (!parsed || !std::isfinite(spacing) || spacing < MinGridSpacing) {
        showWarning(QStringLiteral("网格间距无效。"));
        return;
    }
    QString error;
    const bool edited = m_session->editDocument(
        translateUiText(QStringLiteral("网格间距"), m_uiLanguage),
        [spacing](ProjectDocument& document) -> std::optional<std::string> {
            document.canvas.gridSpacing = spacing;
            return std::nullopt;
        },
        &error);
    if (!edited)
        showWarning(error);
}

// Carries a choice in the tree to the effect selector. Changes made while the guard is set come
// from refreshing the panels, not from the user, and current is null when the tree loses its
// current item.
void Workbench::followEffectTree(QTreeWidgetItem* current)
{
    if (m_panelRefreshGuard || !current)
        return;
    // An index the selector does not hold would clear it instead of choosing an effect.
    bool valid = false;
    const int index = current->data(0, Qt::UserRole).toInt(&valid);
    if (valid && index >= 0 && index < m_form->effectComboBox->count())
        m_form->effectComboBox->setCurrentIndex(index);
}

// Uses the index as a row of the tree, whereas followEffectTree reads it from the item's data, so
// top-level items must stand in selector order. The two do not loop, because choosing the index
// already current emits no signal.
void Workbench::followEffectSelector(int index)
{
    if (index >= 0 && index < m_effectTree->topLevelItemCount())
        m_effectTree->setCurrentItem(m_effectTree->topLevelItem(index));
}

// Scales the width inside the margins by the ratio and adds the margins back. For ratio 0.5, width
// 2048 and margin 24 the inner width is 2000, which gives 1000 + 48 = 1048.
int Workbench::templateAspectHeight(double ratio, int width, int margin)
{
    const double height = std::round(ratio * (double(width) - 2.0 * margin)) + 2.0 * margin;
    // Not-a-number fails every comparison, so it is tested by itself. The limits are applied
    // before the cast because converting a double outside the range of int is undefined; an
    // infinite height ends at 8192.
    if (std::isnan(height) || height < 2.0)
        return 1;
    if (height > MaxTemplateHeight)
        return MaxTemplateHeight;
    return static_cast<int>(height);
}

// Setting the value from code works although exportTemplate has disabled the height box.
void Workbench::syncTemplateAspect(const QSpinBox* widthBox, const QSpinBox* marginBox, QSpinBox* heightBox,
                                   double ratio)
{
    heightBox->setValue(templateAspectHeight(ratio, widthBox->value(), marginBox->value()));
}

} // namespace orvane
