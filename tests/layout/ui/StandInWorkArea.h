// A stand-in for the work area around the drawing tool, the command box and the layer panel, for
// tests of those parts without the main window: a real session and status line, the canvas and the
// other panels recorded, the drawing codes dispatched and the layer panel refreshed and its
// calibration requests handed to the drawing tool as the work area does.
#pragma once

#include "layout/ui/CommandLine.h"
#include "layout/ui/CommandLineHost.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolHost.h"
#include "layout/ui/DrawingToolPanel.h"
#include "layout/ui/LayerPanel.h"

#include "session/ProjectSession.h"
#include "session/ui/StatusLine.h"
#include "session/ui/WorkAreaContext.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::testing {

// Implements the three interfaces that the drawing tool, the command line and the layer panel call
// back into, so that one object answers all of them. Requests come in through the overrides. Some
// are carried out, such as document edits on the session and action codes on the tool, while
// others only leave their arguments in public fields for a test to read. Several answers come from
// fields such as zoom, mode, selection and effect, which a test sets beforehand. The constructor
// builds the widgets and connects them, so the object is ready once constructed.
class StandInWorkArea : public WorkAreaContext, public DrawingToolHost, public CommandLineHost {
public:
    StandInWorkArea()
    {
        m_status = new StatusLine(QStringLiteral("就绪"), &window);
        input = new QLineEdit(&window);
        // The tool takes this object in both of its host roles. It has to exist before the command
        // line, which receives a reference to it.
        tool = std::make_unique<DrawingTool>(*this, *this, nullptr);
        tool->buildPanel(&window);
        // Laid out as in the sidebar, so that the panel grows with the fields a kind shows.
        auto* column = new QVBoxLayout(&window);
        column->addWidget(m_status);
        column->addWidget(input);
        // The panel is fetched from the tool here, so buildPanel has to run first.
        column->addWidget(tool->panel());
        commands = std::make_unique<CommandLine>(*this, *this, *tool, input, nullptr);
        layers = new LayerPanel(*this, &window);
        column->addWidget(layers);
        QObject::connect(&m_session, &ProjectSession::changesNotified, layers, &LayerPanel::refreshList);
        // The layer panel is the context object, so the connection ends with it. The tool is reset
        // before calibration starts, which clears the way for the new operation, and the input
        // flag is set last so that it ends up true whatever the two calls did to it.
        QObject::connect(layers, &LayerPanel::calibrationRequested, layers, [this](const QString& layerId) {
            tool->reset();
            tool->startImageCalibration(layerId);
            setDrawingInput(true);
        });
    }

    DrawingToolPanel& panel() { return *tool->panel(); }

    // WorkAreaContext
    ProjectSession& session() const override { return m_session; }
    // Inside a const method the window is const too, while the interface asks for a plain pointer,
    // hence the cast.
    QWidget* dialogParent() const override { return const_cast<QWidget*>(&window); }
    StatusLine* statusLine() const override { return m_status; }
    // Each warning is kept in the list as well as shown, so a test can still check earlier texts
    // after the status line has moved on.
    void showWarning(const QString& text) override
    {
        warnings << text;
        m_status->showFailure(text);
    }
    bool uiLanguage() const override { return english; }
    int workspaceMode() const override { return mode; }
    void execute(ActionCode code) override
    {
        // The code is recorded before dispatch, so codes that fall through to the default below
        // appear in the list as well.
        executed.push_back(code);
        // Relies on the shape codes being numbered without gaps from Line to Bezier. The kind is
        // the distance from Line plus one: Line itself gives 1, and a code two above it gives 3.
        if (codeNumber(code) >= codeNumber(ActionCode::Line) && codeNumber(code) <= codeNumber(ActionCode::Bezier)) {
            tool->selectShapeKind(codeNumber(code) - codeNumber(ActionCode::Line) + 1);
            return;
        }
        switch (code) {
        case ActionCode::SingleLamp:
            tool->armSingleLamp();
            break;
        case ActionCode::GenerateLamps:
            tool->generateLamps();
            break;
        case ActionCode::Select:
            activeTool = ActionCode::Select;
            tool->reset();
            break;
        case ActionCode::Move:
        case ActionCode::Rotate:
        case ActionCode::Mirror:
            tool->transformSelection(code);
            break;
        case ActionCode::Delete:
            tool->deleteSelection();
            break;
        default:
            break;
        }
    }
    bool runDocumentEdit(const QString& label, const DocumentEdit& edit) override
    {
        QString error;
        // On failure the session's message goes through showWarning, so a refused edit shows up in
        // warnings and the caller gets false.
        if (m_session.editDocument(label, edit, &error, true))
            return true;
        showWarning(error);
        return false;
    }
    void refreshPanels() override { layers->refreshList(); }
    bool panelsRefreshing() const override { return false; }
    std::vector<std::uint64_t> selectedLamps() const override { return selection; }
    // Replaces the whole selection and ignores the flag. Nothing is signalled, so a test reads the
    // selection field afterwards.
    void selectLamps(const std::vector<std::uint64_t>& lampIds, bool) override { selection = lampIds; }
    const QString& currentControllerKey() const override { return m_controllerKey; }
    int currentPort() const override { return 0; }
    int currentControllerIndex() const override { return -1; }
    void setCurrentController(const QString&, int) override {}

