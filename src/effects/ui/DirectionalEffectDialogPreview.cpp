// Directional effect editor: the palette video preview, its playback and finishing a video.
#include "effects/ui/DirectionalEffectDialog.h"

#include "effects/PaletteVideoPreview.h"
#include "i18n/UiText.h"

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace orvane {

void DirectionalEffectDialog::connectPreviewControls()
{
    if (!paletteVideoMode_)
        return;
    connect(play_, &QPushButton::clicked, this, &DirectionalEffectDialog::togglePlayback);
    connect(playTimer_, &QTimer::timeout, this, &DirectionalEffectDialog::playbackTick);
    connect(nextFrameButton_, &QPushButton::clicked, this, &DirectionalEffectDialog::nextPreviewFrame);
    connect(previewFrame_, &QSlider::valueChanged, this, &DirectionalEffectDialog::refreshPaletteVideoPreview);
    connect(generateVideo_, &QPushButton::clicked, this, &DirectionalEffectDialog::finishPaletteVideo);
}

void DirectionalEffectDialog::refreshPaletteVideoPreview()
{
    if (!preview_ || !previewFrame_)
        return;
    const QSignalBlocker blocker(previewFrame_);
    previewFrame_->setMaximum(frameCount_->value());
    try {
        const PaletteVideoRecipe recipe = paletteVideoRecipe();
        const QSize size = paletteVideoPreviewSize(recipe.width, recipe.height);
        const QImage image = renderPaletteVideoFrame(recipe, std::uint64_t(previewFrame_->value() - 1), size);
        preview_->setPixmap(QPixmap::fromImage(image));
        const QString directions[] = {tr("左移"), tr("右移"), tr("上移"), tr("下移"), tr("整体换色")};
        status_->setText(tr("%1 · 预览帧 %2/%3 · %4 秒 · %5 × %6 px\n生成后加入动画区左下方素材库。")
                             .arg(directions[std::clamp(recipe.direction, 0, 4)])
                             .arg(previewFrame_->value())
                             .arg(recipe.frameCount)
                             .arg(QString::number(double(recipe.frameCount) / recipe.fps, 'f', 2))
                             .arg(recipe.width)
                             .arg(recipe.height));
    } catch (const std::exception&) {
        preview_->clear();
        status_->setText(tr("选择颜色后可预览，完成后生成到动画素材库。"));
    }
}

void DirectionalEffectDialog::togglePlayback()
{
    if (playTimer_->isActive()) {
        playTimer_->stop();
        play_->setText(tr("播放"));
        return;
    }
    if (previewFrame_->value() >= previewFrame_->maximum())
        previewFrame_->setValue(1);
    playTimer_->start(paletteVideoPlayIntervalMs(fps_->value()));
    play_->setText(tr("暂停"));
}

void DirectionalEffectDialog::playbackTick()
{
    if (previewFrame_->value() < previewFrame_->maximum()) {
        previewFrame_->setValue(previewFrame_->value() + 1);
        return;
    }
    playTimer_->stop();
    play_->setText(tr("播放"));
}

void DirectionalEffectDialog::nextPreviewFrame()
{
    playTimer_->stop();
    play_->setText(tr("播放"));
    previewFrame_->setValue(std::min(previewFrame_->value() + 1, previewFrame_->maximum()));
}

void DirectionalEffectDialog::finishPaletteVideo()
{
    try {
        validatePaletteVideoRecipe(paletteVideoRecipe());
    } catch (const std::exception& error) {
        warn(tr("生成参数无效"), translateUiText(QString::fromUtf8(error.what()), uiLanguageIsEnglish()));
        return;
    }
    accept();
}

} // namespace orvane
