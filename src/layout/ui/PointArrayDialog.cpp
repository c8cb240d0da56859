// The point array dialog: fields per array kind, path choices, the debounced preview with its
// capacity checks, and the wiring of the new lamps.
#include "layout/ui/PointArrayDialog.h"

#include "controllers/ui/CopiedWiringWidget.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/LayoutRules.h"
#include "layout/ui/PointArrayPreview.h"
#include "model/ProjectDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

// Shorthand for the layout's coordinate limit. It bounds the coordinate and spacing fields, and
// four times its value seeds the selection's bounding box.
constexpr double MaxCoordinate = LayoutLimits::MaxCoordinate;
// Held as signed 64-bit so it compares directly with the copy and lamp counts in refreshPreview(),
// which are computed in the same type.
constexpr std::int64_t MaxNewLamps = std::int64_t(LayoutLimits::MaxLampsPerOperation);
// Most dots handed to the preview. Larger arrays are thinned evenly for display, while the totals
// and capacity checks still use the full count.
constexpr std::size_t MaxPreviewPoints = 6000;

const char buttonStyle[] =
    "QPushButton{background:#465362;border:1px solid #75899d;border-radius:4px;padding:5px 12px;color:#e3eaf1;} "
    "QPushButton:hover{background:#52667a;} QPushButton:disabled{color:#7b8a9a;border-color:#455565;}";


// The upper bound is the same placement limit for every count field. With keyboard tracking off,
// typing 120 does not report 1 and 12 on the way; the change signal comes once the entry is
// finished.
QSpinBox* countBox(QWidget* parent, const char* objectName, int minimum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setRange(minimum, int(PointArrayParameters::MaxPlacements));
    box->setValue(value);
    box->setKeyboardTracking(false);
    return box;
}

// The decimals must be set before the range and the value, because QDoubleSpinBox rounds both to
// its current precision. At the default of two decimals a minimum of 1e-6 would become 0, and a
// spacing field could then hold zero.
QDoubleSpinBox* numberBox(QWidget* parent, const char* objectName, double minimum, double maximum, double value,
                          const char* suffix = nullptr)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setDecimals(6);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setKeyboardTracking(false);
    if (suffix)
        box->setSuffix(QString::fromUtf8(suffix));
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* objectName, const char* caption, bool checked)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(objectName));
    bindUiText(box, QString::fromUtf8(caption), "text");
    box->setChecked(checked);
    return box;
}

} // namespace

// Rectangular falls under the default branch, so any value other than Path and Polar gets the
// rectangular caption too.
QString pointArrayKindCaption(PointArrayKind kind)
{
    switch (kind) {
    case PointArrayKind::Path:
        return QStringLiteral("路径阵列");
    case PointArrayKind::Polar:
        return QStringLiteral("环形阵列");
    default:
        return QStringLiteral("矩形阵列");
    }
}