    // DrawingToolHost
    void setDrawingInput(bool on) override { drawingInput = on; }
    void showDraftPreview(std::vector<QPointF> lamps, std::vector<QPointF> outline, double lampRadius) override
    {
        previewLamps = std::move(lamps);
        previewOutline = std::move(outline);
        previewRadius = lampRadius;
    }
    // Path nodes take the place of the lamp preview, so lamps and outline are emptied. The radius
    // and the curve keep their last values.
    void showDraftPathNodes(std::vector<QPointF> nodes) override
    {
        pathNodes = std::move(nodes);
        previewLamps.clear();
        previewOutline.clear();
    }
    // An empty optional removes the recorded curve.
    void showBezierDraft(std::optional<BezierPath> draft) override { curve = std::move(draft); }
    double canvasZoom() const override { return zoom; }
    // Points come back unchanged, so tests can compare exact coordinates with no grid rounding.
    QPointF snapToGrid(QPointF point) const override { return point; }
    QToolButton* createActionButton(QWidget* parent, const QString& caption, ActionCode code, bool) override
    {
        auto* button = new QToolButton(parent);
        button->setText(caption);
        // The action's number in the object name lets a test find the button without depending on
        // its caption.
        button->setObjectName(QStringLiteral("WorkbenchAction%1").arg(codeNumber(code)));
        QObject::connect(button, &QToolButton::clicked, button, [this, code] { execute(code); });
        return button;
    }
    void showActiveTool(ActionCode code) override { activeTool = code; }
    // Always throws, so any path that needs a controller record ends in this exception.
    ControllerRecord catalogController() const override { throw std::invalid_argument("没有控制器型号。"); }

    // CommandLineHost: copies and arrays are the work area's; the commands' requests are recorded
    // and the copy or array itself is refused.
    QPointF selectionCenter() const override
    {
        // With lamps selected the centre is reported as (0, 0) wherever they lie, so only the
        // empty case behaves differently.
        if (selection.empty())
            throw std::invalid_argument("没有选择。");
        return {};
    }
    bool copiesWired() const override { return false; }
    // Nothing is recorded here; the caller sees only false and the message. The error pointer must
    // be valid, since it is written without a check.
    bool copySelectionBy(double, double, QString* error) override
    {
        *error = QStringLiteral("复制不属于这些用例。");
        return false;
    }
    void showCopyPointsDialog(double dx, double dy) override { copyDialogs.emplace_back(dx, dy); }
    bool arraySelection(const PointArrayParameters& parameters, QString* error) override
    {
        // Stored before the refusal, so a test can check the parsed parameters even though the
        // call returns false.
        arrays.push_back(parameters);
        *error = QStringLiteral("阵列不属于这些用例。");
        return false;
    }
    void showPointArrayDialog(PointArrayKind kind) override { arrayDialogs.push_back(kind); }
    int currentEffectIndex() const override { return effect; }

    QWidget window;
    QLineEdit* input = nullptr;
    std::unique_ptr<DrawingTool> tool;
    // Declared after the tool it refers to, so it is destroyed first.
    std::unique_ptr<CommandLine> commands;
    LayerPanel* layers = nullptr;
    // Screen pixels per world unit of the stand-in canvas.
    double zoom = 1;
    int mode = 0;
    bool english = false;
    int effect = -1;
    std::vector<std::uint64_t> selection;
    std::vector<ActionCode> executed;
    ActionCode activeTool = ActionCode::Select;
    QStringList warnings;
    bool drawingInput = false;
    std::vector<QPointF> previewLamps;
    std::vector<QPointF> previewOutline;
    double previewRadius = 0;
    std::vector<QPointF> pathNodes;
    std::optional<BezierPath> curve;
    std::vector<QPointF> copyDialogs;
    std::vector<PointArrayParameters> arrays;
    std::vector<PointArrayKind> arrayDialogs;

private:
    // Mutable because session() is const but hands out a reference through which the document can
    // be edited.
    mutable ProjectSession m_session;
    StatusLine* m_status = nullptr;
    // Kept as a member because currentControllerKey returns a reference, which needs an object
    // that outlives the call. setCurrentController leaves it untouched.
    QString m_controllerKey;
};

// Adds up the points of every line in the document, so lines of 3 and 4 points give 7, and a
// document without lines gives 0.
inline std::size_t lampCount(const ProjectSession& session)
{
    std::size_t count = 0;
    for (const LightGraph& line : *session.document().graphs)
        count += line.points.size();
    return count;
}

// New lines are not wired: wiring needs the controllers of the work area.
inline void switchOffWiring(StandInWorkArea& area)
{
    // The search covers nested children of the panel, and the box is recognised by its exact
    // caption. If none matches, nothing changes and no error is raised.
    for (QCheckBox* box : area.panel().findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("自动接线"))
            box->setChecked(false);
    }
}

} // namespace orvane::testing
