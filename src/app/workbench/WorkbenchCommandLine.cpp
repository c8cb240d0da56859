// The command box: typed drawing, copy, array, move, undo/redo/fit and frame commands, run
// through the same panel fields, dialogs and actions as the mouse and the buttons.
#include "app/workbench/Workbench.h"
#include "app/workbench/GeometryField.h"
#include "session/ui/StatusLine.h"

#include "app/canvas/LightCanvasWidget.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/CommandLineNumbers.h"
#include "session/ProjectSession.h"
#include "session/SessionErrors.h"
#include "app/MainWindowForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

using namespace geometryfield;

// Parses one typed line and carries it out through the paths that the mouse and buttons use.
// runCommandLine splits off the command word, picks a branch by word and workspace mode, and hands
// shapes, copies, arrays and frame ranges to their own run methods. Those report bad input either
// by throwing, which runCommandLine turns into a status message, or by showing the failure and
// returning false. The box is cleared only when a branch reports that it ran, so a refused line
// stays there to be corrected. Modes 0 and 2 are the design workspace and the combined timeline.
constexpr ActionCode lineTool = ActionCode::Line;
constexpr ActionCode circleTool = ActionCode::Circle;
constexpr ActionCode pathTool = ActionCode::Path;
// Counts single coordinates, two per point. At 24 characters each, as in the example below, the
// longest path takes 16384 * 24 = 393216 characters, well under the 1048576 the box accepts.
constexpr qsizetype maxPathValues = 16384; // 8192 points
// Room for every path value written out in full ("-1.2345678901234567e+09 ").
constexpr int maxCommandLength = 1 << 20;

const char shapeUsage[] = "用法：LINE x1 y1 x2 y2；CIRCLE x y 半径；PLINE x1 y1 x2 y2 …";
const char copyUsage[] = "用法：COPY x y；X、Y为副本相对源节点的位移。";
const char polarUsage[] = "用法：ARRAYPOLAR 中心X 中心Y 总份数 [填充角度] [ROTATE/NOROTATE]。";
const char pathUsage[] = "用法：ARRAYPATH 路径G编号 总份数 [ALIGN/NOALIGN]；或ARRAYPATH G编号 MEASURE 间距。";
const char rectangularUsage[] = "用法：AR 行数 列数 列间距 行间距 [轴角度]；数量含原件。";
const char pasteUsage[] = "用法：paste x，在第x帧前插入；x等于总帧数时追加。";
const char rangeUsage[] = "用法：del 删除当前花样全部帧；del x1 x2 或 copy x1 x2 包含两端，帧从0编号。";

// ActionCode::None doubles as the answer "not a shape word", which runCommandLine tests before
// choosing a branch. The literals are upper case and the comparison is exact.
ActionCode shapeToolOf(const QString& word)
{
    if (word == QLatin1String("L") || word == QLatin1String("LINE"))
        return lineTool;
    if (word == QLatin1String("C") || word == QLatin1String("CIRCLE"))
        return circleTool;
    if (word == QLatin1String("PL") || word == QLatin1String("PLINE") || word == QLatin1String("PATH"))
        return pathTool;
    return ActionCode::None;
}

bool isArrayWord(const QString& word)
{
    return word == QLatin1String("AR") || word == QLatin1String("ARRAY") || word == QLatin1String("ARRAYRECT") ||
           word == QLatin1String("ARRAYPATH") || word == QLatin1String("ARRAYPOLAR");
}

// COPY, DEL and DELETE also have a meaning in the design workspace, so a match here does not
// settle the branch; the caller weighs mode and arguments too.
bool isFrameWord(const QString& word)
{
    return word == QLatin1String("COPY") || word == QLatin1String("PASTE") || word == QLatin1String("DEL") ||
           word == QLatin1String("DELETE");
}


