// The drawing tool panel: the shape kind, the geometry fields each kind uses, the lamp-count lock,
// matrix wiring, Bezier kind and options, the generate button and the transform group, and the
// reading of those fields into shape parameters.
#include "layout/ui/DrawingToolPanel.h"

#include "layout/ui/DrawingToolHost.h"
#include "layout/ui/SteadyLabelBox.h"
#include "session/ui/WorkAreaContext.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/ShapePlacement.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace orvane {

namespace {

using namespace geometryfield;

// The caption is the source string handed to the translation binding, while the initial text goes
// straight into the line edit. It has to parse as a finite number, because shapeParameters() also
// reads fields that the current shape kind hides.
struct GeometryFieldText {
    const char* caption;
    const char* initial;
};

// The position in this table is the field number: the constructor pairs entry n with edit n, and
// the geometryfield constants index those same edits. A new field therefore needs its entry at the
// place its constant names.
constexpr GeometryFieldText geometryFields[] = {
    {"起点 / 圆心 X", "100"}, {"起点 / 圆心 Y", "100"}, {"终点 X", "115"}, {"终点 Y", "100"},
    {"灯数量", "16"},         {"圆周半径", "100"},      {"行数", "8"},     {"列数", "8"},
    {"间距（圆边）", "0"},    {"行间距（圆边）", "0"},  {"灯半径", "0.5"},
};

// The fields each shape kind shows, in order; pairs sit side by side.
constexpr int singleLampFields[] = {StartX, StartY, LampRadius};
constexpr int lineFields[] = {StartX, StartY, EndX, EndY, LampCount, Gap, LampRadius};
// The circle reuses the start fields as its centre, so it shows no end fields.
constexpr int circleFields[] = {StartX, StartY, LampCount, CircleRadius, Gap, LampRadius};
constexpr int matrixFields[] = {StartX, StartY, EndX, EndY, LampCount, Rows, Columns, Gap, RowGap, LampRadius};
constexpr int curveFields[] = {StartX, StartY, LampCount, Gap, LampRadius}; // path and Bezier

// The default branch serves the path (4) and Bezier (5) kinds, and also the -1 of a combo box
// without a selection. The span points into the constant tables above, which live as long as the
// program, so returning it is valid.
std::span<const int> fieldsOfKind(int kind)
{
    switch (kind) {
    case 0:
        return singleLampFields;
    case 1:
        return lineFields;
    case 2:
        return circleFields;
    case 3:
        return matrixFields;
    default:
        return curveFields;
    }
}

constexpr const char* shapeKindCaptions[] = {"单灯", "直线", "圆周", "矩阵", "路径", "贝塞尔"};
// The order carries meaning: the index is passed on as matrixWiring, and shapeParameters() treats
// the first two entries as the fold-back modes.
constexpr const char* matrixWiringCaptions[] = {"折返（行）", "折返（列）", "单向（行）", "单向（列）"};
constexpr const char* startCornerCaptions[] = {"左上角", "右上角", "左下角", "右下角"};
// Indexed by Bezier kind, as are the hints below. updateBezierToolHints() also writes the current
// one over the last shape kind caption.
constexpr const char* bezierKindCaptions[] = {"二次贝塞尔", "三次贝塞尔", "连续贝塞尔"};
constexpr const char* bezierKindHints[] = {
    "拖出两个端点，再拖动中间控制柄；右侧箭头选择曲线类型。",
    "拖出两个端点，再拖动两个控制柄；右侧箭头选择曲线类型。",
    "单击角点，拖动平滑点，连续绘制；Enter完成，点击起点闭合。",
};

constexpr const char* generateButtonStyle =
    "QToolButton { background:#46515f; color:#cdd3dc; border:1px solid #687080; border-radius:3px; padding:1px 7px; "
    "font-size:16px; font-weight:600; }"
    "QToolButton:hover { background:#505d6d; }"
    "QToolButton:pressed { background:#3d4856; border:1px solid #8ca0b5; }"
    "QToolButton:focus { border:1px solid #9caec2; }"
    "QToolButton:disabled { background:#3e4452; color:#8290a1; border-color:#525b69; }";

// The message in countRangeText spells out this limit, so the two have to change together.
constexpr int maxShapeCount = 300000;

const char invalidGeometryText[] = "造型参数无效。";
const char countRangeText[] = "灯数量、行数和列数须为1至300000的整数。";
const char controlPointsText[] = "二次贝塞尔需3个控制点，三次贝塞尔需4个控制点。";

// A field's number: parsed and finite.
bool readNumber(const QLineEdit* edit, double& value)
{
    bool parsed = false;
    const double number = edit->text().toDouble(&parsed);
    if (!parsed || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

bool isWholeCount(double value)
{
    // The range is tested first, so a value that passes converts to a 32-bit integer without loss.
    // For example, 12 passes, while 0, 12.5 and 300001 do not.
    return value >= 1 && value <= maxShapeCount && std::floor(value) == value;
}


// The two corner nodes of a quadratic or cubic curve from its control points; a quadratic's one
// control becomes the two cubic handles that draw the same curve.
std::vector<BezierNode> nodesOfControlPoints(const std::vector<QPointF>& points, bool quadratic)
{
    // Needs three points for a quadratic and four for a cubic; the caller checks the size. In the
    // quadratic case points[2] is the end point itself, and the handle taken from it below is
    // replaced.
    const QPointF first = points.front();
    const QPointF last = points.back();
    QPointF firstHandle = points[1];
    QPointF lastHandle = points[2];
    if (quadratic) {
        // Each cubic handle lies two thirds of the way from its end point to the single control.
        // With points (0,0), (30,60) and (90,0) the handles become (20,40) and (50,40).
        firstHandle = first + 2.0 / 3.0 * (points[1] - first);
        lastHandle = last + 2.0 / 3.0 * (points[1] - last);
    }
    // The start's in handle and the end's out handle rest on their nodes, since the segment
    // between the two uses only the inner handles.
    BezierNode start;
    start.x = start.inX = first.x();
    start.y = start.inY = first.y();
    start.outX = firstHandle.x();
    start.outY = firstHandle.y();
    BezierNode end;
    end.x = end.outX = last.x();
    end.y = end.outY = last.y();
    end.inX = lastHandle.x();
    end.inY = lastHandle.y();
    return {start, end};
}

} // namespace

// Defaults are set before the signals are connected, so building the panel emits none of its own
// signals. The host is already called here for its action buttons, and the field layout and lock
// state come last because they work on widgets made earlier.
DrawingToolPanel::DrawingToolPanel(WorkAreaContext& context, DrawingToolHost& host, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);

    m_selectionCount = new QLabel(this);
    m_selectionCount->setMinimumHeight(56);
    m_selectionCount->setStyleSheet(QStringLiteral("background:#30343f;padding:8px;"));
    // In a box of a steady size, which is opaque, a new count lays nothing out again and repaints
    // the label and its box alone, not the panel, scroll area, tab page and window under them.
    m_selectionCountText = translateUiText(QStringLiteral("已选择%1灯"), m_context.uiLanguage());
    showSelectionCount(0);
    m_selectionCountBox = new SteadyLabelBox(m_selectionCount, this);
    layout->addWidget(m_selectionCountBox);

    auto* title = new QLabel(this);
    bindUiText(title, QStringLiteral("布灯工具"), "text");
    layout->addWidget(title);

    m_shapeKind = new QComboBox(this);
    m_shapeKind->setObjectName(QStringLiteral("WorkbenchShapeKind"));
    for (const char* caption : shapeKindCaptions)
        addComboUiItem(m_shapeKind, QString::fromUtf8(caption));
    layout->addWidget(m_shapeKind);

    m_lampCountLock = new QCheckBox(this);
    m_lampCountLock->setObjectName(QStringLiteral("WorkbenchLampCountLock"));
    bindUiText(m_lampCountLock, QStringLiteral("锁定灯数"), "text");
    bindUiText(m_lampCountLock,
               QStringLiteral("未锁定：按实际长度、灯直径和圆边间距自动计算。锁定：保持指定灯数；矩阵保持行数与列数。"),
               "toolTip");
    layout->addWidget(m_lampCountLock);

    layout->addWidget(buildMatrixWiringGroup());

    m_geometryGrid = new QGridLayout;
    m_geometryGrid->setContentsMargins(0, 0, 0, 0);
    m_geometryGrid->setHorizontalSpacing(12);
    m_geometryGrid->setVerticalSpacing(12);
    // All fields are created once and later only moved, shown or hidden. Two fields share a row,
    // each label above its edit: field 5 has its label in grid row 4 and its edit in row 5, both
    // in column 1.
    for (std::size_t n = 0; n < m_geometryEdits.size(); ++n) {
        auto* label = new QLabel(this);
        bindUiText(label, QString::fromUtf8(geometryFields[n].caption), "text");
        auto* edit = new QLineEdit(QString::fromLatin1(geometryFields[n].initial), this);
        edit->setObjectName(QStringLiteral("WorkbenchGeometry%1").arg(n));
        label->setBuddy(edit);
        m_geometryLabels[n] = label;
        m_geometryEdits[n] = edit;
        const int j = int(n);
        m_geometryGrid->addWidget(label, 2 * (j / 2), j % 2);
        m_geometryGrid->addWidget(edit, 2 * (j / 2) + 1, j % 2);
    }
    layout->addLayout(m_geometryGrid);

    auto* wiringOptions = new QWidget(this);
    wiringOptions->setObjectName(QStringLiteral("WorkbenchWiringOptions"));
    auto* wiringRow = new QHBoxLayout(wiringOptions);
    wiringRow->setContentsMargins(0, 0, 0, 0);
    wiringRow->setSpacing(12);
    // Neither wiring box emits a panel signal; their state is read on demand. shapeParameters()
    // copies only autoWire, and callers ask autoControllers() for the other.
    m_autoWire = new QCheckBox(wiringOptions);
    bindUiText(m_autoWire, QStringLiteral("自动接线"), "text");
    m_autoWire->setChecked(true);
    m_autoControllers = new QCheckBox(wiringOptions);
    bindUiText(m_autoControllers, QStringLiteral("自动增加控制器"), "text");
    m_autoControllers->setChecked(true);
    wiringRow->addWidget(m_autoWire);
    wiringRow->addWidget(m_autoControllers);
    wiringRow->addStretch();
    layout->addWidget(wiringOptions);

    m_bezierKind = new QComboBox(this);
    m_bezierKind->setObjectName(QStringLiteral("WorkbenchBezierKind"));
    for (const char* caption : bezierKindCaptions)
        m_bezierKind->addItem(translateUiText(QString::fromUtf8(caption), m_context.uiLanguage()));
    // The continuous curve is the default. The combo box is not connected yet, so no
    // bezierKindChanged goes out.
    m_bezierKind->setCurrentIndex(2);
    layout->addWidget(m_bezierKind);

    layout->addWidget(buildBezierOptions());

    // A click runs its action code through the host, so the panel has no signal for generating.
    m_generateButton = m_host.createActionButton(this, QStringLiteral("生成布灯"), ActionCode::GenerateLamps, false);
    m_generateButton->setObjectName(QStringLiteral("WorkbenchGenerateLamps"));
    m_generateButton->setIconSize(QSize(32, 32));
    m_generateButton->setFixedHeight(37);
    m_generateButton->setCursor(Qt::PointingHandCursor);
    m_generateButton->setStyleSheet(QString::fromLatin1(generateButtonStyle));
    layout->addWidget(m_generateButton, 0, Qt::AlignHCenter);

    layout->addWidget(buildTransformGroup());
    layout->addStretch();

    // textEdited fires for typing only, not for setText(). Numbers written by setFieldNumber()
    // therefore do not come back as user edits. The index is captured by value because the loop
    // variable is gone when the signal arrives.
    for (std::size_t n = 0; n < m_geometryEdits.size(); ++n)
        connect(m_geometryEdits[n], &QLineEdit::textEdited, this, [this, n] { Q_EMIT shapeFieldEdited(int(n)); });
    connect(m_lampCountLock, &QCheckBox::toggled, this, &DrawingToolPanel::lampCountLockToggled);
    // Mode and start corner share one signal; a receiver reads both choices afresh through
    // shapeParameters().
    connect(m_matrixWiringMode, &QComboBox::currentIndexChanged, this, &DrawingToolPanel::matrixWiringChanged);
    connect(m_matrixStartCorner, &QComboBox::currentIndexChanged, this, &DrawingToolPanel::matrixWiringChanged);
    connect(m_bezierClosed, &QCheckBox::toggled, this, &DrawingToolPanel::bezierClosedToggled);
    connect(m_bezierKind, &QComboBox::currentIndexChanged, this, &DrawingToolPanel::bezierKindChanged);
    connect(m_shapeKind, &QComboBox::currentIndexChanged, this, &DrawingToolPanel::shapeKindChosen);

    // Until the first kind is chosen the panel shows what a single lamp needs.
    layOutShapeFields(0);
    m_bezierKind->setVisible(false);
    m_bezierOptions->setVisible(false);
    m_matrixWiringGroup->setVisible(false);
    updateLampCountLockFields();
}

QGroupBox* DrawingToolPanel::buildMatrixWiringGroup()
{
    const bool english = m_context.uiLanguage();
    m_matrixWiringGroup = new QGroupBox(this);
    bindUiText(m_matrixWiringGroup, QStringLiteral("矩阵布线"), "title");
    auto* form = new QFormLayout(m_matrixWiringGroup);
    m_matrixWiringMode = new QComboBox(m_matrixWiringGroup);
    m_matrixWiringMode->setObjectName(QStringLiteral("WorkbenchMatrixWiringMode"));
    // retranslate() rewrites these items by index, so they have to stay in table order.
    for (const char* caption : matrixWiringCaptions)
        m_matrixWiringMode->addItem(translateUiText(QString::fromUtf8(caption), english));
    addUiFormRow(form, QStringLiteral("布线方式"), m_matrixWiringMode);
    m_matrixStartCorner = new QComboBox(m_matrixWiringGroup);
    m_matrixStartCorner->setObjectName(QStringLiteral("WorkbenchMatrixStartCorner"));
    for (const char* caption : startCornerCaptions)
        m_matrixStartCorner->addItem(translateUiText(QString::fromUtf8(caption), english));
    addUiFormRow(form, QStringLiteral("开始位置"), m_matrixStartCorner);
    return m_matrixWiringGroup;
}

QWidget* DrawingToolPanel::buildBezierOptions()
{
    m_bezierOptions = new QWidget(this);
    auto* column = new QVBoxLayout(m_bezierOptions);
    column->setContentsMargins(0, 0, 0, 0);
    m_bezierClosed = new QCheckBox(m_bezierOptions);
    bindUiText(m_bezierClosed, QStringLiteral("闭合曲线"), "text");
    column->addWidget(m_bezierClosed);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    // The button's position is the action number sent with bezierNodeActionRequested: 0 corner, 1
    // smooth, 2 insert, 3 delete.
    constexpr const char* nodeCommands[] = {"尖角", "平滑", "插入节点", "删除节点"};
    for (int action = 0; action < 4; ++action) {
        auto* button = new QPushButton(m_bezierOptions);
        bindUiText(button, QString::fromUtf8(nodeCommands[action]), "text");
        connect(button, &QPushButton::clicked, this, [this, action] { Q_EMIT bezierNodeActionRequested(action); });
        row->addWidget(button);
    }
    column->addLayout(row);
    return m_bezierOptions;
}

QGroupBox* DrawingToolPanel::buildTransformGroup()
{
    auto* group = new QGroupBox(this);
    bindUiText(group, QStringLiteral("变换"), "title");
    auto* form = new QFormLayout(group);
    // These three edits are separate from the geometry fields: shapeParameters() does not read
    // them, and typing in them emits no shapeFieldEdited.
    m_transformX = new QLineEdit(QStringLiteral("0"), group);
    m_transformY = new QLineEdit(QStringLiteral("0"), group);
    m_transformAngle = new QLineEdit(QStringLiteral("0"), group);
    addUiFormRow(form, QStringLiteral("X"), m_transformX);
    addUiFormRow(form, QStringLiteral("Y"), m_transformY);
    addUiFormRow(form, QStringLiteral("角度"), m_transformAngle);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_host.createActionButton(group, QStringLiteral("移动"), ActionCode::Move, false));
    buttons->addWidget(m_host.createActionButton(group, QStringLiteral("复制"), ActionCode::Copy, false));
    buttons->addWidget(m_host.createActionButton(group, QStringLiteral("阵列"), ActionCode::Array, false));
    buttons->addStretch();
    form->addRow(buttons);
    return group;
}

