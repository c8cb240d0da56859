// Construction, refresh of lists and labels, frame preview and playback, closing, teardown.
#include "app/MainWindow.h"

#include "app/FramePrefetch.h"
#include "app/MainWindowForm.h"
#include "app/WindowPictureWarmUp.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/timeline/FrameTimelineWidget.h"
#include "session/ui/StatusLine.h"
#include "app/workbench/Workbench.h"
#include "cloud/client/CloudClient.h"
#include "controllers/DxfControllerAssignment.h"
#include "i18n/ui/UiTextBindings.h"
#include "jobs/BackgroundTask.h"
#include "layout/DxfImportFile.h"
#include "layout/LayoutRules.h"
#include "media/AsyncFrameLoader.h"
#include "model/ParallelTasks.h"

#include <QLabel>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace orvane {

// Keeps the window's lists, labels, buttons and canvas in step with the project session and plays
// an effect's frames. Session signals mark views as stale, and refreshStaleViews() rebuilds them
// in one pass. Selecting a row leads through onFrameChanged() to previewFrame(), which asks the
// frame loader for colours; onFrameReady() shows them and, during playback, starts the timer whose
// timeout selects the next row. The first project is made before the workbench exists, so methods
// that a refresh reaches check it for null.
MainWindow::MainWindow(QWidget* parent, std::shared_ptr<CloudClient> cloudClient)
    : QMainWindow(parent)
    , session(this)
    , ui(std::make_unique<MainWindowForm>(this))
{
    // The canvas's first picture is readied on a worker while the rest of the window is built.
    ui->canvasWidget->prepareFirstPicture();
    pictureWarmUp = std::make_unique<WindowPictureWarmUp>(this);
    // A picture of many small lamps works out what shows in passes side by side: their helper
    // threads are started by a worker now, not by the GUI thread at the first such picture.
    startTask<bool>(this,
                    [](TaskContext&) {
                        startParallelHelpers();
                        return true;
                    },
                    {});
    playbackTimer = new QTimer(this);
    // Frames have durations of their own, so onFrameReady() starts the timer anew for each frame
    // played.
    playbackTimer->setSingleShot(true);
    frameLoader = std::make_unique<AsyncFrameLoader>(this);
    connect(frameLoader.get(), &AsyncFrameLoader::frameReady, this, &MainWindow::onFrameReady);
    connect(frameLoader.get(), &AsyncFrameLoader::frameFailed, this, &MainWindow::onFrameFailed);

    setWindowFilePath(QString());
    setWindowModified(false);

    // The DXF reader and the C/P wiring live above the session, which is handed them.
    DxfImportServices dxfServices = dxfImportServices();
    dxfServices.applyWiring = &applyDxfInitialControllers;
    session.setDxfImportServices(std::move(dxfServices));

    connect(&session, &ProjectSession::historyTrimmed, this, &MainWindow::showHistoryTrimmedNotice);

    // Effect and frame commands.
    connect(ui->addEffectButton, &QPushButton::clicked, this, &MainWindow::addEffect);
    connect(ui->removeEffectButton, &QPushButton::clicked, this, &MainWindow::deleteEffect);
    connect(ui->effectComboBox, &QComboBox::currentIndexChanged, this, &MainWindow::onEffectChanged);
    connect(ui->frameListWidget, &QListWidget::currentRowChanged, this, &MainWindow::onFrameChanged);
    // The range buttons depend on the whole selection, which can change while the current row
    // stays the same.
    connect(ui->frameListWidget, &QListWidget::itemSelectionChanged, this, &MainWindow::updateFrameControls);
    connect(ui->firstFrameButton, &QPushButton::clicked, this, &MainWindow::showFirstFrame);
    connect(ui->previousFrameButton, &QPushButton::clicked, this, &MainWindow::showPreviousFrame);
    connect(ui->nextFrameButton, &QPushButton::clicked, this, &MainWindow::showNextFrame);
    connect(ui->lastFrameButton, &QPushButton::clicked, this, &MainWindow::showLastFrame);
    connect(ui->playPauseButton, &QPushButton::toggled, this, &MainWindow::togglePlayback);
    connect(playbackTimer, &QTimer::timeout, this, &MainWindow::advancePlayback);
    connect(ui->captureFrameButton, &QPushButton::clicked, this, &MainWindow::captureFrame);
    connect(ui->copyFramesButton, &QPushButton::clicked, this, &MainWindow::copyFrames);
    connect(ui->pasteFramesButton, &QPushButton::clicked, this, &MainWindow::pasteFrames);
    connect(ui->duplicateFramesButton, &QPushButton::clicked, this, &MainWindow::duplicateFrames);
    connect(ui->deleteFramesButton, &QPushButton::clicked, this, &MainWindow::deleteFrames);
    connect(ui->frameDurationSpinBox, &QSpinBox::editingFinished, this, &MainWindow::applyFrameDuration);

    // An edit announces its document, timeline and state apart; the window shows all three and
    // refreshes once, when the whole group has been announced.
    connect(&session, &ProjectSession::documentChanged, this, [this] { staleViews |= StaleDocument; });
    connect(&session, &ProjectSession::timelineChanged, this, [this] { staleViews |= StaleTimeline; });
    connect(&session, &ProjectSession::stateChanged, this, [this] { staleViews |= StaleState; });
    connect(&session, &ProjectSession::changesNotified, this, &MainWindow::refreshStaleViews);

    // Comes after the connections above, so that whatever the new project announces reaches
    // refreshStaleViews().
    session.newProject();
    ui->canvasWidget->setTool(LightCanvasWidget::Tool::Select);

    workbench = std::make_unique<Workbench>(
        this, ui.get(), &session, std::move(cloudClient), [this] { return maybeSave(); },
        [this] {
            // closeEvent() sees this flag and skips maybeSave(), so a close the workbench asks for
            // does not put the question again.
            closeApproved = true;
            close();
        });
    connectCommands();
    connect(workbench.get(), &Workbench::framePreviewRequested, this, &MainWindow::previewFrame);
    connect(workbench.get(), &Workbench::projectSaveRequested, this, [this] { saveProject(false); });
    connect(workbench.get(), &Workbench::saveAndCloseRequested, this, &MainWindow::saveAndClose);
    workbench->openProjectFile = [this](const QString& path) { return openCloudProjectCopy(path); };
}

