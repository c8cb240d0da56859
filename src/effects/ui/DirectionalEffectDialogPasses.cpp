// Directional effect editor: the action buttons and generation passes.
#include "effects/ui/DirectionalEffectDialog.h"

#include "effects/DirectionalEffectPasses.h"
#include "i18n/UiText.h"
#include "jobs/ui/FrameJob.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace orvane {

// Turns clicks on the four action buttons into generation passes. A button's index is cast to
// EffectDirection, so the button order must agree with the enum's values. In palette video mode a
// click only sets the recipe's direction and redraws the preview; otherwise the controls become a
// request, a job generates the frames, and success appends to both m_generatedFrames and m_passes,
// the latter being handed to the next request.
void DirectionalEffectDialog::connectActionControls()
{
    for (int d = 0; d < 4; ++d)
        connect(m_actionButtons[d], &QPushButton::clicked, this, [this, d] { generate(EffectDirection(d)); });
}

void DirectionalEffectDialog::generate(EffectDirection direction)
{
    const bool wholeMode = m_actionMode->currentIndex() == 1;
    if (m_paletteVideoMode) {
        m_recipe.direction = effectActionDirection(direction, wholeMode);
        refreshPaletteVideoPreview();
        return;
    }
    if (m_beatList->count() == 0) {
        warn(tr("色板为空"), tr("请先选择或加入颜色。"));
        return;
    }
    DirectionalEffectSettings settings;
    settings.pressedDirection = direction;
    settings.wholeMode = wholeMode;
    settings.palette = paletteColors();
    settings.frameCount = m_frameCount->value();
    settings.frameDurationMs = m_duration->value();
    settings.rows = m_rows->value();
    settings.columns = m_columns->value();
    settings.effectIndex = m_effectIndex;
    settings.whiteChannel = m_channelMode->currentIndex() == 1;
    const DirectionalEffectRequest request = directionalEffectRequest(settings, m_passes);

    // The job reads our own copy of the project, which nothing else can replace meanwhile.
    const ProjectDocument* document = &m_document;
    // The request is captured by value, while the document is reached through a pointer and must
    // stay in place until the job returns.
    const auto result =
        runFrameJob(this, tr("生成效果"), request.frameCount, [document, request](GenerationControl& control) {
            DirectionalEffectResult generated = generateDirectionalEffect(*document, request, &control);
            GeneratedFrames frames;
            frames.frames = std::move(generated.frames);
            frames.error = generated.message;
            frames.canceled = generated.canceled;
            return frames;
        });
    // A missing or cancelled result leaves the frames, the passes and the controls as they were.
    if (!result || result->canceled)
        return;
    // A job without frames counts as failed even when it gives no error text.
    if (!result->error.isEmpty() || result->frames.empty()) {
        warn(tr("生成失败"), translateUiText(result->error, uiLanguageIsEnglish()));
        return;
    }
    m_generatedCount += result->frames.size();
    for (AnimationFrame& frame : result->frames)
        m_generatedFrames.push_back(std::move(frame));
    m_passes.push_back(directionalEffectPass(request));
    // From the first successful pass on, channel mode, rows and columns are locked, so later
    // passes share them.
    m_channelMode->setEnabled(false);
    m_rows->setEnabled(false);
    m_columns->setEnabled(false);
    if (m_previewCallback) {
        // The preview is a courtesy: a frame that cannot be read back must not end the dialog.
        try {
            m_previewCallback(copyFrameColors(m_generatedFrames.back().colors));
        } catch (const std::exception&) {}
    }
    updateStatus();
}

} // namespace orvane
