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

// Drives the palette video preview, its playback and the final check, with nothing connected
// outside palette video mode. The value of m_previewFrame, counted from 1, is the shared state:
// the timer and the next button move it, and its change signal redraws picture and status through
// refreshPaletteVideoPreview. finishPaletteVideo accepts the dialog once the recipe passes
// validation.
void DirectionalEffectDialog::connectPreviewControls()
{
    if (!m_paletteVideoMode)
        return;
    connect(m_play, &QPushButton::clicked, this, &DirectionalEffectDialog::togglePlayback);
    connect(m_playTimer, &QTimer::timeout, this, &DirectionalEffectDialog::playbackTick);
    connect(m_nextFrameButton, &QPushButton::clicked, this, &DirectionalEffectDialog::nextPreviewFrame);
    connect(m_previewFrame, &QSlider::valueChanged, this, &DirectionalEffectDialog::refreshPaletteVideoPreview);
    connect(m_generateVideo, &QPushButton::clicked, this, &DirectionalEffectDialog::finishPaletteVideo);
}

void DirectionalEffectDialog::refreshPaletteVideoPreview()
{
    if (!m_preview || !m_previewFrame)
        return;
    // Lowering the maximum can pull the value down and emit valueChanged, which would call this
    // method again. With the slider at 40 and a new maximum of 24, it moves silently to 24 and
    // that frame is drawn once below.
    const QSignalBlocker blocker(m_previewFrame);
    m_previewFrame->setMaximum(m_frameCount->value());
    try {
        const PaletteVideoRecipe recipe = paletteVideoRecipe();
        const QSize size = paletteVideoPreviewSize(recipe.width, recipe.height);
        // The slider counts from 1 and the renderer from 0, so slider value 1 asks for frame 0.
        const QImage image = renderPaletteVideoFrame(recipe, std::uint64_t(m_previewFrame->value() - 1), size);
        m_preview->setPixmap(QPixmap::fromImage(image));
        const QString directions[] = {tr("左移"), tr("右移"), tr("上移"), tr("下移"), tr("整体换色")};
        // The clamp keeps the index within the five names. The cast to double keeps fractions of a
        // second: 45 frames at 30 fps show as 1.50.
        m_status->setText(tr("%1 · 预览帧 %2/%3 · %4 秒 · %5 × %6 px\n生成后加入动画区左下方素材库。")
                              .arg(directions[std::clamp(recipe.direction, 0, 4)])
                              .arg(m_previewFrame->value())
                              .arg(recipe.frameCount)
                              .arg(QString::number(double(recipe.frameCount) / recipe.fps, 'f', 2))
                              .arg(recipe.width)
                              .arg(recipe.height));
    } catch (const std::exception&) {
        // A recipe that cannot be built or drawn gives a hint instead of a warning box, as this
        // runs on every slider move.
        m_preview->clear();
        m_status->setText(tr("选择颜色后可预览，完成后生成到动画素材库。"));
    }
}

void DirectionalEffectDialog::togglePlayback()
{
    if (m_playTimer->isActive()) {
        m_playTimer->stop();
        m_play->setText(tr("播放"));
        return;
    }
    // Playing from the last frame starts over at frame 1; otherwise the first tick would stop at
    // once.
    if (m_previewFrame->value() >= m_previewFrame->maximum())
        m_previewFrame->setValue(1);
    m_playTimer->start(paletteVideoPlayIntervalMs(m_fps->value()));
    m_play->setText(tr("暂停"));
}

void DirectionalEffectDialog::playbackTick()
{
    // Playback ends at the last frame and does not loop.
    if (m_previewFrame->value() < m_previewFrame->maximum()) {
        m_previewFrame->setValue(m_previewFrame->value() + 1);
        return;
    }
    m_playTimer->stop();
    m_play->setText(tr("播放"));
}

void DirectionalEffectDialog::nextPreviewFrame()
{
    m_playTimer->stop();
    m_play->setText(tr("播放"));
    m_previewFrame->setValue(std::min(m_previewFrame->value() + 1, m_previewFrame->maximum()));
}

void DirectionalEffectDialog::finishPaletteVideo()
{
    try {
        // Validation reports by throwing, so an invalid recipe never reaches accept() and the
        // dialog stays open.
        validatePaletteVideoRecipe(paletteVideoRecipe());
    } catch (const std::exception& error) {
        warn(tr("生成参数无效"), translateUiText(QString::fromUtf8(error.what()), uiLanguageIsEnglish()));
        return;
    }
    accept();
}

} // namespace orvane
