// The main window's project commands: new, open, save and save as, save and close, opening a
// cloud project copy, the legacy export, the lamp grid and the trimmed-history notice. Each
// decides its questions, names and messages; the session does the editing.
#include "app/MainWindow.h"

#include "app/canvas/LightCanvasWidget.h"
#include "app/commands/LegacyProjectExport.h"
#include "app/commands/LocalProjectSave.h"
#include "app/commands/ProjectOpen.h"
#include "platform/DialogStartPath.h"
#include "platform/ProjectFileDialogs.h"
#include "app/commands/ProjectFileNames.h"
#include "app/commands/ProjectSaveDialog.h"
#include "cloud/client/CloudClient.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiText.h"
#include "jobs/BackgroundTask.h"
#include "jobs/ui/ProgressJob.h"
#include "app/MainWindowForm.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <memory>
#include <mutex>

namespace orvane {

namespace {

const QString LastProjectDirectoryKey = QStringLiteral("paths/lastProjectDirectory");

// A folder remembered but not written to the settings yet. Its writes go one at a time and each
// writes the latest, so the last to finish never leaves an older folder behind; until then a read is
// answered from here, and the settings answer again once they hold it.
struct PendingFolder {
    std::mutex valueMutex; // held only to read or set `folder`
    std::mutex writeMutex; // held by a worker across its write of the settings
    QString folder;        // empty once written