// Every pair is taken out of the grid first, because the place of a field depends on its rank in
// the kind's list and not on its number. For a circle, the lamp count comes third and lands in
// column 0 of the second pair row, with the radius beside it.
void DrawingToolPanel::layOutShapeFields(int kind)
{
    for (std::size_t n = 0; n < m_geometryEdits.size(); ++n) {
        // removeWidget() only ends the grid's management of the widget; it stays a visible child
        // of the panel, hence the hide() calls.
        m_geometryGrid->removeWidget(m_geometryLabels[n]);
        m_geometryGrid->removeWidget(m_geometryEdits[n]);
        m_geometryLabels[n]->hide();
        m_geometryEdits[n]->hide();
    }
    int j = 0;
    for (const int n : fieldsOfKind(kind)) {
        m_geometryGrid->addWidget(m_geometryLabels[std::size_t(n)], 2 * (j / 2), j % 2);
        m_geometryGrid->addWidget(m_geometryEdits[std::size_t(n)], 2 * (j / 2) + 1, j % 2);
        m_geometryLabels[std::size_t(n)]->show();
        m_geometryEdits[std::size_t(n)]->show();
        ++j;
    }
}

int DrawingToolPanel::shapeKind() const
{
    return m_shapeKind->currentIndex();
}

void DrawingToolPanel::setShapeKindIndex(int kind)
{
    // Emits shapeKindChosen only when the index really changes. A caller choosing the kind already
    // shown has to do any resetting itself.
    m_shapeKind->setCurrentIndex(kind);
}

