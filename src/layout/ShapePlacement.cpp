// Shapes turned into lamps: parameter checks, lamp centres per shape kind and the placing back end.
#include "layout/ShapePlacement.h"

#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace orvane {

namespace {

// These texts travel as the what() of the exceptions thrown below; placeShapeLamps turns them into
// its returned refusal, and the drawing tool shows them unchanged.
constexpr const char* SpacingText = "灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。";
constexpr const char* LampCountText = "布灯数量须介于 1 与 300000 之间。";
constexpr const char* CircleRadiusText = "圆周半径须大于零。";
constexpr const char* MatrixSizeText = "矩阵灯数须介于 1 与 300000 之间。";
constexpr const char* MatrixWiringText = "矩阵布线方式无效。";
constexpr const char* MatrixStartText = "矩阵开始位置无效。";
constexpr const char* PathNodesText = "请先绘制至少两个路径节点。";
constexpr const char* BezierMissingText = "请先绘制贝塞尔控制点。";
constexpr const char* UnknownKindText = "造型参数无效。";
constexpr const char* PortText = "控制器与端口编号无效。";
constexpr const char* ShapeLineName = "造型";
constexpr Color NewLampColor{30, 144, 255, 255, 0};

constexpr std::int64_t MaxShapeLamps = std::int64_t(LayoutLimits::MaxLampsPerOperation);
// Equal to the drawing tool's own node cap, so a path clicked up to that limit still generates.
// Change both together.
constexpr std::size_t MaxPathPoints = 8192;

// Distance between neighbouring lamp centres: one diameter plus the edge gap. Radius 0.5 with
// spacing 1 gives a pitch of 2.
double pitchOf(const LampShapeParameters& p)
{
    return 2 * p.lampRadius + p.spacing;
}

double rowPitchOf(const LampShapeParameters& p)
{
    return 2 * p.lampRadius + p.rowSpacing;
}

// A count derived from the geometry: finite and within the shape limit before it becomes an int.
std::int32_t derivedCount(double count)
{
    // Tested as a double before the cast, because converting an out-of-range or NaN value to an
    // integer is undefined.
    if (!std::isfinite(count) || count < 1 || count > double(MaxShapeLamps))
        throw std::invalid_argument(LampCountText);
    return std::int32_t(count);
}

std::int32_t countAlong(double length, double pitch)
{
    // The 1e-9 absorbs rounding in the division: 0.3 / 0.1 yields 2.9999999999999996, which would
    // floor to 2 and lose the end lamp. With it the result is 3 intervals, hence 4 lamps.
    return derivedCount(std::floor(length / pitch + 1e-9) + 1);
}

void requireLayoutNumber(double value)
{
    if (!isLayoutNumber(value))
        throw std::invalid_argument(LayoutTexts::Coordinates);
}

void normalizeMatrix(LampShapeParameters& p)
{
    // The product is taken in 64 bits because two large int counts could overflow before the
    // comparison. Once it passes, the plain int product below fits.
    if (p.rows < 1 || p.columns < 1 || std::int64_t(p.rows) * std::int64_t(p.columns) > MaxShapeLamps)
        throw std::invalid_argument(MatrixSizeText);
    p.lampCount = p.rows * p.columns;

    if (p.lockLampCount) {
        // An explicit direction wins; otherwise the two corners decide. The decision is written
        // back, so normalising the result again yields the same far corner even though the end
        // point has been replaced.
        const bool towardsSmallerX = p.columnsReversed.value_or(p.matrixFromCorners && p.endX < p.startX);
        const bool towardsSmallerY = p.rowsReversed.value_or(p.matrixFromCorners && p.endY < p.startY);
        p.columnsReversed = towardsSmallerX;
        p.rowsReversed = towardsSmallerY;
        const double width = pitchOf(p) * (p.columns - 1);
        const double height = rowPitchOf(p) * (p.rows - 1);
        // Five columns at pitch 2 are 8 wide: from startX 10 the far edge lands on 18, or on 2
        // when growing towards smaller x. These ends are computed after the caller's input check,
        // so they get their own.
        p.endX = towardsSmallerX ? p.startX - width : p.startX + width;
        p.endY = towardsSmallerY ? p.startY - height : p.startY + height;
        requireLayoutNumber(p.endX);
        requireLayoutNumber(p.endY);
    }

    // A negative mode names no order either; it is refused like one past the last.
    if (p.matrixWiring && (*p.matrixWiring < 0 || *p.matrixWiring > 3))
        throw std::invalid_argument(MatrixWiringText);
    // matrixLamps casts this number straight to its enum, so anything but 0 to 3 has to be stopped
    // here.
    if (p.startCorner < 0 || p.startCorner > 3)
        throw std::invalid_argument(MatrixStartText);
}

// For shapes other than a matrix, row and column stay 0 and placeShapeLamps works out the cells
// from the lamp's index.
struct ShapeLamp {
    QPointF position;
    std::int32_t row = 0;
    std::int32_t column = 0;
};

// Matrix lamps in wiring order with their grid cells (column 0 leftmost, row 0 on top).
std::vector<ShapeLamp> matrixLamps(const LampShapeParameters& p)
{
    const std::int64_t rows = p.rows;
    const std::int64_t columns = p.columns;
    if (rows < 1 || columns < 1 || rows * columns > MaxShapeLamps)
        throw std::invalid_argument(MatrixSizeText);

    double originX = p.startX;
    double originY = p.startY;
    // The origin is the top-left corner whichever way the rectangle was drawn. With neither flag
    // set, the start point itself is the top-left lamp and the end point plays no part.
    if (p.matrixFromCorners || p.lockLampCount) {
        originX = std::min(p.startX, p.endX);
        originY = std::min(p.startY, p.endY);
    }
    double columnPitch = pitchOf(p);
    double rowPitch = rowPitchOf(p);
    // Rows and columns counted from a drawn rectangle span its two corners exactly.
    if (p.matrixFromCorners && !p.lockLampCount) {
        // A width of 10 at pitch 3 gives 4 columns, which are then spread 3.33 apart to reach both
        // edges. A single column keeps the nominal pitch, as there is no interval to divide by.
        if (columns > 1)
            columnPitch = std::abs(p.endX - p.startX) / double(columns - 1);
        if (rows > 1)
            rowPitch = std::abs(p.endY - p.startY) / double(rows - 1);
    }

    // An explicit wiring mode overrides the serpentine flag, which is consulted only when no mode
    // is given.
    const auto mode = MatrixWiringMode(p.matrixWiring.value_or(
        std::int32_t(p.serpentine ? MatrixWiringMode::SerpentineRows : MatrixWiringMode::OneWayRows)));
    const bool byColumns = mode == MatrixWiringMode::SerpentineColumns || mode == MatrixWiringMode::OneWayColumns;
    const bool serpentine = mode == MatrixWiringMode::SerpentineRows || mode == MatrixWiringMode::SerpentineColumns;
    const auto corner = MatrixStartCorner(p.startCorner);
    const bool fromRight = corner == MatrixStartCorner::TopRight || corner == MatrixStartCorner::BottomRight;
    const bool fromBottom = corner == MatrixStartCorner::BottomLeft || corner == MatrixStartCorner::BottomRight;

    // A run is one row, or one column when wiring by columns; the loop fills the grid run by run.
    const std::int64_t runLength = byColumns ? rows : columns;
    std::vector<ShapeLamp> lamps;
    lamps.reserve(std::size_t(rows * columns));
    for (std::int64_t i = 0; i < rows * columns; ++i) {
        const std::int64_t run = i / runLength;
        std::int64_t along = i - run * runLength;
        // Odd runs go backwards so the wire turns at the edge: with 3 columns, lamp 3 is in run 1
        // at place 0, which becomes 2, directly below lamp 2.
        if (serpentine && run % 2 == 1)
            along = runLength - 1 - along;
        std::int64_t column = byColumns ? run : along;
        std::int64_t row = byColumns ? along : run;
        // The start corner mirrors the finished order. The mirrored cell is what gets stored, so
        // column 0 stays leftmost: starting top right with 3 columns, lamp 0 is in column 2.
        if (fromRight)
            column = columns - 1 - column;
        if (fromBottom)
            row = rows - 1 - row;
        lamps.push_back({QPointF(originX + double(column) * columnPitch, originY + double(row) * rowPitch),
                         std::int32_t(row), std::int32_t(column)});
    }
    return lamps;
}

std::vector<ShapeLamp> lampsOfPositions(const std::vector<QPointF>& positions)
{
    std::vector<ShapeLamp> lamps;
    lamps.reserve(positions.size());
    for (const QPointF& position : positions)
        lamps.push_back({position, 0, 0});
    return lamps;
}

// The lamps of normalised parameters; only a matrix fills in grid cells here.
std::vector<ShapeLamp> shapeLamps(const LampShapeParameters& p)
{
    std::vector<ShapeLamp> lamps;
    switch (LampShapeKind(p.kind)) {
    case LampShapeKind::SingleLamp:
        // Returns before the coordinate checks at the end, since normalisation has already checked
        // the start point.
        return {{QPointF(p.startX, p.startY), 0, 0}};
    case LampShapeKind::Line: {
        const std::int32_t n = p.lampCount;
        lamps.reserve(std::size_t(n));
        for (std::int32_t i = 0; i < n; ++i) {
            // The first lamp sits on the start and the last on the end, so a derived count is
            // stretched to fill the line. A single lamp stays at the start, avoiding 0 / 0.
            const double f = n == 1 ? 0.0 : double(i) / double(n - 1);
            lamps.push_back({QPointF(p.startX + f * (p.endX - p.startX), p.startY + f * (p.endY - p.startY)), 0, 0});
        }
        break;
    }
    case LampShapeKind::Circle: {
        const std::int32_t n = p.lampCount;
        lamps.reserve(std::size_t(n));
        for (std::int32_t i = 0; i < n; ++i) {
            // Divides by n, not n - 1, because the full turn meets the first lamp again: 4 lamps
            // stand at 0, 90, 180 and 270 degrees.
            const double angle = 2 * std::numbers::pi * double(i) / double(n);
            lamps.push_back(
                {QPointF(p.startX + p.radius * std::cos(angle), p.startY + p.radius * std::sin(angle)), 0, 0});
        }
        break;
    }
    case LampShapeKind::Matrix:
        lamps = matrixLamps(p);
        break;
    case LampShapeKind::Path: {
        if (p.pathPoints.size() < 2 || p.pathPoints.size() > MaxPathPoints)
            throw std::invalid_argument(PathNodesText);
        // Normalisation derives no count for a path. With the lock off, 0 goes in together with
        // the pitch and the number of returned positions is the count.
        const std::uint64_t count = p.lockLampCount ? std::uint64_t(p.lampCount) : 0;
        lamps = lampsOfPositions(placeLampsAlongPolyline(p.pathPoints, false, count, pitchOf(p)));
        break;
    }
    case LampShapeKind::Bezier: {
        if (!p.bezier)
            throw std::invalid_argument(BezierMissingText);
        lamps = lampsOfPositions(p.bezier->lampPositions());
        // A curve may fix up to 2 000 000 lamps; one shape still holds at most 300 000.
        if (lamps.size() > std::size_t(MaxShapeLamps))
            throw std::invalid_argument(LampCountText);
        return lamps;
    }
    default:
        throw std::invalid_argument(UnknownKindText);
    }

    // Valid input can still give centres out of range, such as a circle centred near the
    // coordinate limit, so the computed positions are checked too.
    for (const ShapeLamp& lamp : lamps) {
        requireLayoutNumber(lamp.position.x());
        requireLayoutNumber(lamp.position.y());
    }
    return lamps;
}

} // namespace