MainWindow::~MainWindow()
{
    // Before the window's buffer goes.
    pictureWarmUp.reset();
    // The loader first: it cancels and waits for its running read.
    frameLoader.reset();
    // Stopped after the loader is gone, because a frame arriving through onFrameReady() could
    // start it again.
    playbackTimer->stop();
    // Then everything that may hold the session or a document of it: the work area with its
    // dialogs, docks and controllers, and every widget or dialog parented to the window.
    workbench.reset();
    // The widgets are collected before any is deleted, since each deletion changes children().
    // Deleting one may also take another with it; its QPointer then reads as null, and deleting
    // null does nothing.
    QList<QPointer<QWidget>> widgets;
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widgets << widget;
    }
    for (const QPointer<QWidget>& widget : widgets)
        delete widget.data();
    // The session itself goes last, as the first declared member.
}

int MainWindow::currentEffectIndex() const
{
    return ui->currentEffectIndex();
}

// Tests the form's index against the session's own effects, because the form can be behind the
// document until the next refresh. Callers use it before they index into effects.
bool MainWindow::currentEffectValid() const
{
    const int index = currentEffectIndex();
    return index >= 0 && static_cast<std::size_t>(index) < session.document().effects.size();
}

// Needs the workbench, which hands out the actions, so the constructor calls it only after making
// one.
void MainWindow::connectCommands()
{
    const auto command = [this](MainCommand which) { return workbench->commandAction(which); };
    connect(command(MainCommand::NewProject), &QAction::triggered, this, &MainWindow::newProject);
    connect(command(MainCommand::OpenProject), &QAction::triggered, this, &MainWindow::openProject);
    prepareOpenDialog();
    connect(command(MainCommand::ImportDxf), &QAction::triggered, this, &MainWindow::importDxfDrawing);
    connect(command(MainCommand::Save), &QAction::triggered, this, [this] { saveProject(false); });
    connect(command(MainCommand::SaveAs), &QAction::triggered, this, [this] { saveProject(true); });
    connect(command(MainCommand::ExportLegacyProject), &QAction::triggered, this, &MainWindow::exportLegacyProject);
    connect(command(MainCommand::Exit), &QAction::triggered, this, &QWidget::close);

    auto* toolGroup = new QActionGroup(this);
    toolGroup->setExclusive(true);
    for (MainCommand tool : {MainCommand::SelectTool, MainCommand::PanTool, MainCommand::BoxSelectTool}) {
        QAction* action = command(tool);
        toolGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, tool] { selectCanvasTool(tool); });
    }
    // Only marks the action: setChecked() does not emit triggered, and the constructor has already
    // set the canvas to the Select tool.
    command(MainCommand::SelectTool)->setChecked(true);
    connect(command(MainCommand::FitToContent), &QAction::triggered, ui->canvasWidget,
            &LightCanvasWidget::fitToContent);
    connect(command(MainCommand::ClearSelection), &QAction::triggered, ui->canvasWidget,
            &LightCanvasWidget::clearSelection);

    connect(command(MainCommand::GenerateText), &QAction::triggered, this, [this] { generateFrames(0); });
    connect(command(MainCommand::GenerateMedia), &QAction::triggered, this, [this] { generateFrames(1); });
    connect(command(MainCommand::GenerateDirectional), &QAction::triggered, this,
            &MainWindow::generateDirectionalEffect);
    connect(command(MainCommand::ExportControllerFiles), &QAction::triggered, this, &MainWindow::exportControllerFiles);
}