// The path an array follows along line `lineId`: its curve flattened, or its lamps in wiring order.
void followLine(PointArrayParameters& parameters, const ProjectDocument& document, std::int32_t lineId,
                const std::vector<PointId>& selection)
{
    const auto& lines = *document.graphs;
    const auto line =
        std::find_if(lines.begin(), lines.end(), [lineId](const LightGraph& each) { return each.id == lineId; });
    // A single node gives no direction to follow, so at least two are required.
    if (line == lines.end() || line->points.size() < 2)
        throw std::invalid_argument("路径G编号不存在或节点不足。");
    // Hashing the selection keeps the overlap test to about one lookup per path node, even with a
    // large selection.
    const std::unordered_set<std::uint64_t> selected(selection.begin(), selection.end());
    // One shared node is enough to refuse: the nodes being arrayed may not be part of the path
    // they follow.
    if (std::any_of(line->points.begin(), line->points.end(),
                    [&](const LightPoint& point) { return selected.contains(point.persistentId()); }))
        throw std::invalid_argument("请选择源节点以外的另一组作为路径。");
    // A curve is flattened with a tolerance of 2% of its lamp radius, with 1e-5 as the floor. A
    // radius of 5 gives 0.1, while a radius of 0 gives 1e-5 rather than zero.
    if (line->bezier) {
        parameters.path = line->bezier->flatten(std::max(line->bezier->lampRadius * 0.02, 1e-5));
        parameters.closedPath = line->bezier->closed;
        return;
    }
    parameters.path.clear();
    parameters.path.reserve(line->points.size());
    for (const LightPoint& point : line->points)
        parameters.path.emplace_back(point.x, point.y);
    // A path made from lamps is treated as open, even if its first and last lamps coincide; only a
    // curve can be marked closed.
    parameters.closedPath = false;
}

} // namespace

void Workbench::connectCommandLine()
{
    // A path of 8192 points does not fit the line edit's default 32767 characters, and a cut line
    // could end inside a number and draw another shape than the one typed.
    m_commandInput->setMaxLength(maxCommandLength);
    // The text is read when Return is pressed, so the handler gets the whole line as it then
    // stands.
    connect(m_commandInput, &QLineEdit::returnPressed, this, [this] { runCommandLine(m_commandInput->text()); });
}

