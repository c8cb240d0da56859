// Building the lamp-to-pixel map and sampling raster images through it.
#include "effects/LampSamplingMap.h"

#include "effects/OutputLamps.h"
#include "model/ProjectDocument.h"
#include "model/ProjectDocumentValidation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// Works out which raster pixel each output lamp reads and turns images into frames through that
// list. buildLampSamplingMap wraps build, which checks the raster size and lamp count and then
// uses either the stored template positions or a design rectangle stretched over the raster. A
// failure at any depth leaves through fail as a BuildFailure, which the wrapper turns into the
// error text. samplePixels follows project lamp order, and sampleFrame writes its colours in the
// same order.
constexpr int MaxRasterSide = 8192;
constexpr qint64 MaxRasterPixels = 16777216;
constexpr std::uint64_t MaxLamps = 2000000;
constexpr double TemplateAspectTolerance = 0.500001;
constexpr double TemplatePositionTolerance = 1e-6;

// Holds a bare pointer, so the text must outlive the throw; the messages passed to fail are string
// literals.
struct BuildFailure {
    const char* message;
};

[[noreturn]] void fail(const char* message)
{
    throw BuildFailure{message};
}

// The upper limit is applied while the value is still a double, so infinity or a huge number
// cannot overflow the int. With size 100, 250.7 gives 99.
int clampedPixel(double value, int size)
{
    // NaN and negative values take the first pixel.
    if (!(value >= 0))
        return 0;
    return int(std::floor(std::min(value, double(size - 1))));
}

// Moves a coordinate to the middle of its grid step: origin 0 and step 10 take 27 to (2 + 0.5) *
// 10 = 25.
double gridCentre(double value, double origin, double step)
{
    return origin + (std::floor((value - origin) / step) + 0.5) * step;
}

// The translation puts the rectangle's top left corner on pixel (0, 0). A raster 200 wide over a
// width of 50 from left 10 has scale 4 and offset -40, so x = 10 maps to 0 and x = 60 to 200.
void setRectangle(LampSamplingMap& map, double left, double top, double width, double height)
{
    const double sx = map.rasterSize.width() / width;
    const double sy = map.rasterSize.height() / height;
    map.designRect = QRectF(left, top, width, height);
    map.designToPixel = QTransform(sx, 0, 0, sy, -left * sx, -top * sy);
}

bool validLamp(const LightPoint& lamp)
{
    return std::isfinite(lamp.x) && std::isfinite(lamp.y) && std::isfinite(lamp.radius) && lamp.radius > 0;
}

// The template path walks the lamps once: the lamp checks that come first in order of failure are
// made on the same pass as the comparison with the mapping, and decide the message when both fail.
void fillTemplatePixels(LampSamplingMap& map, const ProjectDocument& document, const SamplingProfile& profile,
                        std::uint64_t lampCount)
{
    const char* refusal = nullptr;
    const TemplateMapping& mapping = *profile.templateMapping;
    const int w = map.rasterSize.width();
    const int h = map.rasterSize.height();
    // The first failing check sets the message. The count has to match before any entry is read,
    // because the walk below advances through the positions without a bounds test.
    if (!isValidSamplingProfile(profile))
        refusal = "底图映射配置无效，请重新导出底图。";
    else if (mapping.positions.size() != lampCount)
        refusal = "灯点数量已改变，请重新导出底图或加载匹配的映射配置。";
    else if (std::abs(h - double(w) * mapping.pixelHeight / mapping.pixelWidth) > TemplateAspectTolerance)
        refusal = "视频比例与底图不一致，请按底图比例导出视频。";
    else
        setRectangle(map, profile.left, profile.top, profile.width, profile.height);

    // Version 1 stores whole pixel indices and samples their centres.
    const double offset = mapping.version == 1 ? 0.5 : 0.0;
    const TemplateMapping::Position* entry = mapping.positions.data();
    forEachOutputLamp(document, [&](const LightPoint& lamp) {
        if (!validLamp(lamp))
            fail("灯点坐标或半径无效。");
        // Goes on to the next lamp instead of stopping, because a later lamp with invalid values
        // must still replace this message with its own.
        if (refusal)
            return true;
        // Written as negated comparisons so that a NaN position counts as a mismatch.
        if (entry->lampId != lamp.lampId || !(std::abs(entry->designX - lamp.x) <= TemplatePositionTolerance) ||
            !(std::abs(entry->designY - lamp.y) <= TemplatePositionTolerance)) {
            refusal = "布灯位置或灯序已改变，请重新导出底图或加载匹配的映射配置。";
            return true;
        }
        // Scales from template pixels to raster pixels: index 3 of version 1 in a template 10 wide
        // lands on 3.5 * 20 / 10 = 7 in a raster 20 wide. The clamp catches a position on the far
        // edge, which would otherwise give index 20.
        const double px = std::floor((entry->pixelX + offset) * w / mapping.pixelWidth);
        const double py = std::floor((entry->pixelY + offset) * h / mapping.pixelHeight);
        map.samplePixels.emplace_back(std::clamp(int(px), 0, w - 1), std::clamp(int(py), 0, h - 1));
        ++entry;
        return true;
    });
    if (refusal)
        fail(refusal);
}

