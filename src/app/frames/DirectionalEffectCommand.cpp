// The directional effect command: the effect editor on the current effect, its frames committed
// through the shared generation commit.
#include "app/MainWindow.h"

#include "effects/ui/DirectionalEffectDialog.h"
#include "i18n/UiText.h"

namespace orvane {

void MainWindow::generateDirectionalEffect()
{
    runFrameGeneration(
        [this](int effectIndex) -> std::optional<GeneratedEffect> {
            DirectionalEffectDialog dialog(session.document(), effectIndex, this);
            dialog.setPreviewCallback([this](const std::vector<Color>& colors) { showPreviewColors(colors); });
            if (dialog.exec() != QDialog::Accepted)
                return std::nullopt;
            // The name only matters for a new effect; it follows the language chosen now.
            return GeneratedEffect{dialog.takeGeneratedFrames(),
                                   translateUiText(QStringLiteral("效果生成"), uiLanguageIsEnglish())};
        },
        GenerationReport{.announceSuccess = false, .previewAfterFailure = true});
}

} // namespace orvane