LampShapeParameters normalizeLampShapeParameters(LampShapeParameters p)
{
    // Every number is checked whatever the kind, so a line with an invalid circle radius is
    // refused as well.
    for (const double value : {p.startX, p.startY, p.endX, p.endY, p.radius, p.lampRadius, p.spacing, p.rowSpacing})
        requireLayoutNumber(value);
    if (!(p.lampRadius > 0) || p.spacing < 0 || p.rowSpacing < 0 || pitchOf(p) > LayoutLimits::MaxCoordinate ||
        rowPitchOf(p) > LayoutLimits::MaxCoordinate)
        throw std::invalid_argument(SpacingText);

    const auto kind = LampShapeKind(p.kind);
    // With the lock on, the given count is kept and only checked. A matrix is absent here because
    // its count always comes from rows times columns in normalizeMatrix.
    if (p.lockLampCount) {
        if (kind == LampShapeKind::Line || kind == LampShapeKind::Circle || kind == LampShapeKind::Path) {
            if (p.lampCount < 1 || p.lampCount > MaxShapeLamps)
                throw std::invalid_argument(LampCountText);
            if (kind == LampShapeKind::Circle && !(p.radius > 0))
                throw std::invalid_argument(CircleRadiusText);
        }
    } else if (kind == LampShapeKind::Line) {
        p.lampCount = countAlong(std::hypot(p.endX - p.startX, p.endY - p.startY), pitchOf(p));
    } else if (kind == LampShapeKind::Circle) {
        if (!(p.radius > 0))
            throw std::invalid_argument(CircleRadiusText);
        // The largest count whose neighbouring centres, on the circle, lie at least a pitch apart.
        const double half = pitchOf(p) / (2 * p.radius);
        // Radius 10 and pitch 10 give half = 0.5, whose arcsine is pi / 6, so 6 lamps fit. When
        // half exceeds 1 the pitch is wider than the diameter; asin would return NaN, and one lamp
        // is used.
        p.lampCount = half > 1 ? 1 : derivedCount(std::floor(std::numbers::pi / std::asin(half) + 1e-9));
    } else if (kind == LampShapeKind::Matrix && p.matrixFromCorners) {
        p.columns = countAlong(std::abs(p.endX - p.startX), pitchOf(p));
        p.rows = countAlong(std::abs(p.endY - p.startY), rowPitchOf(p));
    }

    // Comes last because the size check needs the rows and columns that may just have been derived
    // from the corners.
    if (kind == LampShapeKind::Matrix)
        normalizeMatrix(p);
    return p;
}