// Changes visibility only: neither the combo box nor the read-only states follow from here. The
// latter are the work of updateLampCountLockFields().
void DrawingToolPanel::showShapeKind(int kind)
{
    layOutShapeFields(kind);
    m_bezierKind->setVisible(kind == 5);
    // The closed box and node commands belong to the continuous curve alone, so both conditions
    // are needed. updateBezierToolHints() repeats the test for a change of Bezier kind.
    m_bezierOptions->setVisible(kind == 5 && bezierKind() == 2);
    m_matrixWiringGroup->setVisible(kind == 3);
}

int DrawingToolPanel::bezierKind() const
{
    return m_bezierKind->currentIndex();
}

void DrawingToolPanel::setBezierKind(int kind)
{
    m_bezierKind->setCurrentIndex(kind);
}

bool DrawingToolPanel::lampCountLocked() const
{
    return m_lampCountLock->isChecked();
}

bool DrawingToolPanel::autoWire() const
{
    return m_autoWire->isChecked();
}

bool DrawingToolPanel::autoControllers() const
{
    return m_autoControllers->isChecked();
}

void DrawingToolPanel::setBezierClosedQuietly(bool closed)
{
    // setChecked() emits toggled even when called from code, unlike textEdited on the line edits.
    // Blocking it lets the box follow a curve's state without reporting a user's choice; the
    // blocker lifts on return.
    const QSignalBlocker blocker(m_bezierClosed);
    m_bezierClosed->setChecked(closed);
}