    QString latest()
    {
        const std::lock_guard lock(valueMutex);
        return folder;
    }
};

// Shared with the writes under way, which may outlive the window.
const std::shared_ptr<PendingFolder>& pendingFolder()
{
    static const auto pending = std::make_shared<PendingFolder>();
    return pending;
}

QString lastProjectDirectory()
{
    const QString pending = pendingFolder()->latest();
    return pending.isEmpty() ? QSettings().value(LastProjectDirectoryKey).toString() : pending;
}

// Written on a worker: the settings file is synced to disk as it is written, a wait of tens of
// milliseconds on a busy disk, right when an opened project's first picture is due.
void rememberProjectDirectory(QObject* owner, const QString& path)
{
    const std::shared_ptr<PendingFolder>& pending = pendingFolder();
    {
        const std::lock_guard lock(pending->valueMutex);
        pending->folder = QFileInfo(path).absolutePath();
    }
    startTask<bool>(owner,
                    [pending](TaskContext&) {
                        const std::lock_guard lock(pending->writeMutex);
                        const QString folder = pending->latest();
                        if (folder.isEmpty())
                            return true; // an earlier write took it
                        QSettings().setValue(LastProjectDirectoryKey, folder);
                        const std::lock_guard valueLock(pending->valueMutex);
                        if (pending->folder == folder)
                            pending->folder.clear();
                        return true;
                    },
                    {});
}

// What the Open command asks of its file dialog, which is made ahead for it.
FileDialogRequest openDialogRequest()
{
    return {MainWindow::tr("打开Orvane工程"), usableDialogStart(lastProjectDirectory()),
            MainWindow::tr("Orvane工程 (*.vqx *.vq);;旧Qt工程 (*.orvane *.zki *.json);;所有文件 (*.*)")};
}

QString lampCountText(const ProjectDocument& document)
{
    return QString::number(document.pointCount());
}

} // namespace

void MainWindow::newProject()
{
    if (!maybeSave())
        return;
    // Held through the swap, in which every view lets go of it, then let go of on a worker.
    ProjectDocument replaced = session.document();
    session.newProject();
    releaseReplacedProject(this, std::move(replaced));
    showStatus(QStringLiteral("已创建新工程。"), 3000);
}

void MainWindow::openProject()
{
    if (!maybeSave())
        return;
    preparePicturesForOpen(ui->canvasWidget);
    prepareProgressForOpen(this, ui->canvasWidget);
    const FileDialogRequest request = openDialogRequest();
    const QString path = projectFileDialogs().openFileName(this, request.title, request.directory, request.filter);
    if (path.isEmpty())
        return;
    QString error;
    QList<QString> notes;
    const ProjectOpenOutcome outcome =
        openProjectWithProgress(session, path, false, this, &error, &notes, ui->canvasWidget);
    // The open took the one made ahead.
    prepareProgressForOpenWhenIdle(this, ui->canvasWidget);
    if (outcome == ProjectOpenOutcome::Canceled)
        return;
    if (outcome == ProjectOpenOutcome::Failed) {
        QMessageBox::critical(this, tr("打开失败"), error, QMessageBox::Ok);
        return;
    }
    rememberProjectDirectory(this, path);
    if (!notes.isEmpty())
        QMessageBox::warning(this, tr("工程导入提示"), notes.join(QLatin1Char('\n')), QMessageBox::Ok);
    // A pending fit waits for the next resize, which an open does not bring: fit now.
    ui->canvasWidget->fitToContent();
    showStatus(QStringLiteral("工程加载完成：%1个灯点").arg(lampCountText(session.document())), 5000);
}

void MainWindow::prepareOpenDialog()
{
    projectFileDialogs().prepareOpenFileName(this, &openDialogRequest);
    prepareProgressForOpenWhenIdle(this, ui->canvasWidget);
}

bool MainWindow::saveProject(bool saveAs)
{
    // A signed-in user first chooses between the cloud and a local file.
    const std::shared_ptr<CloudClient> client = workbench ? workbench->cloudClient() : nullptr;
    if (client && client->isSignedIn()) {
        ProjectSaveDialog dialog(session, client, saveAs, this, workbench->playbackFps());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (dialog.savedToCloud()) {
            showStatus(QStringLiteral("Orvane 工程已保存到云端，可在“我的内容”中查看。"), 6000);
            return true;
        }
    }
    // The session's save path is where a plain Save writes; its file path is the file last
    // opened or saved, which the dialog suggests.
    QString path = session.savePath();
    const bool chooseTarget = saveAs || path.isEmpty();
    if (chooseTarget) {
        QString start = session.filePath();
        if (start.isEmpty())
            start = lastProjectDirectory();
        const QString chosen = projectFileDialogs().saveFileName(this, tr("保存Orvane工程"), usableDialogStart(start),
                                                                 tr("Orvane工程 (*.vqx)"));
        if (chosen.isEmpty())
            return false;
        path = projectFilePathForChoice(chosen);
        // The platform dialog confirmed the name it showed, not the one the suffix rule made.
        if (path != chosen && QFileInfo::exists(path) &&
            QMessageBox::question(this, tr("确认覆盖"), tr("目标 .vqx 工程已存在：\n%1\n\n是否覆盖？").arg(path),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            return false;
        }
    }
    QString error;
    if (!saveLocalProjectWithProgress(session, path, this, &error)) {
        QMessageBox::critical(this, tr("保存失败"), error, QMessageBox::Ok);
        return false;
    }
    // Only a folder a file was written to is remembered: a failed save may have named a folder
    // that no dialog should start in again.
    if (chooseTarget)
        rememberProjectDirectory(this, path);
    if (saveAs)
        session.clearCloudBinding();
    showStatus(QStringLiteral("工程已原子保存到 %1").arg(path), 5000);
    return true;
}

void MainWindow::saveAndClose()
{
    if (saveProject(false) && !session.isDirty()) {
        closeApproved = true;
        close();
    }
}

bool MainWindow::openCloudProjectCopy(const QString& path)
{
    if (!maybeSave())
        return false;
    QString error;
    QList<QString> notes;
    // The copy is shown in the design workspace: its scene is built in that mode on the worker, not
    // in the mode shown now and then again on the GUI thread at the switch.
    const ProjectOpenOutcome outcome =
        openProjectWithProgress(session, path, true, this, &error, &notes, ui->canvasWidget, CanvasDisplayMode::Design);
    if (outcome == ProjectOpenOutcome::Canceled)
        return false;
    if (outcome == ProjectOpenOutcome::Failed) {
        QMessageBox::critical(this, tr("打开云端工程失败"), error, QMessageBox::Ok);
        return false;
    }
    if (workbench)
        workbench->setWorkspaceMode(0);
    if (!notes.isEmpty()) {
        QMessageBox box(
            QMessageBox::Information, tr("工程导入提示"),
            tr("工程已载入，有 %1 条导入提示。请展开详细信息，确认内容完整后再保存本地副本。").arg(notes.size()),
            QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(notes.join(QLatin1Char('\n')));
        box.exec();
    }
    QTimer::singleShot(0, ui->canvasWidget, &LightCanvasWidget::fitToContent);
    showStatus(
        QStringLiteral("已打开云端工程副本：%1 个灯点。保存时请选择本地位置。").arg(lampCountText(session.document())),
        6000);
    return true;
}

void MainWindow::exportLegacyProject()
{
    const QString chosen =
        projectFileDialogs().saveFileName(this, tr("导出 Rarovo 兼容工程"), QString(), tr("Rarovo 工程 (*.vq)"));
    if (chosen.isEmpty())
        return;
    const QString path = legacyProjectPathForChoice(chosen);
    // As for saves: a name the dialog did not show is confirmed here before it is replaced.
    if (path != chosen && QFileInfo::exists(path) &&
        QMessageBox::question(this, tr("确认覆盖"), tr("目标 .vq 工程已存在：\n%1\n\n是否覆盖？").arg(path),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // A copy, not a save: the session's paths, unsaved mark and cloud binding stay as they are.
    // Written on a worker: a big design takes a while, and one too large is refused there.
    QString error;
    const LegacyExportOutcome outcome = exportLegacyProjectWithProgress(session.document(), path, this, &error);
    if (outcome == LegacyExportOutcome::Canceled)
        return;
    if (outcome == LegacyExportOutcome::Failed) {
        QMessageBox::warning(this, tr("导出失败"), error, QMessageBox::Ok);
        return;
    }
    showStatus(QStringLiteral("已导出 Rarovo 兼容工程：%1").arg(path), 5000);
}

void MainWindow::generateLampGrid()
{
    const int rows = m_lampGrid.rows;
    const int columns = m_lampGrid.columns;
    const qint64 requested = qint64(rows) * qint64(columns);
    const auto limit = qint64(ProjectDocument::MaxGridPoints);
    if (requested > limit) {
        QMessageBox::warning(this, tr("网格过大"), tr("请求了%1个灯点，当前安全上限为%2。").arg(requested).arg(limit));
        return;
    }
    if (session.document().pointCount() > 0 &&
        QMessageBox::question(this, tr("替换当前灯点"), tr("生成新网格会替换当前灯点和图形，是否继续？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // Up to two million lamps: the grid and the canvas's scene of it are built on a worker, and
    // the swap on this thread only takes them.
    struct BuiltGrid {
        ProjectSession::PreparedEdit edit;
        std::unique_ptr<CanvasScene> scene;
    };
    LightCanvasWidget* canvas = ui->canvasWidget;
    canvas->warmUpDrawing();
    ProgressJobOptions options;
    options.statusText = uiText("正在生成灯点网格和画布；取消后当前工程保持不变。");
    options.abandonOnCancel = true;
    TaskResult<BuiltGrid> built = runProgressJob<BuiltGrid>(
        this, uiText("生成矩阵"), options,
        [prepare = session.prepareGrid(rows, columns, m_lampGrid.spacing, m_lampGrid.diameter / 2.0),
         buildScene = canvas->sceneBuilder()](GenerationControl& control) {
            control.total.store(2);
            BuiltGrid grid;
            grid.edit = prepare();
            control.completed.store(1);
            if (!grid.edit.refusal && !control.canceled.load())
                grid.scene = buildScene(grid.edit.document);
            control.completed.store(2);
            return grid;
        });
    if (built.canceled)
        return;
    QString error = built.error;
    bool done = false;
    if (error.isEmpty()) {
        if (built.value.scene)
            canvas->offerScene(std::move(built.value.scene));
        done = session.commitGrid(std::move(built.value.edit), &error);
        // A refused commit never reached the canvas; its scene must not wait for a later document.
        canvas->withdrawOfferedScene();
    }
    if (!done) {
        QMessageBox::critical(this, tr("生成失败"), error);
        return;
    }
    showStatus(QStringLiteral("已生成%1个灯点。").arg(requested), 4000);
}

void MainWindow::showHistoryTrimmedNotice(int droppedEntries)
{
    showStatus(QStringLiteral("撤销历史达到额外帧数据 10 GiB 上限，已清理最旧的 %1 步。").arg(droppedEntries), 8000);
}

} // namespace orvane