// Runs one line. The order of the branches matters, because COPY and DEL mean different things by
// workspace and by whether arguments follow.
void Workbench::runCommandLine(const QString& text)
{
    // Comes before any parsing, so while a peer's project is shown even FIT and UNDO are refused
    // here.
    if (m_session->isShowingPeerProject()) {
        m_status->showFailure(sessionerrors::peerProjectShown());
        return;
    }
    QStringList arguments = commandLineTokens(text);
    if (arguments.isEmpty())
        return;
    const QString word = commandWord(arguments.takeFirst());
    const bool design = m_workspaceMode == 0;
    // COPY copies lamps only in the design workspace; elsewhere it falls through to the frame
    // commands. The other spellings mean the lamp copy in every mode and are refused outside
    // design.
    const bool copy = word == QLatin1String("CO") || word == QLatin1String("CP") || word == QLatin1String("OPY") ||
                      (word == QLatin1String("COPY") && design);
    const ActionCode shapeTool = shapeToolOf(word);

    bool ran = false;
    if (copy || shapeTool != ActionCode::None || isArrayWord(word)) {
        if (!design) {
            m_status->showFailure(QStringLiteral("请在设计工作区使用绘图、复制和节点阵列命令。"));
            return;
        }
        // The run methods throw for wrong counts and values. Catching here shows the message and
        // returns before the box is cleared.
        try {
            ran = copy                            ? runCopyCommand(arguments)
                  : shapeTool != ActionCode::None ? runShapeCommand(shapeTool, arguments)
                                                  : runArrayCommand(word, arguments);
        } catch (const std::exception& error) {
            m_status->showFailure(QString::fromUtf8(error.what()));
            return;
        }
    } else if (isFrameWord(word) && (m_workspaceMode == 2 || !arguments.isEmpty())) {
        // Outside the timeline this is reached only with arguments, for example "del 1 2" in
        // design. A bare DEL there skips this branch and deletes the selection further down.
        if (m_workspaceMode != 2) {
            m_status->showFailure(QStringLiteral("帧命令仅适用于综合时间轴。"));
            return;
        }
        ran = runFrameCommand(word, arguments);
    } else if (word == QLatin1String("MOVE") && arguments.size() == 2) {
        if (!design) {
            m_status->showFailure(QStringLiteral("请在设计工作区移动灯点。"));
            return;
        }
        bool xRead = false;
        bool yRead = false;
        const double dx = arguments[0].toDouble(&xRead);
        const double dy = arguments[1].toDouble(&yRead);
        if (!xRead || !yRead || !std::isfinite(dx) || !std::isfinite(dy)) {
            m_status->showFailure(QStringLiteral("MOVE 的 X、Y 必须是有限数字。"));
            return;
        }
        // The Move action takes its offsets from the panel, so the typed values go there first.
        // Seventeen significant digits let a double survive the trip through text unchanged.
        m_transformX->setText(QString::number(dx, 'g', 17));
        m_transformY->setText(QString::number(dy, 'g', 17));
        execute(ActionCode::Move);
        ran = true;
    } else if (arguments.isEmpty() &&
               (word == QLatin1String("UNDO") || word == QLatin1String("REDO") || word == QLatin1String("FIT") ||
                (design && (word == QLatin1String("DEL") || word == QLatin1String("DELETE"))))) {
        // The condition above admits only UNDO, REDO, FIT and, in design, DEL or DELETE, so the
        // last case can only be a delete.
        execute(word == QLatin1String("UNDO")   ? ActionCode::Undo
                : word == QLatin1String("REDO") ? ActionCode::Redo
                : word == QLatin1String("FIT")  ? ActionCode::FitToCanvas
                                                : ActionCode::Delete);
        ran = true;
    } else {
        // Also reached by known words with the wrong number of arguments, such as "UNDO 1" or
        // "MOVE 5". The help depends on the workspace.
        m_status->showFailure(
            m_workspaceMode == 2
                ? QStringLiteral("动画命令：DEL（当前花样全部帧）、del x1 x2、copy x1 x2、paste x、UNDO、REDO、FIT。")
                : QStringLiteral("设计命令：L/LINE、C/CIRCLE、PL/PLINE、COPY x y、AR/ARRAYRECT、ARRAYPATH、"
                                 "ARRAYPOLAR、MOVE、DEL、UNDO、REDO、FIT。"));
        return;
    }
    if (ran)
        m_commandInput->clear();
}

