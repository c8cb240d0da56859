// The work area that takes over the main window: header, tool families, sidebar with the
// project browser and inspector, canvas column, command box and footer.
#pragma once

#include "session/ui/ActionCode.h"
#include "app/workbench/WorkbenchActionTable.h"
#include "controllers/ControllerCatalog.h"
#include "controllers/CopiedWiringOptions.h"
#include "layout/LampShapeParameters.h"
#include "layout/PointArray.h"
#include "model/BezierPath.h"
#include "model/DocumentProblemCheck.h"
#include "model/LightGraph.h"
#include "layout/ui/CommandLineHost.h"
#include "layout/ui/DrawingToolHost.h"
#include "cloud/workspace/CloudWorkAreaHost.h"
#include "session/ui/WorkAreaContext.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QMainWindow;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

namespace orvane {

class AnimationEditorWidget;
class AnnouncementController;
class CloudClient;
class CloudWorkAreaPart;
class CommandLine;
class DrawingTool;
class FrameTimelineWidget;
class VideoEncoderStatus;
class ProjectTitleButton;
class ContactsController;
class InterconnectController;
class InterconnectWorkspaceController;
class LayerPanel;
struct MainWindowForm;
class ProjectDocument;
class ProjectSession;
class ProjectTreePanel;
class StatusLine;
class UpdateController;

class Workbench : public QObject,
                  public WorkAreaContext,
                  public DrawingToolHost,
                  public CommandLineHost,
                  public CloudWorkAreaHost {
    Q_OBJECT
public:
    // `client` may be empty: a session store and a client for the service's default address
    // are created then. `askToSave` returns false when the user cancels; `closeWindow` closes
    // the window without a second unsaved-changes prompt. Any exception of a step escapes.
    Workbench(QMainWindow* window, MainWindowForm* form, ProjectSession* session, std::shared_ptr<CloudClient> client,
              std::function<bool()> askToSave, std::function<void()> closeWindow);
    ~Workbench() override;

    // 0 design, 1 animation, 2 composite.
    int workspaceMode() const override { return m_workspaceMode; }
    void setWorkspaceMode(int mode);
    // Switches every text of the work area; the choice is not stored.
    void setInterfaceLanguage(bool english);
    bool uiLanguage() const override { return m_uiLanguage; }

    const std::shared_ptr<CloudClient>& cloudClient() const { return m_cloudClient; }
    UpdateController* updateController() const { return m_updates; }
    AnnouncementController* announcementController() const { return m_announcements; }
    InterconnectController* interconnectController() const { return m_interconnect; }
    const ControllerCatalog& controllerCatalog() const { return m_catalog; }
    // The frame ruler of the timeline bar.
    FrameTimelineWidget* frameTimeline() const { return m_frameRuler; }
    // The playback rate chosen in the timeline bar (frames per second).
    double playbackFps() const;
    // Why video export is unavailable; empty when H.264 encoding works.
    // Waits for the background encoder probe when it has not answered yet.
    QString encoderError() const;
    int activeTool() const { return m_activeTool; }
    int currentFamily() const { return m_currentFamily; }

    // Opens a project file that came from the cloud or a peer; installed by the main window.
    std::function<bool(const QString&)> openProjectFile;

    // Rebuilds the panels that show the session's document.
    void refreshProjectTree();
    void refreshPanels() override { refreshProjectTree(); }
    void refreshChipChoices();
    // Names on the status line the model and chip that new controllers will get.
    void showControllerChoice();
    // A new record of the model and chip chosen in the controller selectors, with the port
    // limits that controllers of that model already have in the project. Not added to the
    // project. Throws std::invalid_argument when the choice is not in the catalog or the
    // project's controllers of that model disagree with it.
    ControllerRecord controllerFromCatalogSelection() const;
    // A button of the layer panel: caption bound, object name set, appended to `row`, its
    // clicks running `handler` (none when empty) while `context` lives.
    QPushButton* addLayerButton(QWidget* panel, QObject* context, QHBoxLayout* row, const QString& caption,
                                const QString& objectName, std::function<void()> handler);

    // The work area's one way of reporting a failure: the status label follows the source text
    // and a modal warning titled "Orvane" shows it in the current language.
    void showWarning(const QString& text) override;
    // The footer's status line, where every message of the window is shown.
    StatusLine* statusLine() const override { return m_status; }

    // What the panels reach of the work area (see WorkAreaContext).
    ProjectSession& session() const override { return *m_session; }
    QWidget* dialogParent() const override;
    bool panelsRefreshing() const override { return m_panelRefreshGuard; }
    std::vector<std::uint64_t> selectedLamps() const override;
    void selectLamps(const std::vector<std::uint64_t>& lampIds, bool focus) override;
    // One undoable edit whose label is translated now; a refusal is shown.
    bool runDocumentEdit(const QString& label, const DocumentEdit& edit) override;

    void scheduledUpdateCheck();
    // Gives both header sides the larger of their widths, so the header's centre stays centred.
    void equalizeHeaderSideWidths() override;

    // Cloud and interconnect glue (forwards to cloud/workspace/CloudWorkAreaPart).
    void restoreCloudSession();
    void restartInterconnectWorkspace();
    void raiseAfterInterconnectWorkspaceReady();
    void showInterconnectWorkspaceStatus(const QString& text);
    void showInterconnectStatus(const QString& text);
    void startInterconnect();
    void disconnectInterconnectPeer();
    void toggleInterconnectSyncPause();
    void updateSyncLockBadge();
    void updateUserAvatarButton();
    void ensureCloudWorkspace();
    // What the cloud part reaches of the header and the shell (see CloudWorkAreaHost).
    QToolButton* accountButton() const override { return m_userAvatar; }
    QToolButton* syncLockButton() const override { return m_syncLock; }
    bool openReceivedProject(const QString& path) override { return openProjectFile ? openProjectFile(path) : false; }

Q_SIGNALS:
    void framePreviewRequested(int frame);
    void projectSaveRequested();
    void saveAndCloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction steps, in the order the constructor runs them.
    void createCloudServices(std::shared_ptr<CloudClient> client, std::function<bool()> askToSave,
                             std::function<void()> closeWindow);
    void takeOverMainWindow();
    // The QActions of the table's menu and key rows, carried by the window so that their keys work
    // wherever the menus are shown, and the window's menus built from them.
    void createActions();
    void buildWindowMenus();
    // Appends the actions and separators of the table's rows at `place`.
    void fillWindowMenu(QMenu* menu, ActionPlace place) const;
    void buildWorkArea();
    void wireSignals();

    // Layout of the work area.
    QWidget* buildHeader(QWidget* root);
    QWidget* buildFamilyTabs(QWidget* root);
    QWidget* buildToolbar(QWidget* root);
    QSplitter* buildSplitter(QWidget* root);
    QWidget* buildCanvasColumn(QWidget* parent);
    QWidget* buildTimeline(QWidget* parent);
    QWidget* buildCaptureBar(QWidget* parent);
    QWidget* buildCommandBox(QWidget* root);
    QWidget* buildFooter(QWidget* root);
    // The animation editor, built on first need: most sessions never open its workspace, and it
    // is the work area's most expensive part. Built hidden in its place in the root column (below
    // the splitter), in the interface language of the moment and wired to the capture result.
    AnimationEditorWidget* animationEditor();

    // Sidebar and inspector.
    QWidget* buildSidebar(QWidget* parent);
    QWidget* buildProjectBrowser(QWidget* parent);
    QWidget* buildPropertiesPage(QWidget* parent);
    QWidget* buildControllerForm(QWidget* parent);
    QWidget* buildSamplingForm(QWidget* parent);
    // Widens the sidebar's range (300 to 420 pixels) to what its contents and the inspector's whole
    // tab row need in the language and style shown.
    void fitSidebarToContents();
    // Takes in the layout changes that polishing the shown widgets posted, before the window is
    // mapped: the canvas is first drawn at the size it keeps.
    void settleLayoutBeforeMapping();

    QMainWindow* m_mainWindow;
    MainWindowForm* m_form;
    std::array<QAction*, mainCommandCount> m_commandActions{};
    ProjectSession* m_session;
    std::function<bool()> m_askToSave;
    std::shared_ptr<CloudClient> m_cloudClient;
    ControllerCatalog m_catalog;
    VideoEncoderStatus* m_encoderStatus = nullptr;
    InterconnectController* m_interconnect = nullptr;
    ContactsController* m_contacts = nullptr;
    InterconnectWorkspaceController* m_interconnectWorkspace = nullptr;
    UpdateController* m_updates = nullptr;
    AnnouncementController* m_announcements = nullptr;
    CloudWorkAreaPart* m_cloudPart = nullptr;
    bool m_uiLanguage = false;
    int m_workspaceMode = 0;
    int m_activeTool = 10;
    int m_currentFamily = 0;
    bool m_panelRefreshGuard = false;

    // Widgets of the work area (children of m_root or of the main window).
    QWidget* m_root = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_headerBrand = nullptr;
    QWidget* m_headerActions = nullptr;
    ProjectTitleButton* m_projectTitle = nullptr;
    QToolButton* m_syncLock = nullptr;
    QToolButton* m_userAvatar = nullptr;
    QWidget* m_familyTabs = nullptr;
    QWidget* m_toolbar = nullptr;
    QStackedWidget* m_toolbarPages = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_sidebar = nullptr;
    QStackedWidget* m_sidebarStack = nullptr;
    QTabWidget* m_inspector = nullptr;
    ProjectTreePanel* m_projectTree = nullptr;
    QTreeWidget* m_effectTree = nullptr;
    QListWidget* m_historyList = nullptr;
    QLabel* m_outputLabel = nullptr;
    QComboBox* m_modelSelector = nullptr;
    QComboBox* m_profileSelector = nullptr;
    QLineEdit* m_lampSequence = nullptr;
    QComboBox* m_samplingMode = nullptr;
    std::array<QLineEdit*, 7> m_samplingEdits{};
    LayerPanel* m_layerPanel = nullptr;
    QWidget* m_canvasColumn = nullptr;
    bool m_canvasAwaitsLayout = false;
    QWidget* m_timeline = nullptr;
    FrameTimelineWidget* m_frameRuler = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QDoubleSpinBox* m_playbackFps = nullptr;
    QWidget* m_captureBar = nullptr;
    QComboBox* m_compositeChoice = nullptr;
    QLabel* m_captureStatus = nullptr;
    // Null until animationEditor() builds it.
    AnimationEditorWidget* m_animationEditor = nullptr;
    QWidget* m_commandBar = nullptr;
    QLineEdit* m_commandInput = nullptr;
    QWidget* m_footer = nullptr;
    StatusLine* m_status = nullptr;
    QLineEdit* m_gridSpacing = nullptr;

    // Timeline and canvas-setting handlers (WorkbenchTimelineHandlers.cpp) ----------------------
public:
    // The play/pause button's icon and tooltip for the playback state; nothing to do when they
    // show it already (every edit stops playback, mostly while nothing plays).
    void showPlayState(bool playing);
    // Height of the sampling template: `ratio` (layout height over width) applies inside the
    // margins on both sides; the result lies within 1..8192.
    static int templateAspectHeight(double ratio, int width, int margin);
    // Keeps the read-only height box at templateAspectHeight of the width and margin boxes.
    static void syncTemplateAspect(const QSpinBox* widthBox, const QSpinBox* marginBox, QSpinBox* heightBox,
                                   double ratio);

private:
    // Connects the timeline bar, the frame ruler, the canvas-setting boxes of the footer and
    // the effect tree to the handlers below.
    void connectTimelineHandlers();
    void applyPlaybackFps(double fps);
    void showTimelineZoom(double pixelsPerFrame);
    void showRequestedFrame(int frame);
    void updateFrameRuler();
    void applyCanvasSetting(QCheckBox* box, int index, bool checked);
    void applyGridSpacing();
    void followEffectTree(QTreeWidgetItem* current);
    void followEffectSelector(int index);
    // ------------------------------------------------------------------------------------------

    // Composite capture bar and the animation editor's capture result (WorkbenchAnimationCapture.cpp)
private:
    // Connects the capture bar's button.
    void connectCaptureHandlers();
    // Captures the animation chosen in the capture bar through the animation editor.
    void captureAnimationToComposite();
    // Shows the effect that now holds a capture, at its first frame, in the composite workspace.
    void showCapturedEffect(quint64 effectId);
    // ------------------------------------------------------------------------------------------

    // Toolbar buttons and header widgets (WorkbenchToolbar.cpp) ------------------------------
public:
    // Makes the work area's button for an action code: a slanted tab for 100-102 and 130-135,
    // a left-aligned button for 12, otherwise a tool button with the code's icon (large: caption
    // under a 32 px icon, at least 80 x 80; small: caption beside an 18 px icon). The button
    // carries "actionCode" and "sourceCaption", is named "WorkbenchAction<code>" and belongs to
    // `parent`.
    QToolButton* createToolButton(QWidget* parent, const QString& caption, ActionCode code, bool large);
    // Adds the toolbar's eight pages to `pages`: the six tool families, then the animation and
    // the composite page.
    void buildToolbarPages(QStackedWidget* pages);
    // A header button (new, open, import DXF, save): tooltip bound to the caption, 24 px icon,
    // icon only except for save.
    QToolButton* createHeaderButton(QWidget* parent, const QString& caption, ActionCode code);
    // The undo and redo buttons that sit right of the toolbar.
    QWidget* createUndoRedoGroup(QWidget* parent);
    // The continuous-Bezier button of the first family (null until the toolbar is built).
    QToolButton* bezierToolButton() const;
    QToolButton* createActionButton(QWidget* parent, const QString& caption, ActionCode code, bool large) override
    {
        return createToolButton(parent, caption, code, large);
    }
    // Shows the project file in the desktop's file browser (the header title's click); a
    // project never saved does nothing, a missing file is reported.
    void revealProjectFile();

private:
    void attachArrayPopup(QToolButton* button);
    void attachBezierPopup(QToolButton* button);
    // ------------------------------------------------------------------------------------------

    // Sampling templates (WorkbenchTemplates.cpp) ---------------------------------------------
public:
    // Asks for the template's pixel width and margin (the height follows the lamp bounds) and a
    // BMP path, writes the template with its mapping configuration and makes the profile that
    // carries the mapping the project's own in one edit. Failures are shown with showWarning.
    void exportTemplate(const QString& title);
    // Asks for a mapping file and makes the profile it gives the project's own in one edit.
    void loadTemplateMapping();
    // ------------------------------------------------------------------------------------------

    // Wiring by hand and adding a controller (WorkbenchWiring.cpp) ----------------------------
private:
    enum class WiringEdit { WireInOrder, ReversePort, Unwire, TransferTail };
    // One "编辑接线" edit of the canvas selection and the chosen controller and port; refused
    // before any edit without a chosen controller (all but unwiring) or, for a tail, without
    // exactly one selected lamp.
    void editWiring(WiringEdit edit);
    // Appends a record of the catalog selection in one edit; it becomes the current controller.
    void addCatalogController();
    // Makes the port of the current wiring target the project tree's current, selected node.
    void highlightWiringTarget();
    // ------------------------------------------------------------------------------------------

    // Action dispatch (WorkbenchActions.cpp) ---------------------------------------------------
public:
    // Runs the action an action code names; refuses all but saving and the workspace modes
    // while a peer's project is shown. Never throws: failures are shown with showWarning.
    void execute(ActionCode code) override;
    // The action of a menu command: its caption, shortcut and check state come from the action
    // table; the main window connects its command to it. Null for MainCommand::Dispatch.
    QAction* commandAction(MainCommand command) const;
    // Checks the buttons of the workspace mode, the tool family and the active tool.
    void syncToolButtons();
    // Index of the project controller chosen in the controller panel, or -1.
    int currentControllerIndex() const override;
    bool drawingToolActive() const;
    const QString& currentControllerKey() const override { return m_currentControllerKey; }
    int currentPort() const override { return m_currentPort; }
    // The controller panel's choice; a negative port counts as 0.
    void setCurrentController(const QString& key, int port) override;
    // -1 while no existing curve line is being edited.
    int editedCurveLineId() const;

private:
    void dispatchAction(ActionCode code);
    // The per-code actions of codes 1 to 182; false for a code without one.
    bool runCodeAction(ActionCode code);
    void showUnavailableFeatureWarning();
    void showToolFamily(int family);
    void showInspectorTab(int tab);
    void selectTool();
    // Back to the select tool with every draft discarded: shared by the select tool, the
    // workspace mode switch and cancelling a draft.
    void resetDrawingState();
    void locateLamp();
    void saveSamplingMap(bool fitToLamps);

    QString m_currentControllerKey;
    int m_currentPort = 0;
    // ------------------------------------------------------------------------------------------

    // Project tree (controllers/ui/ProjectTreePanel) and project panels (WorkbenchPanels.cpp) ---
    // refreshProjectTree is declared above; it holds the panels' one refreshing flag
    // (m_panelRefreshGuard) for its whole run.
public:
    // Lamps the selected nodes of `tree` stand for, in project lamp order, each once.
    static std::vector<std::uint64_t> selectedTreeLampIds(const ProjectSession& session, const QTreeWidget& tree);
    // Lines all of whose lamps are selected in the tree, in project order.
    std::vector<int> selectedTreeLineIds() const;
    // Keys of the project controllers the selected nodes belong to, in project order.
    QStringList selectedTreeControllerKeys() const;
    // Fills a port node with the lamp rows of one page (256 lamps) from `offset` on.
    void loadPortLampRows(QTreeWidgetItem* port, std::uint64_t offset);
    // Buttons and property fields of the layer panel for the layer current in the list.
    void refreshLayerControls();

private:
    void refreshProjectTitle();
    void refreshCaptureBar();
    void refreshEffectList();
    void refreshHistoryList();
    void refreshSamplingFields();
    void refreshOutputOverview();
    void refreshToolbarStates();
    // Whether the button of `code` is enabled or checked by the document and session (lamps to
    // export, undo and redo, the workspace mode).
    static bool stateFollowsDocument(int code);
    // Those buttons as they are made: a refresh at every edit sets them without searching the
    // window's widgets.
    std::vector<QPointer<QToolButton>> m_documentStateButtons;

    // Counts the session's document changes; the project check of the output overview runs once
    // for each, not at every refresh.
    std::uint64_t m_documentGeneration = 1;
    std::uint64_t m_checkedGeneration = 0;
    QStringList m_checkErrors;
    DocumentProblemCheck m_problemCheck;
    // Whether the peer's project now shown was already framed on the canvas.
    bool m_peerProjectFramed = false;
    // Whether the play/pause button shows Pause: it was built showing Play.
    bool m_pauseShown = false;
    // ------------------------------------------------------------------------------------------

    // Project tree context menu and controller dialogs (forwards to the project tree) ---------
public:
    // The tree's menu at a point of its viewport; a right click on an unselected node selects
    // only that node first. Commands act on the nodes selected when the menu opened.
    void showTreeContextMenu(const QPoint& position);
    // Batch assignment of the selected lines (false) or model conversion of the selected
    // controllers (true); the confirmed plan is committed unless the project changed meanwhile.
    void showControllerMapping(bool conversion);
    // The port lamp limits of the current controller, or of the catalog selection's controller in
    // a project without controllers.
    void showPortCapacityDialog();
    // Whole lines copied from the tree, in project order; pasting leaves them here.
    const std::vector<LightGraph>& copiedLines() const;
    // ------------------------------------------------------------------------------------------

    // Design layer panel (forwards to layout/ui/LayerPanel) ------------------------------------
    // refreshLayerControls is declared with the project panels above.
public:
    // Asks for a name and appends a lamp layer that becomes the active one.
    void addLampLayer();
    // Asks for a PNG, JPG or BMP file and puts it in front of all layers as a reference image.
    void importImage();
    // Each acts on the layer current in the list; refusals are shown with showWarning.
    void activateLampLayer();
    void moveSelectedToLayer();
    void moveLayer(int delta);
    void deleteLayer();
    void applyLayerChanges();
    void beginImageCalibration();
    // The reference image whose two calibration points are being picked, and the point awaited
    // next (0 while no calibration runs).
    const QString& calibrationLayerId() const;
    int calibrationStep() const;

private:
    // Arms picking the two calibration points of a reference image on the canvas.
    void startImageCalibration(const QString& layerId);
    // ------------------------------------------------------------------------------------------

    // Drawing tool and command box (forwards to layout/ui/DrawingTool and CommandLine) ---------
public:
    // Switches the panel to a shape kind (0 single lamp .. 5 Bezier) and arms drawing; every call
    // discards the draft, even for the kind already shown.
    void selectShapeKind(int kind);
    // Read-only states and captions that follow the lamp-count lock.
    void updateLampCountLockFields();
    // Records from which corner a matrix grows when its typed corners differ; returns end Y.
    double updateDrawDirectionFlags();
    // The panel's fields as checked, completed shape parameters. Throws std::invalid_argument.
    LampShapeParameters shapeParametersFromPanel() const;
    // Captions and tooltips that depend on the Bezier kind.
    void updateBezierToolHints();
    void previewShapeDraft();
    void previewBezierDraft();
    // Generates the draft when it is complete (double click, Enter).
    void finishDrawingIfComplete();
    // Drops the draft; drawing stays armed, or the select tool takes over when none is.
    void cancelShapeDraft();
    // Node commands on the continuous curve: 0 corner, 1 smooth, 2 insert, 3 delete.
    void onBezierNodeAction(int action);

    // The draft the canvas gestures and the command line fill: line, circle and matrix drag
    // points, path nodes or quadratic/cubic control points.
    const std::vector<QPointF>& shapeDraftPoints() const;
    bool shapeDraftReady() const;
    void setShapeDraft(std::vector<QPointF> points, bool ready);
    const BezierPath& bezierDraft() const;
    bool matrixDescendingX() const;
    bool matrixDescendingY() const;

    // A world-coordinate gesture of the canvas: phase 0 left press, 1 move with the left button
    // held, 2 release, 3 right press, 4 left double click.
    void canvasGesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers);
    // The quadratic and cubic curve gestures, with the unsnapped world point.
    void dragControlPoints(int phase, Qt::KeyboardModifiers modifiers, QPointF point);
    // Escape cancels the draft, Delete deletes the selected lamps, Return and Enter finish.
    void onCanvasKey(int key);
    // Deletes the canvas selection in the design workspace.
    void onDeleteShortcut();
    // A shortcut for `key` on the project tree (and its children) that runs onDeleteShortcut.
    void addDeleteShortcut(int key);
    // The node of the continuous curve being dragged (-1 none) and its part: 0 the node, 1 its
    // in handle, 2 its out handle.
    int selectedBezierNode() const;
    int selectedBezierPart() const;