// Sets the canvas's tool and then the marks of all three tool actions. A command other than the
// pan and box select ones falls back to Select.
void MainWindow::selectCanvasTool(MainCommand tool)
{
    LightCanvasWidget::Tool canvasTool = LightCanvasWidget::Tool::Select;
    if (tool == MainCommand::PanTool)
        canvasTool = LightCanvasWidget::Tool::Pan;
    else if (tool == MainCommand::BoxSelectTool)
        canvasTool = LightCanvasWidget::Tool::BoxSelect;
    ui->canvasWidget->setTool(canvasTool);
    for (MainCommand each : {MainCommand::SelectTool, MainCommand::PanTool, MainCommand::BoxSelectTool})
        workbench->commandAction(each)->setChecked(each == tool);
}

// Takes the widest change first: a stale document rebuilds the timeline and the state as well, so
// a group that announced all three is refreshed once and not three times.
void MainWindow::refreshStaleViews()
{
    // The marks are cleared before the work starts, so one set during the refresh is kept for the
    // next pass instead of being wiped at the end.
    const unsigned stale = std::exchange(staleViews, 0U);
    if (stale & StaleDocument) {
        refreshFromDocument(); // the timeline and state with it
        return;
    }
    if (stale & StaleTimeline)
        refreshEffects(currentEffectIndex(), ui->frameListWidget->currentRow());
    if (stale & StaleState)
        refreshProjectState();
}

void MainWindow::refreshFromDocument()
{
    stopPlayback();
    const ProjectDocument document = session.document();
    // The pointer is to a local copy and is good only until this method returns.
    ui->canvasWidget->setDocument(&document);
    // The selection is carried over by index, not by identity. Where the changed document has
    // fewer effects or frames, refreshEffects() clamps the index.
    refreshEffects(currentEffectIndex(), ui->frameListWidget->currentRow());
    refreshProjectState();
}

void MainWindow::refreshProjectState()
{
    setWindowFilePath(QString());
    // Setting the mark sets the window's title on the screen again even when it stays: only a
    // change is passed on, not every edit.
    if (isWindowModified() != session.isDirty())
        setWindowModified(session.isDirty());
    // The session's save path is where a plain Save writes (empty until the project has a
    // native file of its own); its file path is the file last opened or saved.
    const QString& plainSaveTarget = session.savePath();
    // The label prefers the file a plain Save would write, and falls back to the file last opened
    // or saved. With neither, and no cloud binding, it says that the project is unsaved.
    const QString displayPath = plainSaveTarget.isEmpty() ? session.filePath() : plainSaveTarget;
    const CloudBinding& binding = session.cloudBinding();
    const bool cloudBound = !binding.assetId.isEmpty();
    QString name;
    if (plainSaveTarget.isEmpty() && cloudBound)
        name = binding.projectName + tr("（云端）");
    else if (!displayPath.isEmpty())
        name = QFileInfo(displayPath).fileName();
    else
        name = tr("未保存");
    // A cloud-bound project gets no save-as note, even when the session needs one for a file.
    m_projectLabel = session.needsSaveAs() && !cloudBound ? tr("%1（需另存为 VQ）").arg(name) : name;
    if (workbench)
        workbench->commandAction(MainCommand::Save)->setEnabled(true);
}