// Without arguments it only starts the tool for drawing by mouse. With arguments it checks them
// all, fills the panel fields or the draft, and generates the lamps at once.
bool Workbench::runShapeCommand(ActionCode tool, const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        execute(tool);
        m_status->showMessage(tool == lineTool ? QStringLiteral("直线：在画布指定起点与终点。")
                              : tool == circleTool
                                  ? QStringLiteral("圆周：在画布指定圆心与半径。")
                                  : QStringLiteral("路径：在画布依次指定节点，Enter或双击完成，Esc取消。"));
        return true;
    }
    const qsizetype count = arguments.size();
    // A line needs two points, a circle its centre and radius, and a path whole x y pairs. "PLINE
    // 0 0 10 0 10 10" has six values, thus three points; five values would leave an x without its
    // y and are refused.
    const bool fits = tool == lineTool     ? count == 4
                      : tool == circleTool ? count == 3
                                           : count % 2 == 0 && count >= 4 && count <= maxPathValues;
    if (!fits)
        throw std::invalid_argument(shapeUsage);
    // Every number is parsed before the tool is started, so a bad one leaves the current tool and
    // draft untouched.
    std::vector<double> values;
    values.reserve(std::size_t(count));
    for (const QString& argument : arguments)
        values.push_back(parseCommandNumber(argument));
    if (tool == circleTool && values[2] <= 0)
        throw std::invalid_argument("圆周半径须大于零。");

    execute(tool); // a fresh draft of that kind
    // Fields are written with 17 significant digits so that reading them back yields the same
    // double.
    const auto write = [this](int field, double value) {
        m_geometryEdits[std::size_t(field)]->setText(QString::number(value, 'g', 17));
    };
    // Written for all three shapes: the start of a line, the centre of a circle, or the first
    // point of a path.
    write(StartX, values[0]);
    write(StartY, values[1]);
    if (tool == lineTool) {
        write(EndX, values[2]);
        write(EndY, values[3]);
    } else if (tool == circleTool) {
        write(CircleRadius, values[2]);
    } else {
        std::vector<QPointF> points;
        points.reserve(values.size() / 2);
        // Steps through the pairs: i = 0, 2, 4 for six values, taking values[i] as x and values[i
        // + 1] as y.
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            points.emplace_back(values[i], values[i + 1]);
        setShapeDraft(std::move(points), true);
    }
    // The revision tells whether generation changed the document, as execute's outcome is not
    // looked at here. If it is unchanged, the shape tool stays active and no completion message
    // replaces what is on the status line.
    const std::uint64_t revision = m_session->revision();
    execute(ActionCode::GenerateLamps);
    if (m_session->revision() != revision) {
        execute(ActionCode::Select);
        m_status->showMessage(QStringLiteral("绘图命令完成；可撤销。"));
    }
    return true;
}

// Copies the selected nodes by a typed displacement, or opens the copy dialog, prefilled from the
// transform fields, when none is typed.
bool Workbench::runCopyCommand(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        // Unreadable transform fields count as no displacement.
        const auto offset = [](const QLineEdit* field) {
            bool parsed = false;
            const double value = field->text().toDouble(&parsed);
            return parsed && std::isfinite(value) ? value : 0.0;
        };
        showCopyPointsDialog(offset(m_transformX), offset(m_transformY));
        return true;
    }
    if (arguments.size() != 2)
        throw std::invalid_argument(copyUsage);
    const double dx = parseCommandNumber(arguments[0]);
    const double dy = parseCommandNumber(arguments[1]);
    const bool wired = copyWiringOptions().mode != CopiedWiringOptions::NoWiring;
    QString error;
    if (!copySelectedPoints(dx, dy, &error)) {
        m_status->showFailure(error);
        return false;
    }
    // The displacement uses the shortest text that still identifies the double, so 0.1 reads as
    // 0.1 and not with 17 digits. The three strings go into one arg call, which fills their places
    // in a single pass.
    m_status->showMessage(QStringLiteral("已复制%1节点，位移X=%2、Y=%3；%4，可撤销。")
                              .arg(m_form->canvasWidget->selectedIds().size())
                              .arg(QString::number(dx, 'g', QLocale::FloatingPointShortest),
                                   QString::number(dy, 'g', QLocale::FloatingPointShortest),
                                   wired ? QStringLiteral("已按所选方式接线") : QStringLiteral("未自动接线")));
    return true;
}

