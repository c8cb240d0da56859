// Palette video recipe: the project default, validation and frame drawing.
#include "effects/PaletteVideoRecipe.h"

#include "effects/EffectDirection.h"
#include "effects/LampGrid.h"
#include "effects/OutputLamps.h"
#include "model/AnimationCanvasMapping.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace orvane {

namespace {

// Builds, checks and draws a video in which bands of palette colours move into a grid of cells.
// The default recipe takes its grid from the lamp positions and its size and bounds from the
// canvas mapping. It passes through the same validation that renderPaletteVideoFrame repeats
// before drawing. No state is kept between frames: the frame index alone decides how far the bands
// have advanced, so frames can be drawn in any order.
constexpr int MaxSide = 8192;
constexpr qint64 MaxPixels = 16777216;

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Rounds up, so 7 becomes 8, while 0 and negative values become 2.
int evenAtLeastTwo(int value)
{
    if (value % 2 != 0)
        ++value;
    return std::max(value, 2);
}

} // namespace

PaletteVideoRecipe defaultPaletteVideoRecipe(const ProjectDocument& document)
{
    // A project without lamps would also give an empty grid, so it is caught first to get its own
    // message.
    if (outputLampCount(document) == 0)
        throw std::runtime_error("请先在设计区布点，再生成颜色板视频。");
    const AnimationCanvasMapping mapping = computeAnimationCanvasMapping(document);
    const LampGrid grid = buildLampGrid(document);
    if (grid.rows < 1 || grid.columns < 1)
        throw std::runtime_error("无法根据设计灯点建立颜色板移动网格。");

    PaletteVideoRecipe recipe;
    recipe.name = QStringLiteral("颜色板视频");
    recipe.direction = ShiftLeft;
    recipe.palette = {Color{0, 0, 0, 255, 0}, Color{255, 0, 0, 255, 0}, Color{0, 0, 0, 255, 0}};
    recipe.columns = grid.columns;
    recipe.rows = grid.rows;
    recipe.frameCount = 300;
    recipe.step = 1;
    recipe.bandWidth = 1;
    recipe.width = evenAtLeastTwo(mapping.pixelSize.width());
    recipe.height = evenAtLeastTwo(mapping.pixelSize.height());
    recipe.bounds = QRectF(mapping.profile.left, mapping.profile.top, mapping.profile.width, mapping.profile.height);
    recipe.fps = 25;
    recipe.keepParameters = true;
    // Lamp positions or a mapping that exceed the limits make this throw std::invalid_argument, so
    // a recipe that cannot be drawn is not returned.
    validatePaletteVideoRecipe(recipe);
    return recipe;
}

void validatePaletteVideoRecipe(const PaletteVideoRecipe& r)
{
    // The lower limits matter to the renderer, which divides by the band width and takes a
    // remainder by the palette size.
    bool motion = within(r.direction, 0, 4) && within(r.columns, 1, MaxSide) && within(r.rows, 1, MaxSide) &&
                  within(r.frameCount, 1, 100000) && within(r.step, 1, MaxSide) && within(r.bandWidth, 1, MaxSide) &&
                  !r.palette.empty() && r.palette.size() <= 4096;
    // The flag in the loop condition skips the palette after an earlier failure and stops at the
    // first colour that is not opaque or has white.
    for (std::size_t i = 0; motion && i < r.palette.size(); ++i)
        motion = r.palette[i].a == 255 && r.palette[i].w == 0;
    if (!motion)
        throw std::invalid_argument("Invalid RGB palette video parameters.");

    const bool size = within(r.width, 2, MaxSide) && within(r.height, 2, MaxSide) && r.width % 2 == 0 &&
                      r.height % 2 == 0 && qint64(r.width) * r.height <= MaxPixels;
    const bool bounds = std::isfinite(r.bounds.x()) && std::isfinite(r.bounds.y()) && std::isfinite(r.bounds.width()) &&
                        std::isfinite(r.bounds.height()) && r.bounds.width() > 0 && r.bounds.height() > 0;
    // Blank names are refused after trimming, but the length is measured with the surrounding
    // spaces.
    const bool name = !r.name.trimmed().isEmpty() && r.name.size() <= 120;
    if (!size || !bounds || !name || !within(r.fps, 1, 120))
        throw std::invalid_argument("Invalid palette video dimensions, bounds, name or FPS.");
}

