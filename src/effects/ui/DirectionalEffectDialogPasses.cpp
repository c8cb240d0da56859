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

void DirectionalEffectDialog::connectActionControls()
{
    for (int d = 0; d < 4; ++d)
        connect(actionButtons_[d], &QPushButton::clicked, this, [this, d] { generate(EffectDirection(d)); });
}

void DirectionalEffectDialog::generate(EffectDirection direction)
{
    const bool wholeMode = actionMode_->currentIndex() == 1;
    if (paletteVideoMode_) {
        recipe_.direction = effectActionDirection(direction, wholeMode);
        refreshPaletteVideoPreview();
        return;
    }
    if (beatList_->count() == 0) {
        warn(tr("色板为空"), tr("请先选择或加入颜色。"));
        return;
    }
    DirectionalEffectSettings settings;
    settings.pressedDirection = direction;
    settings.wholeMode = wholeMode;
    settings.palette = paletteColors();
    settings.frameCount = frameCount_->value();
    settings.frameDurationMs = duration_->value();
    settings.rows = rows_->value();
    settings.columns = columns_->value();
    settings.effectIndex = effectIndex_;
    settings.whiteChannel = channelMode_->currentIndex() == 1;
    const DirectionalEffectRequest request = directionalEffectRequest(settings, passes_);

    // The job reads our own copy of the project, which nothing else can replace meanwhile.
    const ProjectDocument* document = &document_;
    const auto result =
        runFrameJob(this, tr("生成效果"), request.frameCount, [document, request](GenerationControl& control) {
            DirectionalEffectResult generated = generateDirectionalEffect(*document, request, &control);
            GeneratedFrames frames;
            frames.frames = std::move(generated.frames);
            frames.error = generated.message;
            frames.canceled = generated.canceled;
            return frames;
        });
    if (!result || result->canceled)
        return;
    if (!result->error.isEmpty() || result->frames.empty()) {
        warn(tr("生成失败"), translateUiText(result->error, uiLanguageIsEnglish()));
        return;
    }
    generatedCount_ += result->frames.size();
    for (AnimationFrame& frame : result->frames)
        generatedFrames_.push_back(std::move(frame));
    passes_.push_back(directionalEffectPass(request));
    channelMode_->setEnabled(false);
    rows_->setEnabled(false);
    columns_->setEnabled(false);
    if (previewCallback_) {
        // The preview is a courtesy: a frame that cannot be read back must not end the dialog.
        try {
            previewCallback_(copyFrameColors(generatedFrames_.back().colors));
        } catch (const std::exception&) {}
    }
    updateStatus();
}

} // namespace orvane