// Takes the arguments by value because the type word and the option word are removed as they are
// read, leaving only what each kind's count check expects.
bool Workbench::runArrayCommand(const QString& word, QStringList arguments)
{
    PointArrayParameters parameters;
    // The centre of the current selection serves as the base point of every kind of array.
    const QPointF base = selectionCenter();
    parameters.baseX = base.x();
    parameters.baseY = base.y();
    parameters.kind = word == QLatin1String("ARRAYPATH")    ? PointArrayKind::Path
                      : word == QLatin1String("ARRAYPOLAR") ? PointArrayKind::Polar
                                                            : PointArrayKind::Rectangular;
    // Only the plain ARRAY word expects a type next. AR goes straight to its numbers, so "ARRAY PO
    // 0 0 6" and "ARRAYPOLAR 0 0 6" ask for the same array.
    if (word == QLatin1String("ARRAY") && !arguments.isEmpty()) {
        const QString type = arguments.takeFirst().toUpper();
        if (type == QLatin1String("R") || type == QLatin1String("RECTANGULAR"))
            parameters.kind = PointArrayKind::Rectangular;
        else if (type == QLatin1String("PA") || type == QLatin1String("PATH"))
            parameters.kind = PointArrayKind::Path;
        else if (type == QLatin1String("PO") || type == QLatin1String("POLAR"))
            parameters.kind = PointArrayKind::Polar;
        else
            throw std::invalid_argument("ARRAY类型：RECTANGULAR、PATH或POLAR。");
    }
    // Checked after the type was removed, so "ARRAY PATH" alone opens the dialog for a path array.
    if (arguments.isEmpty()) {
        showPointArrayDialog(parameters.kind);
        return true;
    }

    // A trailing option word is taken off before counting. "ARRAYPOLAR 0 0 6 180 NOROTATE" leaves
    // four values with rotation off. Without such a word items rotate, and either spelling pair is
    // accepted for both kinds.
    if (parameters.kind != PointArrayKind::Rectangular) {
        const QString last = arguments.back().toUpper();
        parameters.rotateItems = true;
        if (last == QLatin1String("NOALIGN") || last == QLatin1String("NOROTATE")) {
            arguments.removeLast();
            parameters.rotateItems = false;
        } else if (last == QLatin1String("ALIGN") || last == QLatin1String("ROTATE")) {
            arguments.removeLast();
        }
    }
    const qsizetype count = arguments.size();
    switch (parameters.kind) {
    case PointArrayKind::Polar:
        // With three values the fill angle keeps the default set in PointArrayParameters.
        if (count != 3 && count != 4)
            throw std::invalid_argument(polarUsage);
        parameters.centerX = parseCommandNumber(arguments[0]);
        parameters.centerY = parseCommandNumber(arguments[1]);
        parameters.itemCount = parseCommandInteger(arguments[2]);
        if (count == 4)
            parameters.fillAngle = parseCommandNumber(arguments[3]);
        break;
    case PointArrayKind::Path: {
        if (count != 2 && count != 3)
            throw std::invalid_argument(pathUsage);
        // Throws if the line is missing, too short or overlaps the selection, so the spacing or
        // count after it is not looked at in that case.
        followLine(parameters, m_session->document(), parseCommandInteger(arguments[0]),
                   m_form->canvasWidget->selectedIds());
        if (count == 3 && arguments[1].compare(QLatin1String("MEASURE"), Qt::CaseInsensitive) == 0) {
            parameters.pathMethod = 1;
            parameters.pathSpacing = parseCommandNumber(arguments[2]);
        } else if (count == 2) {
            parameters.itemCount = parseCommandInteger(arguments[1]);
        } else {
            throw std::invalid_argument("路径分布使用总份数，或MEASURE加间距。");
        }
        break;
    }
    case PointArrayKind::Rectangular:
        parameters.rotateItems = true;
        if (count != 4 && count != 5)
            throw std::invalid_argument(rectangularUsage);
        // Rows come before columns, but column spacing comes before row spacing: "AR 2 3 10 20"
        // gives 2 rows and 3 columns, with 10 between columns and 20 between rows.
        parameters.rows = parseCommandInteger(arguments[0]);
        parameters.columns = parseCommandInteger(arguments[1]);
        parameters.columnSpacing = parseCommandNumber(arguments[2]);
        parameters.rowSpacing = parseCommandNumber(arguments[3]);
        if (count == 5)
            parameters.axisAngle = parseCommandNumber(arguments[4]);
        break;
    }

    QString error;
    if (!applyPointArray(parameters, &error)) {
        m_status->showFailure(error);
        return false;
    }
    return true;
}