void fillDesignPixels(LampSamplingMap& map, const ProjectDocument& document, const SamplingProfile& profile,
                      LampSamplingMode mode)
{
    const int w = map.rasterSize.width();
    const int h = map.rasterSize.height();
    if (mode == LampSamplingMode::RowColumn) {
        forEachOutputLamp(document, [&](const LightPoint& lamp) {
            // Checked before the subtraction, so the indices stay inside the raster: at height 10,
            // row 1 becomes y 9 and row 10 becomes y 0.
            if (lamp.row < 1 || lamp.row > h || lamp.column < 1 || lamp.column > w)
                fail("行列模式要求从 1 编号且位于采样尺寸内；其他布灯请用设计坐标。");
            // Row 1 is the bottom row of the raster.
            map.samplePixels.emplace_back(lamp.column - 1, h - lamp.row);
            return true;
        });
        return;
    }

    const bool enabled = profile.enabled;
    const bool snap = enabled && profile.gridCenter;
    // setRectangle makes a transform of scale and translation only, so these four numbers describe
    // it in full.
    const double sx = map.designToPixel.m11();
    const double sy = map.designToPixel.m22();
    const double dx = map.designToPixel.dx();
    const double dy = map.designToPixel.dy();
    forEachOutputLamp(document, [&](const LightPoint& lamp) {
        double x = lamp.x;
        double y = lamp.y;
        if (snap) {
            x = gridCentre(x, profile.gridOriginX, profile.gridStep);
            y = gridCentre(y, profile.gridOriginY, profile.gridStep);
        }
        const double px = x * sx + dx;
        const double py = y * sy + dy;
        // An enabled profile may cover only part of the design, and lamps outside it, or at NaN,
        // are marked as not sampled. Otherwise the rectangle encloses all lamps, and the clamp
        // only has to absorb rounding at the edges.
        if (enabled && !(px >= 0 && py >= 0 && px < w && py < h))
            map.samplePixels.emplace_back(-1, -1);
        else
            map.samplePixels.emplace_back(clampedPixel(px, w), clampedPixel(py, h));
        return true;
    });
}