    // Runs one typed command line; results and errors go to the status label, and the command
    // box is cleared only after a command ran.
    void runCommandLine(const QString& text);

    // What the drawing tool reaches of the canvas and the work area (see DrawingToolHost).
    void setDrawingInput(bool on) override;
    void showDraftPreview(std::vector<QPointF> lamps, std::vector<QPointF> outline, double lampRadius) override;
    void showDraftPathNodes(std::vector<QPointF> nodes) override;
    void showBezierDraft(std::optional<BezierPath> draft) override;
    double canvasZoom() const override;
    QPointF snapToGrid(QPointF point) const override;
    void showActiveTool(ActionCode tool) override;
    ControllerRecord catalogController() const override { return controllerFromCatalogSelection(); }
    // What the command box reaches (see CommandLineHost).
    bool copiesWired() const override;
    bool copySelectionBy(double dx, double dy, QString* error) override { return copySelectedPoints(dx, dy, error); }
    bool arraySelection(const PointArrayParameters& parameters, QString* error) override
    {
        return applyPointArray(parameters, error);
    }
    int currentEffectIndex() const override;

private:
    void connectCanvasHandlers();
    void onCanvasDrag(const std::vector<std::uint64_t>& ids, double dx, double dy);

    DrawingTool* m_drawingTool = nullptr;
    CommandLine* m_commandLine = nullptr;
    // ------------------------------------------------------------------------------------------