// The order of construction matters: the selection and its bounding box come first because
// buildFields() takes its defaults from them, then the fields, the preview, the summary and the
// wiring widget, and only then trackChanges() and refreshPreview(), which use all of these. The
// dialog keeps a pointer to the document and reads it again on each refresh, so the document must
// outlive the dialog.
PointArrayDialog::PointArrayDialog(const ProjectDocument& document, const std::vector<std::uint64_t>& selectedLampIds,
                                   PointArrayKind kind, QWidget* parent, const CopiedWiringOptions& options,
                                   ControllerRecord controllerTemplate)
    : QDialog(parent)
    , m_document(&document)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("PointArrayDialog"));
    const QString caption = pointArrayKindCaption(kind);
    bindUiText(this, caption, "windowTitle");
    resize(850, 720);
    setMinimumSize(780, 650);

    // The ids go into a set, so duplicates collapse and ids without a lamp in the document drop
    // out. The selected lamps therefore stand in document order, not in the order the ids were
    // passed.
    const std::unordered_set<std::uint64_t> wanted(selectedLampIds.begin(), selectedLampIds.end());
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& point : line.points) {
            if (wanted.contains(point.persistentId()))
                m_selected.push_back(point);
        }
    }
    // The box starts inverted, far outside the coordinate range, so the first lamp replaces all
    // four sides. Lamps count with their radius, a negative one as zero: lamps at x = 10 and x =
    // 20 with radius 2 give left 8 and right 22, so a width of 14 and a centre of 15.
    if (!m_selected.empty()) {
        m_boxLeft = m_boxTop = MaxCoordinate * 4;
        m_boxRight = m_boxBottom = -MaxCoordinate * 4;
        for (const LightPoint& point : m_selected) {
            const double radius = std::max(point.radius, 0.0);
            m_boxLeft = std::min(m_boxLeft, point.x - radius);
            m_boxRight = std::max(m_boxRight, point.x + radius);
            m_boxTop = std::min(m_boxTop, point.y - radius);
            m_boxBottom = std::max(m_boxBottom, point.y + radius);
        }
    }

    auto* layout = new QVBoxLayout(this);
    auto* heading =
        new QLabel(uiText("%1 · 已选择%2个节点")
                       .arg(translateUiText(caption, uiLanguageIsEnglish()), QString::number(m_selected.size())),
                   this);
    heading->setStyleSheet(QStringLiteral("font-size:18px;font-weight:600;padding:6px 0;"));
    layout->addWidget(heading);

    auto* row = new QHBoxLayout;
    auto* panel = new QWidget(this);
    panel->setFixedWidth(310);
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 10, 0);
    form->setSpacing(12);
    buildFields(form, panel);
    row->addWidget(panel);
    m_preview = new PointArrayPreview(this);
    m_preview->setMinimumSize(340, 300);
    row->addWidget(m_preview, 1);
    layout->addLayout(row, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("ArraySummary"));
    m_summary->setWordWrap(true);
    // The label also shows exception messages, and plain text keeps characters such as angle
    // brackets from being read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    layout->addWidget(m_summary);

    m_wiring = new CopiedWiringWidget(&document, options, std::move(controllerTemplate), this);
    layout->addWidget(m_wiring);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    bindUiText(cancel, QStringLiteral("取消"), "text");
    m_create = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_create->setObjectName(QStringLiteral("ArrayCreate"));
    bindUiText(m_create, QStringLiteral("生成阵列"), "text");
    // Enter triggers this button while it is enabled; refreshPreview() decides whether it is.
    m_create->setDefault(true);
    for (QAbstractButton* button : buttons->buttons()) {
        button->setMinimumHeight(32);
        button->setMinimumWidth(86);
        button->setStyleSheet(QString::fromLatin1(buttonStyle));
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Changes are tracked only once all fields exist and hold their defaults, so filling them
    // starts no refresh. The direct call after it gives the dialog a valid preview and button
    // state before it is shown.
    trackChanges();
    refreshPreview();
}