// Rebuilds the effect box and the frame list, then selects the requested effect and row or the
// nearest ones there are. Both widgets are silent until the method returns, so the preview, the
// buttons and the work area's timeline are brought up to date by the direct calls at the end, not
// by signals.
void MainWindow::refreshEffects(int effectIndex, int frameRow)
{
    stopPlayback();
    refreshingLists = true;
    const QSignalBlocker effectBlocker(ui->effectComboBox);
    const QSignalBlocker frameBlocker(ui->frameListWidget);
    const ProjectDocument document = session.document();

    ui->effectComboBox->clear();
    for (const EffectRecord& effect : document.effects)
        ui->effectComboBox->addItem(QString::fromStdString(effect.name));
    const int effectCount = static_cast<int>(document.effects.size());
    int selected = -1;
    if (effectCount > 0) {
        // With 3 effects, an index of 5 becomes 2 and -1 becomes 0; an empty document leaves -1,
        // which means no effect.
        selected = std::clamp(effectIndex, 0, effectCount - 1);
        ui->effectComboBox->setCurrentIndex(selected);
    }
    ui->currentEffect = selected;

    ui->frameListWidget->clear();
    if (selected < 0) {
        bindUiText(ui->frameCountLabel, QStringLiteral("0 帧"), "text");
    } else {
        const std::vector<AnimationFrame>& frames = document.effects[selected].frames;
        const int frameCount = static_cast<int>(frames.size());
        for (int i = 0; i < frameCount; ++i) {
            auto* item = new QListWidgetItem(QStringLiteral("%1\n%2 ms").arg(i).arg(frames[i].durationMs));
            item->setTextAlignment(Qt::AlignCenter);
            item->setSizeHint(QSize(72, 52));
            ui->frameListWidget->addItem(item);
        }
        // Bound, so a language switch renders the count again.
        bindUiText(ui->frameCountLabel, QStringLiteral("%1 帧").arg(frameCount), "text");
        if (frameCount > 0) {
            const int row = std::clamp(frameRow, 0, frameCount - 1);
            ui->frameListWidget->setCurrentRow(row);
            ui->frameListWidget->item(row)->setSelected(true);
        }
    }

    refreshingLists = false;
    // The frame list is still silent here, so its new row has not been previewed through
    // onFrameChanged(). Without frames the row is -1, and previewFrame() then clears the canvas's
    // colours.
    previewFrame(ui->frameListWidget->currentRow());
    updateFrameControls();
    if (workbench && workbench->frameTimeline())
        workbench->frameTimeline()->setFrames(ui->frameListWidget->count(), ui->frameListWidget->currentRow());
}

// Gives the selected rows as one inclusive first and last row, or nothing when they have a gap:
// rows 4, 2 and 3 give 2 to 4, while rows 2 and 4 give nothing. With no selection, the current row
// counts as a range of one.
std::optional<std::pair<int, int>> MainWindow::selectedFrameRange() const
{
    std::vector<int> rows;
    for (const QListWidgetItem* item : ui->frameListWidget->selectedItems())
        rows.push_back(ui->frameListWidget->row(item));
    if (rows.empty() && ui->frameListWidget->currentRow() >= 0)
        rows.push_back(ui->frameListWidget->currentRow());
    // The gap check compares neighbours and needs ascending rows, an order selectedItems() does
    // not promise.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return std::nullopt;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i] != rows[i - 1] + 1)
            return std::nullopt;
    }
    return std::make_pair(rows.front(), rows.back());
}