void DrawingToolPanel::setFieldNumber(int index, double value, int precision)
{
    // The precision counts significant digits, not decimals. With 6, the value 1234567 is written
    // as 1.23457e+06 and reads back as 1234570, so a value that must survive the round trip needs
    // up to 17.
    m_geometryEdits[std::size_t(index)]->setText(QString::number(value, 'g', precision));
}

void DrawingToolPanel::writePointFields(int xField, int yField, QPointF point, int precision)
{
    setFieldNumber(xField, point.x(), precision);
    setFieldNumber(yField, point.y(), precision);
}

// Reads the current kind and lock from the widgets, so it has to run again after either changes.
// Unlocked, the counts are read-only and a matrix is stretched by its end fields; locked, a matrix
// opens rows and columns and freezes the end fields instead.
void DrawingToolPanel::updateLampCountLockFields()
{
    const bool locked = m_lampCountLock->isChecked();
    const int kind = shapeKind();
    const bool matrix = kind == 3;
    // The direction is taken from the rectangle before its end fields freeze.
    if (matrix && locked && !m_geometryEdits[EndX]->isReadOnly())
        updateDrawDirectionFlags();
    // Set only after the test above, which uses the read-only state to recognise the moment of
    // locking. While the fields stay frozen, further calls leave the remembered direction alone.
    m_geometryEdits[EndX]->setReadOnly(matrix && locked);
    m_geometryEdits[EndY]->setReadOnly(matrix && locked);
    bindUiText(m_geometryLabels[Gap], matrix ? QStringLiteral("列间距（圆边）") : QStringLiteral("间距（圆边）"),
               "text");
    // Hiding the box does not uncheck it, so the lock survives a visit to the single lamp.
    m_lampCountLock->setVisible(kind != 0);
    // A matrix never takes a typed total, locked or not; its size comes from rows and columns or
    // from the rectangle.
    m_geometryEdits[LampCount]->setReadOnly(matrix || !locked);
    m_geometryEdits[Rows]->setReadOnly(!locked);
    m_geometryEdits[Columns]->setReadOnly(!locked);
    bindUiText(m_geometryLabels[LampCount], locked ? QStringLiteral("灯数量") : QStringLiteral("灯数量（自动）"),
               "text");
}