QImage renderPaletteVideoFrame(const PaletteVideoRecipe& recipe, std::uint64_t frameIndex, QSize size)
{
    validatePaletteVideoRecipe(recipe);
    // One side of zero or less is enough to select the recipe's full size. A requested size may be
    // odd, unlike the recipe's own.
    if (size.width() <= 0 || size.height() <= 0)
        size = QSize(recipe.width, recipe.height);
    if (size.width() > MaxSide || size.height() > MaxSide || qint64(size.width()) * size.height() > MaxPixels)
        throw std::invalid_argument("Invalid palette preview size.");
    if (frameIndex >= std::uint64_t(recipe.frameCount))
        throw std::out_of_range("Palette video frame or cell is out of range.");
    QImage image(size, QImage::Format_RGB888);
    // QImage reports a failed allocation as a null image, so this has to be tested before any row
    // is written.
    if (image.isNull())
        throw std::runtime_error("Cannot allocate palette video frame.");

    const int w = size.width();
    const int h = size.height();
    // The index is raised by one so that frame 0 already shows the first step.
    const long long advanced = (long long)(frameIndex + 1) * recipe.step;
    const auto paletteSize = (long long)recipe.palette.size();
    auto cellColor = [&](long long row, long long column) {
        const long long d = effectEntryDistance(recipe.direction, recipe.rows, recipe.columns, row, column);
        if (d >= advanced)
            return Color{0, 0, 0, 255, 0};
        // The leading edge shows colour 0 and later colours follow behind it. With band width 2,
        // three colours and 5 steps advanced, distances 3 and 4 give index 0, distances 1 and 2
        // give 1, distance 0 gives 2, and distance 5 is still black.
        return recipe.palette[std::size_t(((advanced - 1 - d) / recipe.bandWidth) % paletteSize)];
    };
    auto put = [](uchar* p, const Color& c) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    };

    // The two fills rely on the colour depending on the row alone for up and down shifts, and not
    // on the row for the other directions.
    const bool rowsDiffer = recipe.direction == ShiftUp || recipe.direction == ShiftDown;
    if (!rowsDiffer) {
        // Every row is the same: draw the first one and copy it.
        uchar* first = image.scanLine(0);
        // Integer scaling spreads the columns over the width and stays below the column count: for
        // 4 columns on 10 pixels, x 0 to 2 fall in column 0, 3 and 4 in 1, 5 to 7 in 2, 8 and 9 in
        // 3.
        for (int x = 0; x < w; ++x)
            put(first + 3 * x, cellColor(0, (long long)x * recipe.columns / w));
        // Each row is addressed through scanLine because QImage may pad its rows; only the pixel
        // bytes are copied.
        for (int y = 1; y < h; ++y)
            std::memcpy(image.scanLine(y), first, std::size_t(w) * 3);
    } else {
        for (int y = 0; y < h; ++y) {
            const Color c = cellColor((long long)y * recipe.rows / h, 0);
            uchar* line = image.scanLine(y);
            // This pixel is the seed of the copies below: a row of 5 pixels grows from 3 bytes to
            // 6 and 12, and the last copy is cut to the 3 bytes still missing from 15.
            put(line, c);
            // Doubling copies fill the row from its first pixel.
            for (std::size_t filled = 3, total = std::size_t(w) * 3; filled < total; filled *= 2)
                std::memcpy(line + filled, line, std::min(filled, total - filled));
        }
    }
    return image;
}

} // namespace orvane
