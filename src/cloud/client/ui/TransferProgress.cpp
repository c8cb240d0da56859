// Stage texts and byte progress of saves and uploads.
#include "cloud/client/ui/TransferProgress.h"

#include "i18n/UiText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace orvane {

// Maps save and upload stages to interface texts and shows them with byte counts in a bar and
// label passed in by the caller. Save texts are handed back for the caller to show, while upload
// reports pick their text and go straight on to showTransferProgress(), which keeps no state
// between calls.
QString projectSaveStageText(ProjectSaveStage stage)
{
    switch (stage) {
    case ProjectSaveStage::Preparing:
        return uiText("正在整理工程…");
    case ProjectSaveStage::Writing:
        return uiText("正在写入文件");
    case ProjectSaveStage::Finalizing:
    case ProjectSaveStage::Committed:
        return uiText("正在确认文件保存…");
    }
    return {};
}

void showTransferProgress(QProgressBar* bar, QLabel* label, const QString& text, qint64 done, qint64 total)
{
    // Range 0 to 0 makes Qt show a busy bar; returning here also keeps a total of 0 out of the
    // division.
    if (total < 1) {
        bar->setRange(0, 0);
        label->setText(text);
        return;
    }
    bar->setRange(0, 100);
    // Clamping comes before truncation: 2 of 3 bytes gives 66, 3 of 3 gives 99.
    const double percent = std::clamp(double(done) * 100.0 / double(total), 0.0, 99.0);
    bar->setValue(int(percent));
    constexpr double mebibyte = 1048576.0;
    label->setText(QCoreApplication::translate("QObject", "%1 · %2 / %3 MiB")
                       .arg(text, QString::number(double(done) / mebibyte, 'f', 1),
                            QString::number(double(total) / mebibyte, 'f', 1)));
}

void showCloudUploadProgress(QProgressBar* bar, QLabel* label, CloudUploadStage stage, qint64 sent, qint64 total)
{
    QString text;
    switch (stage) {
    case CloudUploadStage::CheckingAccount:
        text = uiText("正在核对云端账号…");
        break;
    case CloudUploadStage::CheckingFile:
        text = uiText("正在校验上传文件");
        break;
    case CloudUploadStage::Uploading:
        text = uiText("正在上传到云端");
        break;
    case CloudUploadStage::AwaitingConfirmation:
        text = uiText("上传已发送，正在等待服务器确认…");
        break;
    }
    // AwaitingConfirmation arrives as 0, 0 from UploadProgressTracker and so shows the busy bar.
    showTransferProgress(bar, label, text, sent, total);
}

} // namespace orvane