// Each axis is handled on its own. Start X 100 with end X 40 sets the descending flag and end X
// 115 clears it, while equal or unreadable values keep the earlier direction. The result is the
// end Y as parsed, 0 if it does not parse.
double DrawingToolPanel::updateDrawDirectionFlags()
{
    bool startXRead = false;
    bool endXRead = false;
    bool startYRead = false;
    bool endYRead = false;
    const double startX = m_geometryEdits[StartX]->text().toDouble(&startXRead);
    const double endX = m_geometryEdits[EndX]->text().toDouble(&endXRead);
    const double startY = m_geometryEdits[StartY]->text().toDouble(&startYRead);
    const double endY = m_geometryEdits[EndY]->text().toDouble(&endYRead);
    if (startXRead && endXRead && std::isfinite(startX) && std::isfinite(endX) && startX != endX)
        m_matrixDescendingX = startX > endX;
    if (startYRead && endYRead && std::isfinite(startY) && std::isfinite(endY) && startY != endY)
        m_matrixDescendingY = startY > endY;
    return endY;
}

// Works in stages: parse the fields, check the counts, add what the kind needs, then normalize.
// The draft is passed in because the panel keeps none, and a throw at any stage leaves the panel
// unchanged.
LampShapeParameters DrawingToolPanel::shapeParameters(const std::vector<QPointF>& draftPoints,
                                                      const BezierPath& curveDraft) const
{
    LampShapeParameters p;
    const int kind = shapeKind();
    const bool locked = m_lampCountLock->isChecked();
    p.kind = kind;
    p.lockLampCount = locked;
    p.matrixFromCorners = kind == 3;

    // Counts that the lock leaves to the geometry are not read; 1 stands in for them.
    double count = 1;
    double rows = 1;
    double columns = 1;
    // Apart from the counts, fields are read whatever the kind, hidden ones included, so each has
    // to hold a finite number. A locked line, for instance, still reads the circle radius, rows
    // and columns.
    const bool read =
        readNumber(m_geometryEdits[StartX], p.startX) && readNumber(m_geometryEdits[StartY], p.startY) &&
        readNumber(m_geometryEdits[EndX], p.endX) && readNumber(m_geometryEdits[EndY], p.endY) &&
        (!locked || kind == 3 || readNumber(m_geometryEdits[LampCount], count)) &&
        readNumber(m_geometryEdits[CircleRadius], p.radius) &&
        (!locked || (readNumber(m_geometryEdits[Rows], rows) && readNumber(m_geometryEdits[Columns], columns))) &&
        readNumber(m_geometryEdits[Gap], p.spacing) && readNumber(m_geometryEdits[RowGap], p.rowSpacing) &&
        readNumber(m_geometryEdits[LampRadius], p.lampRadius);
    if (!read)
        throw std::invalid_argument(invalidGeometryText);
    // Has to come before the casts below: converting a double that does not fit a 32-bit integer
    // is undefined.
    if (!isWholeCount(count) || !isWholeCount(rows) || !isWholeCount(columns))
        throw std::invalid_argument(countRangeText);
    p.lampCount = std::int32_t(count);
    p.rows = std::int32_t(rows);
    p.columns = std::int32_t(columns);

    if (kind == 3) {
        // Under the lock the end fields are frozen, so the direction comes from the flags
        // remembered at locking. Without the lock, the start and end corners still express it
        // themselves.
        if (locked) {
            p.columnsReversed = m_matrixDescendingX;
            p.rowsReversed = m_matrixDescendingY;
        }
        p.matrixWiring = m_matrixWiringMode->currentIndex();
        p.startCorner = m_matrixStartCorner->currentIndex();
    }
    // Modes 0 and 1 fold back, 2 and 3 run one way. This is set for every kind, not just the
    // matrix, from whatever the combo box holds.
    p.serpentine = m_matrixWiringMode->currentIndex() < 2;
    p.autoWire = m_autoWire->isChecked();
    p.pathPoints = draftPoints;

    if (kind == 5) {
        BezierPath curve;
        const int curveKind = bezierKind();
        if (curveKind == 2) {
            // The continuous curve carries its own handles in its nodes, so the draft points are
            // not consulted for its shape.
            curve.nodes = curveDraft.nodes;
        } else {
            // A drag that has not yet produced all its control points ends in the exception, which
            // also keeps nodesOfControlPoints() from indexing past the end.
            const std::size_t needed = curveKind == 0 ? 3 : 4;
            if (draftPoints.size() != needed)
                throw std::invalid_argument(controlPointsText);
            curve.nodes = nodesOfControlPoints(draftPoints, curveKind == 0);
        }
        // Closing is taken from the curve draft, not from the check box, so the draft has to be
        // kept in step with the box.
        curve.closed = curveDraft.closed;
        curve.lampRadius = p.lampRadius;
        curve.edgeGap = p.spacing;
        // Zero marks a count left to the geometry. It cannot clash with a locked count, which has
        // already been checked to be at least 1.
        curve.fixedLampCount = locked ? std::uint64_t(p.lampCount) : 0;
        p.bezier = std::move(curve);
    }
    return normalizeLampShapeParameters(std::move(p));
}