// Works out every button from the present lists, selection and clipboard and keeps nothing between
// calls, so it has to be called again after any of them changes.
void MainWindow::updateFrameControls()
{
    const bool effectValid = currentEffectValid();
    const int count = ui->frameListWidget->count();
    const int row = ui->frameListWidget->currentRow();
    const bool rowValid = effectValid && row >= 0 && row < count;
    const bool hasRange = selectedFrameRange().has_value();
    const ProjectDocument& document = session.document();

    ui->addEffectButton->setEnabled(true);
    ui->removeEffectButton->setEnabled(effectValid);
    ui->captureFrameButton->setEnabled(effectValid && lineLampCount(document) > 0);
    ui->copyFramesButton->setEnabled(hasRange);
    ui->duplicateFramesButton->setEnabled(hasRange);
    ui->deleteFramesButton->setEnabled(hasRange);
    // Pasting needs an effect and a filled clipboard but no current frame, so it is also offered
    // for an effect without frames.
    ui->pasteFramesButton->setEnabled(effectValid && !session.frameClipboard().empty());
    ui->frameDurationSpinBox->setEnabled(rowValid);
    ui->firstFrameButton->setEnabled(count > 0);
    ui->lastFrameButton->setEnabled(count > 0);
    ui->playPauseButton->setEnabled(count > 0);
    // Stepping by hand ends at the first and last frame, whereas playback wraps around.
    ui->previousFrameButton->setEnabled(rowValid && row > 0);
    ui->nextFrameButton->setEnabled(rowValid && row + 1 < count);
}

// Asks for the colours of one frame of the current effect. An invalid effect or frame cancels the
// loader and clears the canvas instead. Colours are loaded only in workspace mode 2, and they
// arrive later, through onFrameReady() or onFrameFailed().
void MainWindow::previewFrame(int frame)
{
    const ProjectDocument& document = session.document();
    const int effectIndex = currentEffectIndex();
    if (!currentEffectValid() || frame < 0 ||
        static_cast<std::size_t>(frame) >= document.effects[effectIndex].frames.size()) {
        frameLoader->cancel();
        ui->canvasWidget->clearFrameColors();
        return;
    }
    // The time left for the previous frame must not cut this one short; during playback
    // onFrameReady() starts the timer again with the new frame's duration.
    playbackTimer->stop();
    const std::vector<AnimationFrame>& frames = document.effects[effectIndex].frames;
    if (workbench && workbench->workspaceMode() == 2) {
        const FrameColorRef& reference = frames[frame].colors;
        std::vector<FrameColorRef> prefetch = prefetchReferences(frames, frame);
        frameLoader->request(frame, reference, std::move(prefetch), document.frameReadCache);
    } else {
        frameLoader->cancel();
        ui->canvasWidget->clearFrameColors();
    }
    // Showing the frame's duration is not an edit, so the box's signals are held back.
    const QSignalBlocker blocker(ui->frameDurationSpinBox);
    ui->frameDurationSpinBox->setValue(static_cast<int>(frames[frame].durationMs));
}

void MainWindow::onFrameReady(int frameIndex, ColorRead colors)
{
    // A result can arrive after the user has moved to another row or mode. It is dropped, so that
    // it does not paint over what is shown now.
    if (!workbench || workbench->workspaceMode() != 2 || frameIndex != ui->frameListWidget->currentRow())
        return;
    if (colors)
        ui->canvasWidget->setFrameColors(*colors);
    else
        ui->canvasWidget->clearFrameColors();
    // The duration counts from when the colours arrive, so a slow read delays the next frame
    // instead of skipping one: a 100 ms frame that took 30 ms to read moves on about 130 ms after
    // it was requested.
    if (ui->playPauseButton->isChecked() && currentEffectValid()) {
        const auto& frames = session.document().effects[currentEffectIndex()].frames;
        if (frameIndex >= 0 && static_cast<std::size_t>(frameIndex) < frames.size())
            playbackTimer->start(static_cast<int>(frames[frameIndex].durationMs));
    }
}

// Playback has to be ended here, because only a frame that arrives starts the timer again; the
// button would otherwise stay pressed with nothing moving.
void MainWindow::onFrameFailed(const QString& message)
{
    stopPlayback();
    ui->canvasWidget->clearFrameColors();
    showStatusFailure(message);
}

// The status line belongs to the workbench, so a message sent while there is none is dropped.
void MainWindow::showStatus(const QString& text, int timeoutMs)
{
    if (workbench)
        workbench->statusLine()->showMessage(text, timeoutMs);
}