    // Copying and arraying the selected lamps (WorkbenchCopyArray.cpp) ------------------------
public:
    // How new lamps of a copy or an array are wired by default: the mode and expansion of the last
    // dialog choice (else the drawing panel's boxes), the current controller and port, aimed at the
    // port the selection's wired lamps share.
    CopiedWiringOptions copyWiringOptions() const;
    // Wires `newIds` by `options` inside an edit (nothing for "not wired"); returns the refusal.
    std::optional<std::string> connectCopiedPoints(ProjectDocument& document, const std::vector<std::uint64_t>& newIds,
                                                   const CopiedWiringOptions& options) const;
    // The controller and port that hold the last new lamp become the current choice.
    void adoptWiringTarget(const std::vector<std::uint64_t>& newIds);
    // Centre of the selected lamps' bounding box, radii included. Throws std::invalid_argument.
    QPointF selectionCenter() const override;
    // Copies the selection by (dx, dy) and wires the copies, in one edit; the copies end selected.
    bool copySelectedPoints(double dx, double dy, QString* error,
                            std::optional<CopiedWiringOptions> options = std::nullopt);
    void showCopyPointsDialog(double dx, double dy) override;
    // Arrays the selection and wires the new lamps, in one edit; old and new lamps end selected.
    bool applyPointArray(const PointArrayParameters& parameters, QString* error,
                         std::optional<CopiedWiringOptions> options = std::nullopt);
    void showPointArrayDialog(PointArrayKind kind) override;
    const std::optional<CopiedWiringOptions>& lastCopiedWiring() const { return m_lastCopiedWiring; }

private:
    std::optional<CopiedWiringOptions> m_lastCopiedWiring;
    // ------------------------------------------------------------------------------------------

    // Workspace modes, language and main menu (WorkbenchModes.cpp, WorkbenchMainMenu.cpp) -----
    // setWorkspaceMode and setInterfaceLanguage are declared with the mode and language above.
public:
    // Builds the main menu popup, runs it at the anchor's bottom-left corner and disposes of it.
    void showMainMenu(QToolButton* anchor);
    // ------------------------------------------------------------------------------------------
};

} // namespace orvane