// Shares normalisation and lamp generation with placeShapeLamps, so a preview shows the same
// centres that placing will store.
std::vector<QPointF> generateShapeLampPositions(const LampShapeParameters& parameters)
{
    const std::vector<ShapeLamp> lamps = shapeLamps(normalizeLampShapeParameters(parameters));
    std::vector<QPointF> positions;
    positions.reserve(lamps.size());
    for (const ShapeLamp& lamp : lamps)
        positions.push_back(lamp.position);
    return positions;
}

// Builds the line locally and appends it only after the checks, so a refusal by one of them adds
// no line. Exceptions end here and come back as text.
std::optional<std::string> placeShapeLamps(ProjectDocument& document, const LampShapeParameters& parameters,
                                           int controllerIndex, int portIndex)
{
    try {
        document.assignPersistentLampIds();
        if (controllerIndex < 0 || portIndex < 0)
            throw std::invalid_argument(PortText);
        const std::string layerId = document.layerSettings->activeLampLayerId;
        if (!document.isLampLayerEditable(layerId))
            throw std::invalid_argument(LayoutTexts::ActiveLayerLocked);

        const LampShapeParameters p = normalizeLampShapeParameters(parameters);
        const std::vector<ShapeLamp> lamps = shapeLamps(p);
        // Separate from the limit per shape: the lamps already in the project and the new ones
        // together must stay within the project's capacity.
        if (document.pointCount() + lamps.size() > LayoutLimits::MaxProjectLamps)
            throw std::invalid_argument(LayoutTexts::ShapeLampCapacity);

        // Collected before the line is appended, because remapEffectFramesToLayout needs the lamps
        // as they were in the old layout.
        const std::vector<std::uint64_t> oldLampIds = collectLampIds(document);
        const std::uint64_t base = identityBase(document);
        // New ids run from base + 1 upwards. Comparing against the maximum minus the headroom
        // avoids an addition that could itself wrap round.
        if (base > std::numeric_limits<std::uint64_t>::max() - (LayoutLimits::MaxLampsPerOperation + 1))
            throw std::overflow_error(LayoutTexts::LampIdsExhausted);

        LightGraph line;
        line.id = nextLineId(document);
        line.controllerIndex = controllerIndex;
        line.portIndex = portIndex;
        line.name = ShapeLineName;
        line.layerId = layerId;
        // Keeping the curve on its line lets the drawing tool load it again when one of its lamps
        // is selected.
        line.bezier = p.bezier;
        // Lamps that are not a matrix fill rows of `columns` lamps (one column without a width).
        const std::int32_t width = p.columns >= 2 ? p.columns : 1;
        const bool matrix = LampShapeKind(p.kind) == LampShapeKind::Matrix;
        line.points.reserve(lamps.size());
        for (std::size_t i = 0; i < lamps.size(); ++i) {
            LightPoint point;
            point.id = base + i + 1;
            point.lampId = point.id;
            point.x = lamps[i].position.x();
            point.y = lamps[i].position.y();
            point.radius = p.lampRadius;
            // With 4 columns, lamp 5 of a line or circle gets row 1, column 1.
            point.row = matrix ? lamps[i].row : std::int32_t(i / std::size_t(width));
            point.column = matrix ? lamps[i].column : std::int32_t(i % std::size_t(width));
            point.color = NewLampColor;
            line.points.push_back(std::move(point));
        }
        // The chain is given the points in generated order, so for a matrix the wiring mode and
        // start corner decide the cable's course.
        if (p.autoWire)
            line.edges = chainEdges(line.points);
        document.mutableGraphs().push_back(std::move(line));

        remapEffectFramesToLayout(document, oldLampIds);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace orvane
