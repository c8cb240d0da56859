// Showing the stages and byte counts of a project save or upload in a bar and a label.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "storage/ProjectSaveTypes.h"

#include <QString>

class QLabel;
class QProgressBar;

namespace orvane {

// The text of one save stage in the current interface language; empty for unknown stages.
QString projectSaveStageText(ProjectSaveStage stage);

// One progress report: an indeterminate bar and `text` alone while the total is unknown,
// otherwise a percentage (at most 99: only the caller shows completion) and the MiB counts.
void showTransferProgress(QProgressBar* bar, QLabel* label, const QString& text, qint64 done, qint64 total);

// One upload report: the stage's text (empty for unknown stages) and the bytes sent so far.
void showCloudUploadProgress(QProgressBar* bar, QLabel* label, CloudUploadStage stage, qint64 sent, qint64 total);

} // namespace orvane