// Creates only the fields the array kind needs, with defaults derived from the selection's
// bounding box. parameters() branches on the kind in the same way, so a field added here for one
// kind must be read there only for that kind.
void PointArrayDialog::buildFields(QFormLayout* form, QWidget* panel)
{
    const double boxWidth = m_boxRight - m_boxLeft;
    const double boxHeight = m_boxBottom - m_boxTop;
    const double centreX = (m_boxLeft + m_boxRight) / 2;
    const double centreY = (m_boxTop + m_boxBottom) / 2;

    // Both base fields are created for every kind because parameters() reads them unconditionally.
    // They default to the centre of the selection.
    m_baseX = numberBox(panel, "ArrayBaseX", -MaxCoordinate, MaxCoordinate, centreX);
    m_baseY = numberBox(panel, "ArrayBaseY", -MaxCoordinate, MaxCoordinate, centreY);

    if (m_kind == PointArrayKind::Rectangular) {
        m_rows = countBox(panel, "ArrayRows", 1, 2);
        m_columns = countBox(panel, "ArrayColumns", 1, 2);
        // Spacing is measured between equal positions of neighbouring copies, so a default equal
        // to the box width sets the copies edge to edge: a group 14 wide starts with 14. The floor
        // of 1e-6 keeps the default above zero for a selection without width, and negative entries
        // are allowed.
        m_columnSpacing =
            numberBox(panel, "ArrayColumnSpacing", -MaxCoordinate, MaxCoordinate, std::max(boxWidth, 1e-6));
        m_rowSpacing = numberBox(panel, "ArrayRowSpacing", -MaxCoordinate, MaxCoordinate, std::max(boxHeight, 1e-6));
        m_axisAngle = numberBox(panel, "ArrayAxisAngle", -360, 360, 0, " °");
        addUiFormRow(form, QStringLiteral("行数（含原件）"), m_rows);
        addUiFormRow(form, QStringLiteral("列数（含原件）"), m_columns);
        addUiFormRow(form, QStringLiteral("列间距 X"), m_columnSpacing);
        addUiFormRow(form, QStringLiteral("行间距 Y"), m_rowSpacing);
        addUiFormRow(form, QStringLiteral("阵列轴角度"), m_axisAngle);
        // The base point does not move a rectangular array; its fields stay out of sight.
        m_baseX->hide();
        m_baseY->hide();
    } else {
        // The count includes the original group, hence the minimum of 2: one original and one
        // copy.
        m_items = countBox(panel, "ArrayItems", 2, 6);
        m_rotateItems =
            checkBox(panel, "ArrayRotateItems",
                     m_kind == PointArrayKind::Polar ? "随环形阵列旋转节点组" : "沿路径方向旋转节点组", true);
        if (m_kind == PointArrayKind::Polar) {
            // The default centre lies left of the group by its width, but by at least 10, so it
            // does not coincide with the group's own centre. With centre 15 and width 14 it is 1;
            // with width 4 it would be 5.
            m_centerX =
                numberBox(panel, "ArrayCenterX", -MaxCoordinate, MaxCoordinate, centreX - std::max(boxWidth, 10.0));
            m_centerY = numberBox(panel, "ArrayCenterY", -MaxCoordinate, MaxCoordinate, centreY);
            m_fillAngle = numberBox(panel, "ArrayFillAngle", -360, 360, 360, " °");
            addUiFormRow(form, QStringLiteral("中心 X"), m_centerX);
            addUiFormRow(form, QStringLiteral("中心 Y"), m_centerY);
            addUiFormRow(form, QStringLiteral("总份数（含原件）"), m_items);
            addUiFormRow(form, QStringLiteral("填充角度"), m_fillAngle);
        } else {
            m_path = new QComboBox(panel);
            m_path->setObjectName(QStringLiteral("ArrayPath"));
            // Filled before trackChanges() connects the box. When no line qualifies it stays
            // without a current index, which parameters() reports as an error.
            offerPaths();
            m_pathMethod = new QComboBox(panel);
            m_pathMethod->setObjectName(QStringLiteral("ArrayPathMethod"));
            // The item data, not the row, is what parameters() passes on as the path method: 0
            // divides the path by the item count, 1 uses the fixed spacing.
            addComboUiItem(m_pathMethod, QStringLiteral("等分"), 0);
            addComboUiItem(m_pathMethod, QStringLiteral("定距"), 1);
            m_pathSpacing = numberBox(panel, "ArrayPathSpacing", 1e-6, MaxCoordinate, std::max(boxWidth, 1.0));
            m_pathClosed = checkBox(panel, "ArrayPathClosed", "闭合路径（不重复起点）", false);
            addUiFormRow(form, QStringLiteral("路径对象"), m_path);
            addUiFormRow(form, QStringLiteral("分布方式"), m_pathMethod);
            addUiFormRow(form, QStringLiteral("总份数（含原件）"), m_items);
            addUiFormRow(form, QStringLiteral("沿路径间距"), m_pathSpacing);
            form->addRow(m_pathClosed);
        }
        addUiFormRow(form, QStringLiteral("源组基点 X"), m_baseX);
        addUiFormRow(form, QStringLiteral("源组基点 Y"), m_baseY);
        form->addRow(m_rotateItems);
    }

    auto* hint = new QLabel(panel);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#a5b3c4;font-size:11px;"));
    bindUiText(
        hint,
        m_kind == PointArrayKind::Path
            ? QStringLiteral("路径按另一组灯序或贝塞尔曲线读取。源组基点将放到路径起点；定距沿路径实际长度计算。")
            : QStringLiteral("间距按每组相同位置计算，原节点保留。新增灯的接线方式在下方选择。"),
        "text");
    form->addRow(hint);
}