// Deletes, copies or pastes frames of the current effect. Frame numbers start at 0 and ranges
// include both ends.
bool Workbench::runFrameCommand(const QString& word, const QStringList& arguments)
{
    const int effect = m_form->currentEffectIndex();
    const auto& effects = m_session->document().effects;
    // The form's index is checked against the document before use, covering both no selection
    // (negative) and an index past the end.
    if (effect < 0 || std::size_t(effect) >= effects.size()) {
        m_status->showFailure(QStringLiteral("请先选择一个花样。"));
        return false;
    }
    // Signed, so it compares cleanly with the parsed 32-bit numbers. It is read before any edit,
    // which lets the message after a full deletion still report how many frames there were.
    const qsizetype frames = qsizetype(effects[std::size_t(effect)].frames.size());
    const bool remove = word == QLatin1String("DEL") || word == QLatin1String("DELETE");
    QString error;
    const auto fail = [&](const QString& text) {
        m_status->showFailure(text);
        return false;
    };

    if (remove && arguments.isEmpty()) {
        // With no frames the range below would end at -1, so an empty effect is answered here and
        // counts as done.
        if (frames == 0) {
            m_status->showMessage(QStringLiteral("当前花样没有帧，无需删除。"));
            return true;
        }
        if (!m_session->deleteFrameRange(effect, 0, int(frames - 1), &error))
            return fail(error);
        m_status->showMessage(QStringLiteral("已删除当前花样全部 %1 帧，花样保留；可撤销。").arg(frames));
        return true;
    }
    const bool paste = word == QLatin1String("PASTE");
    if (arguments.size() != (paste ? 1 : 2))
        return fail(QString::fromUtf8(paste ? pasteUsage : rangeUsage));
    const QString badIndex = QStringLiteral("帧编号必须是十进制整数。");
    const std::optional<std::int32_t> first = parseDecimalInt(arguments[0]);
    if (!first)
        return fail(badIndex);

    if (paste) {
        // x may equal the frame count, which appends. With 5 frames, 0 to 5 are valid here,
        // whereas a delete or copy range stops at 4.
        if (*first < 0 || *first > frames)
            return fail(QStringLiteral("粘贴位置越界：必须满足 0 <= x <= %1。").arg(frames));
        if (m_session->frameClipboard().empty())
            return fail(QStringLiteral("帧剪贴板为空，请先执行 copy x1 x2。"));
        if (!m_session->pasteFrames(effect, *first, &error))
            return fail(error);
        m_status->showMessage(QStringLiteral("帧已插入，后续帧顺延；可撤销。"));
        return true;
    }
    const std::optional<std::int32_t> last = parseDecimalInt(arguments[1]);
    if (!last)
        return fail(badIndex);
    // These three tests together give 0 <= x1 <= x2 < frames, so the count below is at least 1 and
    // cannot overflow.
    if (*first < 0 || *first > *last || *last >= frames)
        return fail(QStringLiteral("帧范围越界：必须满足 0 <= x1 <= x2 < %1。").arg(frames));
    // Both ends are included: "del 2 4" covers frames 2, 3 and 4, so 4 - 2 + 1 = 3.
    const int count = *last - *first + 1;
    if (remove) {
        if (!m_session->deleteFrameRange(effect, *first, *last, &error))
            return fail(error);
        m_status->showMessage(QStringLiteral("已删除 %1 帧，可撤销。").arg(count));
    } else {
        // Fills the session's frame clipboard, which a later paste requires to be non-empty.
        if (!m_session->copyFrames(effect, *first, *last, &error))
            return fail(error);
        m_status->showMessage(QStringLiteral("已复制 %1 帧，可用 paste x 插入。").arg(count));
    }
    return true;
}

} // namespace orvane
