// The one top-level window: the session, its controls, preview and playback, closing.
#pragma once

#include "app/workbench/WorkbenchActionTable.h"
#include "session/ProjectSession.h"
#include "model/FrameSource.h"

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCloseEvent;
class QTimer;

namespace orvane {

class AsyncFrameLoader;
class CloudClient;
class Workbench;
class WindowPictureWarmUp;
struct MainWindowForm;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `cloudClient` may be empty: the work area then creates the shared client.
    MainWindow(QWidget* parent, std::shared_ptr<CloudClient> cloudClient);
    ~MainWindow() override;

    ProjectSession& projectSession() { return session; }
    Workbench* workArea() const { return workbench.get(); }

    // The effect the effect and frame commands work on, -1 without effects.
    int currentEffectIndex() const;
    // The project's name with its marks: the file name, "未保存" for a project never saved, the
    // cloud title with "（云端）", or "%1（需另存为 VQ）" when it must be saved under a new name.
    const QString& projectLabel() const { return m_projectLabel; }

    // What the lamp grid generator makes and the spacing and lamp diameter the DXF import's
    // geometry sampling starts from.
    struct LampGridSettings {
        int rows = 60;
        int columns = 44;
        double spacing = 10;
        double diameter = 5;
    };
    const LampGridSettings& lampGridSettings() const { return m_lampGrid; }
    void setLampGridSettings(const LampGridSettings& settings) { m_lampGrid = settings; }
    // Replaces the project by a grid of the lamp grid settings.
    void generateLampGrid();

    // Whether the caller may discard the current project (asks Save, Discard, Cancel).
    bool maybeSave();
    // The one save entry; returns success.
    bool saveProject(bool saveAs);
    // Refills the effect box and frame list, selecting effectIndex and frameRow (clamped).
    void refreshEffects(int effectIndex, int frameRow);
    void refreshFromDocument();
    // Once after each group of session signals: what they announced, each view once.
    void refreshStaleViews();
    void refreshProjectState();
    void updateFrameControls();
    // The selected rows as one contiguous range first..last, if they form one.
    std::optional<std::pair<int, int>> selectedFrameRange() const;
    void previewFrame(int frame);
    void stopPlayback();
    // Every message for the user goes to the work area's status line; a positive timeout clears
    // it again. Texts are Chinese source texts, shown in the interface language.
    void showStatus(const QString& text, int timeoutMs = 0);
    void showStatusFailure(const QString& text, int timeoutMs = 0);

    // Effect and frame commands ---------------------------------------------------------------
public:
    // What a generation dialog made: its frames and the name for a new effect (the dialog's
    // name field; used only when no effect is current).
    struct GeneratedEffect {
        std::vector<AnimationFrame> frames;
        QString name;
    };
    // How a generation command reports the commit of its frames.
    struct GenerationReport {
        bool announceSuccess = true;      // status message after a commit
        bool previewAfterFailure = false; // show the current frame again after the failure box
    };

    void addEffect();
    void deleteEffect();
    void captureFrame();
    void copyFrames();
    void pasteFrames();
    void duplicateFrames();
    void deleteFrames();
    void applyFrameDuration();
    // The commit that every generation command shares. Stops playback and notes the revision
    // and current effect, then runs `runDialog` (given the current effect index; shows its
    // dialog modally and returns nothing when rejected); afterwards the canvas shows design
    // colours again and the frames go into the project only if it did not change meanwhile.
    void runFrameGeneration(const std::function<std::optional<GeneratedEffect>(int effectIndex)>& runDialog,
                            GenerationReport report);
    // The text (0) or video (1) frame generation dialog on the current effect, committed as above
    // (app/frames/GenerateFramesCommand.cpp).
    void generateFrames(int kind);
    // A cloud video picked in a modal workspace window and downloaded into `folder`; empty when
    // none was picked (app/frames/GenerateFramesCommand.cpp).
    QString pickCloudVideo(const QString& folder);
    // The directional effect editor on the current effect, committed as above; a new effect is
    // named "效果生成" in the interface language (app/frames/DirectionalEffectCommand.cpp).
    void generateDirectionalEffect();
    // Preview callback of the generation dialogs: one colour per lamp of all lines, otherwise
    // the design colours.
    void showPreviewColors(const std::vector<Color>& colors);

private:
    // The selected contiguous frame range, or an information box titled `title` and nothing.
    std::optional<std::pair<int, int>> frameRangeOrExplain(const QString& title);
    void showCommandFailure(const QString& title, const QString& error);
    // ------------------------------------------------------------------------------------------

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool currentEffectValid() const;
    // Connects the commands to the work area's actions of the menus and keys.
    void connectCommands();
    void selectCanvasTool(MainCommand tool);
    void onFrameReady(int frameIndex, ColorRead colors);
    void onFrameFailed(const QString& message);
    void onEffectChanged(int index);
    void onFrameChanged(int row);
    void showFirstFrame();
    void showPreviousFrame();
    void showNextFrame();
    void showLastFrame();
    void togglePlayback(bool checked);
    void advancePlayback();
    // ---- Project commands (app/commands/MainWindowProjectCommands.cpp) ----
    void newProject();
    void openProject();
    // Has the Open command's file dialog made ahead, while the window is idle.
    void prepareOpenDialog();
    // Saves, then closes only when the save left nothing unsaved.
    void saveAndClose();
    // Opens a downloaded cloud project as a copy that must be saved under a local name.
    bool openCloudProjectCopy(const QString& path);
    // Writes a copy in the legacy ".vq" format; the session's file and state stay as they are.
    void exportLegacyProject();
    // Replaces the project with one built from a DXF drawing (app/commands/DxfImportCommand.cpp).
    void importDxfDrawing();
    // A modal box over the window: the title in the work area's language, the text as given and
    // one OK button.
    void showDxfMessageBox(const QString& title, const QString& text, QMessageBox::Icon icon);
    void showHistoryTrimmedNotice(int droppedEntries);
    // ---- end of project commands ----
    // Stops playback and opens the protocol-file export (app/commands/MainWindowControllerExport.cpp).
    void exportControllerFiles();

    // Declared first so that it is destroyed last: everything below may hold it.
    ProjectSession session;
    std::unique_ptr<MainWindowForm> ui;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<AsyncFrameLoader> frameLoader;
    // The window's buffer of a larger size touched before it paints there.
    std::unique_ptr<WindowPictureWarmUp> pictureWarmUp;
    QTimer* playbackTimer = nullptr;
    bool refreshingLists = false;
    enum StaleView : unsigned { StaleDocument = 1, StaleTimeline = 2, StaleState = 4 };
    unsigned staleViews = 0; // announced since the last refreshStaleViews
    bool closeApproved = false;
    QString m_projectLabel;
    LampGridSettings m_lampGrid;
};

} // namespace orvane
