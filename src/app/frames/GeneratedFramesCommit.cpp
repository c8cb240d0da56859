// The commit that the generation commands share: frames made by a modal dialog go into the
// project they were made for, and the dialog's preview colours never outlive it.
#include "app/MainWindow.h"

#include "app/canvas/LightCanvasWidget.h"
#include "i18n/UiText.h"
#include "app/MainWindowForm.h"

#include <QListWidget>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSignalBlocker>

namespace orvane {

void MainWindow::showPreviewColors(const std::vector<Color>& colors)
{
    // The canvas shows a list only when it holds one colour per lamp of all lines.
    ui->canvasWidget->setFrameColors(colors);
}

void MainWindow::runFrameGeneration(const std::function<std::optional<GeneratedEffect>(int effectIndex)>& runDialog,
                                    GenerationReport report)
{
    stopPlayback();
    const std::uint64_t revision = session.revision();
    std::optional<GeneratedEffect> generated = runDialog(currentEffectIndex());
    ui->canvasWidget->clearFrameColors();

    if (!generated || generated->frames.empty()) {
        previewFrame(ui->frameListWidget->currentRow());
        return;
    }

    // The effect current now, not when the dialog opened: the user may have switched.
    int target = currentEffectIndex();
    const bool appendToCurrent = currentEffectValid();
    const int firstNewRow =
        appendToCurrent ? static_cast<int>(session.document().effects[static_cast<std::size_t>(target)].frames.size())
                        : 0;
    const int added = static_cast<int>(generated->frames.size());
    QString error;
    if (!session.appendGeneratedFrames(appendToCurrent ? target : -1, generated->name.trimmed(),
                                       std::move(generated->frames), revision, &error)) {
        QMessageBox::warning(this, tr("写入效果失败"), translateUiText(error, uiLanguageIsEnglish()));
        if (report.previewAfterFailure)
            previewFrame(ui->frameListWidget->currentRow());
        return;
    }
    if (!appendToCurrent)
        target = static_cast<int>(session.document().effects.size()) - 1;

    refreshEffects(target, firstNewRow);
    QListWidget* list = ui->frameListWidget;
    if (added > 0 && list->count() >= firstNewRow + added) {
        const QSignalBlocker blocker(list);
        const QModelIndex first = list->model()->index(firstNewRow, 0);
        const QModelIndex last = list->model()->index(firstNewRow + added - 1, 0);
        list->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
    }
    updateFrameControls();
    if (report.announceSuccess)
        showStatus(QStringLiteral("新效果已生成，请检查灯点预览后保存.vqx工程。"), 6000);
}

} // namespace orvane