void MainWindow::showStatusFailure(const QString& text, int timeoutMs)
{
    if (workbench)
        workbench->statusLine()->showFailure(text, timeoutMs);
}

// Can be called whether or not playback runs, and the refreshes call it before they rebuild the
// lists. It does not cancel a read under way: onFrameReady() may still show that frame, but with
// the button up it does not start the timer.
void MainWindow::stopPlayback()
{
    playbackTimer->stop();
    // Without the blocker, releasing the button would call togglePlayback(), which calls this
    // method again.
    const QSignalBlocker blocker(ui->playPauseButton);
    ui->playPauseButton->setChecked(false);
    ui->playPauseButton->setText(tr("播放"));
    // The toggle is silent here, so the work area's play icon is told directly.
    if (workbench)
        workbench->showPlayState(false);
}

void MainWindow::onEffectChanged(int index)
{
    // A change seen while refreshEffects() fills the box is its own doing, and answering it would
    // start a second rebuild inside the first.
    if (refreshingLists)
        return;
    refreshEffects(index, 0);
}

void MainWindow::onFrameChanged(int row)
{
    previewFrame(row);
    updateFrameControls();
}

void MainWindow::showFirstFrame()
{
    if (ui->frameListWidget->count() > 0)
        ui->frameListWidget->setCurrentRow(0);
}

void MainWindow::showPreviousFrame()
{
    const int row = ui->frameListWidget->currentRow();
    // Rows -1, 0 and 1 all lead to row 0, and row 5 leads to 4.
    ui->frameListWidget->setCurrentRow(row < 2 ? 0 : row - 1);
}

void MainWindow::showNextFrame()
{
    const int count = ui->frameListWidget->count();
    // Without a current row, -1 + 1 selects the first frame. On the last row the index stays, so
    // no change is signalled.
    if (count > 0)
        ui->frameListWidget->setCurrentRow(std::min(ui->frameListWidget->currentRow() + 1, count - 1));
}

void MainWindow::showLastFrame()
{
    const int count = ui->frameListWidget->count();
    if (count > 0)
        ui->frameListWidget->setCurrentRow(count - 1);
}

// Starts or stops the cycle of preview, timer and next row. Pressing play on an empty list
// releases the button at once through stopPlayback().
void MainWindow::togglePlayback(bool checked)
{
    if (!checked || ui->frameListWidget->count() == 0) {
        stopPlayback();
        return;
    }
    ui->playPauseButton->setText(tr("暂停"));
    // Selecting row 0 previews it through onFrameChanged(). A row that is already current sends no
    // signal, so its preview is requested directly.
    if (ui->frameListWidget->currentRow() < 0)
        ui->frameListWidget->setCurrentRow(0);
    else
        previewFrame(ui->frameListWidget->currentRow());
}

// Runs at each timeout and moves on by one row; the selection's own signal then previews the
// frame, and its arrival sets the timer for the next step.
void MainWindow::advancePlayback()
{
    const int count = ui->frameListWidget->count();
    if (!ui->playPauseButton->isChecked() || count == 0) {
        stopPlayback();
        return;
    }
    const int current = ui->frameListWidget->currentRow();
    // With 4 frames, row 3 is followed by row 0; without a current row, -1 also leads to row 0.
    const int next = (current + 1) % count;
    // An effect of one frame comes back to the same row, which sends no change signal. The direct
    // call keeps the cycle going.
    if (next == current)
        previewFrame(next);
    else
        ui->frameListWidget->setCurrentRow(next);
}

// True means that the caller may let go of the current project: nothing was unsaved, the save
// succeeded, or the user chose to discard. A false from saveProject() is passed on, so the project
// then stays open, as it does after Cancel.
bool MainWindow::maybeSave()
{
    if (!session.isDirty())
        return true;
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(this, tr("工程尚未保存"), tr("当前工程有未保存的更改。"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save)
        return saveProject(false);
    return answer == QMessageBox::Discard;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The approval is tested first, so that an approved close never reaches the question.
    if (!closeApproved && !maybeSave()) {
        event->ignore();
        return;
    }
    // An approval holds for one close only; if it stayed set, a later close of this window would
    // drop unsaved changes without asking.
    closeApproved = false;
    event->accept();
}

} // namespace orvane
