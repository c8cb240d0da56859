// The text and video generation commands: the frame generation dialog on the current effect, its
// frames committed through the shared generation commit.
#include "app/MainWindow.h"

#include "app/workbench/Workbench.h"
#include "cloud/workspace/CloudVideoPicking.h"

#include "media/ui/FrameGenerationDialog.h"

#include <QLineEdit>

namespace orvane {

void MainWindow::generateFrames(int kind)
{
    runFrameGeneration(
        [this, kind](int effectIndex) -> std::optional<GeneratedEffect> {
            FrameGenerationDialog dialog(
                kind == 0 ? FrameGenerationDialog::Kind::Text : FrameGenerationDialog::Kind::Video, session.document(),
                this, effectIndex, [this](const QString& folder) { return pickCloudVideo(folder); });
            dialog.previewColors = [this](const std::vector<Color>& colors) { showPreviewColors(colors); };
            if (dialog.exec() != QDialog::Accepted || !dialog.result)
                return std::nullopt;
            return GeneratedEffect{std::move(dialog.result->frames), dialog.nameEdit->text().trimmed()};
        },
        GenerationReport{});
}

QString MainWindow::pickCloudVideo(const QString& folder)
{
    return orvane::pickCloudVideo(*workbench->cloudClient(), this, folder);
}

} // namespace orvane