void DrawingToolPanel::updateBezierToolHints(QToolButton* button)
{
    // Without a button nothing is refreshed, not even the panel's own combo box captions, so the
    // button has to be set before this call can take effect.
    if (!button)
        return;
    const int kind = m_bezierKind->currentIndex();
    if (kind < 0 || kind > 2)
        return;
    const bool english = m_context.uiLanguage();
    m_bezierOptions->setVisible(kind == 2 && shapeKind() == 5);
    const QString caption = QString::fromUtf8(bezierKindCaptions[kind]);
    // Keeps the untranslated caption on the button, next to the bound text that follows the
    // language.
    button->setProperty("sourceCaption", caption);
    bindUiText(button, caption, "text");
    bindUiText(button, QString::fromUtf8(bezierKindHints[kind]), "toolTip");
    // The last shape kind bears the name of the current Bezier kind, so choosing the cubic renames
    // that entry. Changing an item's text leaves the index alone and so emits no kind change.
    if (m_shapeKind->count() > 5)
        m_shapeKind->setItemText(5, translateUiText(caption, english));
    for (int i = 0; i < m_bezierKind->count() && i < 3; ++i)
        m_bezierKind->setItemText(i, translateUiText(QString::fromUtf8(bezierKindCaptions[i]), english));
    if (QMenu* menu = button->menu()) {
        for (QAction* action : menu->actions()) {
            bool isKind = false;
            // The flag is needed because toInt() returns 0 on failure, which is also a valid kind.
            // Entries without a number, or with one outside 0 to 2, are left as they are.
            const int data = action->data().toInt(&isKind);
            if (!isKind || data < 0 || data > 2)
                continue;
            bindUiText(action, QString::fromUtf8(bezierKindCaptions[data]), "text");
            // Moves the check mark to the current kind. setChecked() does not emit triggered, so
            // this does not act like a click on the menu entry.
            action->setChecked(data == kind);
        }
    }
}

