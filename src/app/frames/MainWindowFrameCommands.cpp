// Main window commands on the frames of the current effect: capture, copy, paste, multiply,
// delete and the duration of one frame.
#include "app/MainWindow.h"

#include "app/MainWindowForm.h"

#include <QListWidget>
#include <QSpinBox>
#include <QInputDialog>
#include <QMessageBox>

namespace orvane {

// Runs the user's edits on the frames of the current effect. Copy, duplicate and delete first take
// a continuous range from frameRangeOrExplain, which tells the user when there is none, so those
// commands just return without one. Each change is then asked of the session, which answers false
// and fills an error text that goes to showCommandFailure. Capture and paste refresh the list
// themselves, while duplicate, delete and duration do nothing more here after success.
std::optional<std::pair<int, int>> MainWindow::frameRangeOrExplain(const QString& title)
{
    std::optional<std::pair<int, int>> range = selectedFrameRange();
    if (!range)
        QMessageBox::information(this, title, tr("请选择连续的帧范围。"));
    return range;
}

void MainWindow::captureFrame()
{
    const int effectIndex = currentEffectIndex();
    QString error;
    if (!session.captureFrame(effectIndex, ui->frameDurationSpinBox->value(), &error)) {
        showCommandFailure(tr("捕获帧失败"), error);
        return;
    }
    // The index is used unchecked here, so this lookup must stay after the session has accepted
    // the capture. The count includes the new frame: 5 frames make it row 4.
    const int frameCount =
        static_cast<int>(session.document().effects[static_cast<std::size_t>(effectIndex)].frames.size());
    refreshEffects(effectIndex, frameCount - 1);
    showStatus(QStringLiteral("已捕获当前图形颜色为新帧。"), 3000);
}

void MainWindow::copyFrames()
{
    const std::optional<std::pair<int, int>> range = frameRangeOrExplain(tr("复制帧"));
    if (!range)
        return;
    QString error;
    if (!session.copyFrames(currentEffectIndex(), range->first, range->second, &error)) {
        showCommandFailure(tr("复制帧失败"), error);
        return;
    }
    updateFrameControls();
    // Both ends of the range belong to it: rows 2 to 4 are 4 - 2 + 1 = 3 frames.
    showStatus(QStringLiteral("已复制%1帧。").arg(range->second - range->first + 1), 3000);
}

void MainWindow::pasteFrames()
{
    const int effectIndex = currentEffectIndex();
    const int row = ui->frameListWidget->currentRow();
    // Pasting goes behind the current row, so row 2 gives position 3; with no current row (-1) it
    // goes to the end of the list.
    const int position = row >= 0 ? row + 1 : ui->frameListWidget->count();
    QString error;
    if (!session.pasteFrames(effectIndex, position, &error)) {
        showCommandFailure(tr("粘贴帧失败"), error);
        return;
    }
    refreshEffects(effectIndex, position);
}

void MainWindow::duplicateFrames()
{
    const std::optional<std::pair<int, int>> range = frameRangeOrExplain(tr("倍帧"));
    if (!range)
        return;
    bool accepted = false;
    // A cancelled box also returns a usable number, so only the accepted flag can tell a cancel
    // from a chosen count of 1.
    const int copies =
        QInputDialog::getInt(this, tr("倍帧"), tr("每个选定范围增加的副本次数"), 1, 1, 100, 1, &accepted);
    if (!accepted)
        return;
    QString error;
    if (!session.duplicateFrameRange(currentEffectIndex(), range->first, range->second, copies, &error))
        showCommandFailure(tr("倍帧失败"), error);
}

void MainWindow::deleteFrames()
{
    const std::optional<std::pair<int, int>> range = frameRangeOrExplain(tr("删除帧"));
    if (!range)
        return;
    // Counted from 1 here, while the list labels count from 0.
    const QString question =
        tr("确定删除第%1至第%2帧吗？").arg(QString::number(range->first + 1), QString::number(range->second + 1));
    // No is the default button, so a stray Enter keeps the frames.
    if (QMessageBox::question(this, tr("删除帧"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    QString error;
    if (!session.deleteFrameRange(currentEffectIndex(), range->first, range->second, &error))
        showCommandFailure(tr("删除帧失败"), error);
}

void MainWindow::applyFrameDuration()
{
    if (!currentEffectValid())
        return;
    const int effectIndex = currentEffectIndex();
    const int row = ui->frameListWidget->currentRow();
    const std::vector<AnimationFrame>& frames =
        session.document().effects[static_cast<std::size_t>(effectIndex)].frames;
    // The row is -1 when nothing is current, and it comes from the list widget, so it is checked
    // against the document before it indexes the frames.
    if (row < 0 || static_cast<std::size_t>(row) >= frames.size())
        return;
    const int value = ui->frameDurationSpinBox->value();
    // The same value again must not become an undo step.
    if (static_cast<std::int64_t>(value) == static_cast<std::int64_t>(frames[static_cast<std::size_t>(row)].durationMs))
        return;
    QString error;
    if (!session.setFrameDuration(effectIndex, row, value, &error))
        showCommandFailure(tr("修改帧时长失败"), error);
}

} // namespace orvane
