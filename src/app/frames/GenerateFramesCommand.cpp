// The text and video generation commands: the frame generation dialog on the current effect, its
// frames committed through the shared generation commit.
#include "app/MainWindow.h"

#include "media/ui/FrameGenerationDialog.h"

#include <QLineEdit>

namespace orvane {

void MainWindow::generateFrames(int kind)
{
    runFrameGeneration(
        [this, kind](int effectIndex) -> std::optional<GeneratedEffect> {
            // The cloud picker comes with the cloud workspace; without it the dialog disables the cloud button.
            FrameGenerationDialog dialog(kind == 0 ? FrameGenerationDialog::Kind::Text
                                                   : FrameGenerationDialog::Kind::Video,
                                         session.document(), this, effectIndex, {});
            dialog.previewColors = [this](const std::vector<Color>& colors) { showPreviewColors(colors); };
            if (dialog.exec() != QDialog::Accepted || !dialog.result)
                return std::nullopt;
            return GeneratedEffect{std::move(dialog.result->frames), dialog.nameEdit->text().trimmed()};
        },
        GenerationReport{});
}

} // namespace orvane