// Offers the lines that can serve as a path: at least two points, on an existing visible layer,
// and free of selected lamps.
void PointArrayDialog::offerPaths()
{
    std::unordered_set<std::uint64_t> selected;
    for (const LightPoint& point : m_selected)
        selected.insert(point.persistentId());
    const std::vector<DesignLayer>& layers = m_document->layerSettings->layers;
    for (const LightGraph& line : *m_document->graphs) {
        if (line.points.size() < 2)
            continue;
        const auto layer = std::find_if(layers.begin(), layers.end(),
                                        [&](const DesignLayer& candidate) { return candidate.id == line.layerId; });
        // A line whose layer id matches no layer is treated like one on a hidden layer.
        if (layer == layers.end() || !layer->visible)
            continue;
        // One selected lamp is enough to rule the line out, so a group is not arrayed along the
        // line it belongs to.
        const bool holdsSelection = std::any_of(line.points.begin(), line.points.end(), [&](const LightPoint& point) {
            return selected.contains(point.persistentId());
        });
        if (holdsSelection)
            continue;
        // The line id is stored as an int, and parameters() applies the same cast when it looks
        // the line up again.
        addComboUiItem(m_path,
                       QStringLiteral("G%1 · %2 · %3节点")
                           .arg(line.id)
                           .arg(QString::fromStdString(line.name))
                           .arg(line.points.size()),
                       int(line.id));
    }
}

void PointArrayDialog::trackChanges()
{
    // Each change restarts the single-shot timer, so a burst ends in one refresh 60 ms after the
    // last change: edits at 0, 40 and 80 ms lead to a single refresh at 140 ms.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(60);
    connect(m_refreshTimer, &QTimer::timeout, this, &PointArrayDialog::refreshPreview);
    const auto restart = [this] { m_refreshTimer->start(); };
    // findChildren() searches the whole widget tree below the dialog, so boxes nested in panels
    // are connected as well. Boxes created after this call would not be.
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>())
        connect(box, &QDoubleSpinBox::valueChanged, this, restart);
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, restart);
    for (QComboBox* box : findChildren<QComboBox*>())
        connect(box, &QComboBox::currentIndexChanged, this, restart);
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, restart);
    // Wiring changes refresh at once, without the timer. refreshPreview() itself calls
    // updateSummary() on this widget, so invoking this callback from inside that method would
    // recurse.
    m_wiring->onOptionsChanged = [this] { refreshPreview(); };
}

// Reads the fields of the current kind into a fresh parameter set and leaves the other kinds'
// values at their defaults. For a path array it throws std::invalid_argument when no path is
// chosen or the chosen one is gone; refreshPreview() turns that into the summary text, and other
// callers have to handle it themselves.
PointArrayParameters PointArrayDialog::parameters() const
{
    PointArrayParameters p;
    p.kind = m_kind;
    p.baseX = m_baseX->value();
    p.baseY = m_baseY->value();
    if (m_kind != PointArrayKind::Rectangular) {
        p.itemCount = m_items->value();
        p.rotateItems = m_rotateItems->isChecked();
    }
    if (m_kind == PointArrayKind::Path) {
        p.pathMethod = m_pathMethod->currentData().toInt();
        p.pathSpacing = m_pathSpacing->value();
        if (m_path->currentIndex() < 0)
            throw std::invalid_argument("请先绘制另一条路径，再选择节点执行路径阵列。");
        const int lineId = m_path->currentData().toInt();
        const LightGraphList& lines = *m_document->graphs;
        // The line is looked up by id on each call instead of being remembered, so the path
        // follows the document's present state.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const LightGraph& candidate) { return int(candidate.id) == lineId; });
        if (line == lines.end())
            throw std::invalid_argument("所选路径已不存在。");
        // A curve is flattened to points with an argument of 2 percent of its lamp radius, so 0.1
        // for radius 5, and the floor of 1e-5 keeps it positive for a zero radius. A curve that is
        // closed by itself stays closed whatever the check box says; the box can only close an
        // open one.
        if (line->bezier) {
            p.path = line->bezier->flatten(std::max(0.02 * line->bezier->lampRadius, 1e-5));
            p.closedPath = line->bezier->closed || m_pathClosed->isChecked();
        } else {
            // Without a curve the lamp positions, in line order, are the path's corners, and the
            // check box alone decides whether it closes.
            p.path.reserve(line->points.size());
            for (const LightPoint& point : line->points)
                p.path.emplace_back(point.x, point.y);
            p.closedPath = m_pathClosed->isChecked();
        }
    } else if (m_kind == PointArrayKind::Polar) {
        p.centerX = m_centerX->value();
        p.centerY = m_centerY->value();
        p.fillAngle = m_fillAngle->value();
    } else {
        p.rows = m_rows->value();
        p.columns = m_columns->value();
        p.columnSpacing = m_columnSpacing->value();
        p.rowSpacing = m_rowSpacing->value();
        p.axisAngle = m_axisAngle->value();
    }
    return p;
}