LampSamplingMap build(const ProjectDocument& document, QSize rasterSize, LampSamplingMode mode)
{
    const int w = rasterSize.width();
    const int h = rasterSize.height();
    // The pixel limit is tighter than the two sides together: 4096 x 4096 just passes, 8192 x 8192
    // does not.
    if (w < 1 || h < 1 || w > MaxRasterSide || h > MaxRasterSide || qint64(w) * h > MaxRasterPixels)
        fail("采样尺寸须为1至8192，总像素不超过16,777,216。");
    const std::uint64_t lampCount = outputLampCount(document);
    if (lampCount < 1 || lampCount > MaxLamps)
        fail("请先导入具有端口灯点的DXF或工程；背景网格不是输出灯点。");

    LampSamplingMap map;
    map.rasterSize = rasterSize;
    map.samplePixels.reserve(lampCount);
    const SamplingProfile& profile = document.samplingProfile;
    // Row and column mode ignores the template even when the profile has one.
    if (profile.enabled && mode == LampSamplingMode::DesignCoordinates && profile.templateMapping) {
        fillTemplatePixels(map, document, profile, lampCount);
        map.frameCache = document.frameReadCache;
        return map;
    }

    // This pass and the rectangle checks after it run for row and column mode too, so a lamp with
    // an invalid radius is refused there as well.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    forEachOutputLamp(document, [&](const LightPoint& lamp) {
        if (!validLamp(lamp))
            fail("灯点坐标或半径无效。");
        minX = std::min(minX, lamp.x - lamp.radius);
        minY = std::min(minY, lamp.y - lamp.radius);
        maxX = std::max(maxX, lamp.x + lamp.radius);
        maxY = std::max(maxY, lamp.y + lamp.radius);
        return true;
    });

    // The radii give the bounds an extent even for a single lamp or a straight line of lamps: one
    // lamp of radius 5 makes a 10 x 10 rectangle.
    double left = minX, top = minY, width = maxX - minX, height = maxY - minY;
    if (profile.enabled) {
        if (!isValidSamplingProfile(profile))
            fail("采样映射参数无效。");
        left = profile.left;
        top = profile.top;
        width = profile.width;
        height = profile.height;
    }
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0))
        fail("灯点边界无效。");
    setRectangle(map, left, top, width, height);
    const QTransform& t = map.designToPixel;
    // A scale that overflows is as unusable as one that vanishes.
    if (!(std::abs(t.m11() * t.m22()) > 1e-12) || !std::isfinite(t.m11()) || !std::isfinite(t.m22()) ||
        !std::isfinite(t.dx()) || !std::isfinite(t.dy()))
        fail("设计坐标到视频像素的变换不可逆。");
    fillDesignPixels(map, document, profile, mode);
    map.frameCache = document.frameReadCache;
    return map;
}

} // namespace

LampSamplingMap buildLampSamplingMap(const ProjectDocument& document, QSize rasterSize, LampSamplingMode mode,
                                     QString* error)
{
    if (error)
        error->clear();
    try {
        return build(document, rasterSize, mode);
    } catch (const BuildFailure& failure) {
        if (error)
            *error = QString::fromUtf8(failure.message);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("内存不足。");
    }
    // A successful map has at least one entry, because build refuses a project without lamps.
    // Empty samplePixels therefore tell of a failure even when the caller passes no error string.
    return LampSamplingMap{};
}

AnimationFrame LampSamplingMap::sampleFrame(const QImage& image, int durationMs) const
{
    // The pointer arithmetic below depends on these checks: the pixel indices were made for
    // rasterSize, and the format fixes four bytes per pixel.
    if (samplePixels.empty() || image.size() != rasterSize || image.format() != QImage::Format_RGBA8888 ||
        durationMs < 1 || durationMs > 60000)
        throw std::invalid_argument("Raster sample image, format or duration is invalid.");

    auto colors = std::make_shared<std::vector<Color>>();
    colors->reserve(samplePixels.size());
    const uchar* const bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (const QPoint& pixel : samplePixels) {
        // A lamp that is not sampled still gets an entry, opaque black, so that later colours stay
        // with their lamps.
        if (pixel.x() < 0 || pixel.y() < 0) {
            colors->push_back(Color{0, 0, 0, 255, 0});
            continue;
        }
        const uchar* p = bits + pixel.y() * stride + qsizetype(pixel.x()) * 4;
        const unsigned a = p[3];
        // Adding 127 rounds to the nearest value: 200 at alpha 127 is 25400, which gives 100 where
        // plain division would give 99.
        colors->push_back(Color{std::uint8_t((p[0] * a + 127) / 255), std::uint8_t((p[1] * a + 127) / 255),
                                std::uint8_t((p[2] * a + 127) / 255), 255, 0});
    }
    AnimationFrame frame;
    frame.id = 0;
    frame.durationMs = std::uint32_t(durationMs);
    frame.colors = FrameColorRef(std::move(colors));
    return frame;
}

} // namespace orvane