// Refreshes the texts that were translated once and stored, such as the count template and the
// wiring items. The Bezier captions are not among them; updateBezierToolHints() renews those.
void DrawingToolPanel::retranslate()
{
    const bool english = m_context.uiLanguage();
    m_selectionCountText = translateUiText(QStringLiteral("已选择%1灯"), english);
    // Written directly, since showSelectionCount() would return early: the language has changed
    // but the number has not.
    m_selectionCount->setText(m_selectionCountText.arg(m_shownSelectionCount));
    m_selectionCountBox->settle();
    m_matrixWiringGroup->setTitle(translateUiText(QStringLiteral("矩阵布线"), english));
    // Limited by both the item count and the table length, so neither is indexed past its end.
    for (int i = 0; i < m_matrixWiringMode->count() && i < 4; ++i)
        m_matrixWiringMode->setItemText(i, translateUiText(QString::fromUtf8(matrixWiringCaptions[i]), english));
    for (int i = 0; i < m_matrixStartCorner->count() && i < 4; ++i)
        m_matrixStartCorner->setItemText(i, translateUiText(QString::fromUtf8(startCornerCaptions[i]), english));
    // The cast relies on buildMatrixWiringGroup() giving the group a form layout; the row labels
    // are found through their fields because no member keeps them.
    auto* form = qobject_cast<QFormLayout*>(m_matrixWiringGroup->layout());
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(m_matrixWiringMode)))
        label->setText(translateUiText(QStringLiteral("布线方式"), english));
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(m_matrixStartCorner)))
        label->setText(translateUiText(QStringLiteral("开始位置"), english));
}

void DrawingToolPanel::warmUpSelectionCount()
{
    // Both samples are built from the current template, in the same way as the real text, so they
    // match the language in force at the time of the call.
    m_selectionCountBox->warmUp({m_selectionCountText.arg(0), m_selectionCountText.arg(1)});
}

void DrawingToolPanel::showSelectionCount(qsizetype count)
{
    // The label's text, its size and so the panel's layout change only with the count. The caption
    // is translated once per language (retranslate()), not looked up again for every count.
    if (count == m_shownSelectionCount)
        return;
    // Remembered for the early return above and for retranslate(), which rebuilds the text from
    // this number.
    m_shownSelectionCount = count;
    m_selectionCount->setText(m_selectionCountText.arg(count));
}

} // namespace orvane