CopiedWiringOptions PointArrayDialog::wiringOptions() const
{
    return m_wiring->options();
}

// Runs the whole calculation from the fields to the preview. Any failed check throws, and the
// handler at the end shows its message and disables the create button, so the button is enabled
// only after every check has passed.
void PointArrayDialog::refreshPreview()
{
    try {
        // This has to come first: the lamp count is a divisor further down.
        if (m_selected.empty())
            throw std::invalid_argument("请先选择要阵列的节点。");
        const PointArrayParameters p = parameters();
        const std::vector<ArrayPlacement> placements = computeArrayPlacements(p);
        const std::int64_t copies = std::int64_t(placements.size());
        const std::int64_t lamps = std::int64_t(m_selected.size());
        // Dividing the limit instead of multiplying the counts avoids overflow and is still exact.
        // With a limit of 300000 and 7 lamps the quotient is 42857, and that many new copies add
        // 299999 lamps; one more would exceed the limit.
        if (copies - 1 > MaxNewLamps / lamps)
            throw std::invalid_argument("新增节点超过300000，请减少阵列份数。");
        const std::int64_t total = copies * lamps;
        const std::int64_t added = total - lamps;
        const std::int64_t lampsNow = std::int64_t(m_document->pointCount());
        // Compares with the remaining room. If the project already holds more than the limit, the
        // room is negative and every array is refused.
        if (added > std::int64_t(LayoutLimits::MaxProjectLamps) - lampsNow)
            throw std::invalid_argument("阵列将超过工程灯数容量。");
        // Colour capacity depends on lamps and frames together, so a long animation can refuse an
        // array that the lamp limits allow.
        if (exceedsColorCapacity(lineLampCount(*m_document) + std::uint64_t(added), totalFrameCount(*m_document)))
            throw std::invalid_argument("阵列将超过动画颜色容量。");

        // Only the drawn path repeats its first point, to show the closing edge; the placements
        // were computed from the path without it.
        std::vector<QPointF> path = p.path;
        if (p.closedPath && !path.empty())
            path.push_back(path.front());
        // The total divided by the dot limit, rounded up. 15000 lamps give a step of 3 and 5000
        // dots; up to 6000 lamps the step is 1 and each lamp is drawn.
        const std::int64_t step =
            std::max<std::int64_t>(1, (total + std::int64_t(MaxPreviewPoints) - 1) / std::int64_t(MaxPreviewPoints));
        std::vector<QPointF> points;
        points.reserve(std::size_t((total + step - 1) / step));
        const QPointF base(p.baseX, p.baseY);
        // k numbers the lamps of all copies in one sequence, copy by copy. With 4 lamps per copy,
        // k = 10 is copy 2 and lamp index 2.
        for (std::int64_t k = 0; k < total; k += step) {
            const std::int64_t copy = k / lamps;
            const LightPoint& lamp = m_selected[std::size_t(k - copy * lamps)];
            points.push_back(placeArrayPoint(placements[std::size_t(copy)], QPointF(lamp.x, lamp.y), base));
        }
        // The flag is true only for polar arrays, the one kind for which parameters() fills in the
        // centre.
        m_preview->setPreview(std::move(points), std::move(path), QPointF(p.centerX, p.centerY),
                              m_kind == PointArrayKind::Polar);

        bindUiText(m_summary,
                   QStringLiteral("%1份 × %2节点 = %3节点；新增%4节点。预览不写入工程，生成后可整体撤销。")
                       .arg(copies)
                       .arg(lamps)
                       .arg(total)
                       .arg(added),
                   "text");
        // The wiring widget has the last word: it receives the number of new lamps, without the
        // originals, and its result enables or disables the button.
        m_create->setEnabled(m_wiring->updateSummary(std::uint64_t(added)));
        if (m_kind == PointArrayKind::Path) {
            // Equal division works from the item count and fixed distance from the spacing, so the
            // field that the chosen method does not use is disabled.
            const bool divided = m_pathMethod->currentData().toInt() == 0;
            m_items->setEnabled(divided);
            m_pathSpacing->setEnabled(!divided);
        }
    } catch (const std::exception& error) {
        // The old preview is removed so that it cannot be taken for the result of the rejected
        // values.
        m_preview->clear();
        bindUiText(m_summary, QString::fromUtf8(error.what()), "text");
        m_create->setEnabled(false);
    }
}

} // namespace orvane
