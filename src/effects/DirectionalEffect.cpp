// Directional effect generator.
#include "effects/DirectionalEffect.h"

#include "effects/FrameCapacity.h"
#include "effects/LampGrid.h"
#include "effects/OutputLamps.h"
#include "jobs/FrameJobFailure.h"
#include "jobs/GenerationControl.h"
#include "storage/FrameFileStore.h"

#include <memory>
#include <stdexcept>

namespace orvane {

namespace {

// Builds animation frames in which palette colours shift across the lamp grid or fill the whole
// area. A request is checked first; then each frame is computed on its own from the request and
// its earlier passes, with no colours carried over from the frame before. A cell asks the newest
// pass whether its colours have arrived, and if not, asks the pass before about a cell nearer the
// entry edge. Refusals, exceptions and cancellation all end in a result without frames. The
// single-cell functions share this walk but skip the request checks.
constexpr int MaxGridSide = 8192;
constexpr long long MaxGridCells = 8388608;
constexpr std::size_t MaxPalette = 4096;
const Color Black{0, 0, 0, 255, 0};

bool drivesLayer(int channelMode, bool whiteLayer)
{
    return channelMode == 0 || channelMode == (whiteLayer ? 2 : 1);
}

// The palette colour that answers for the cell, walking the passes newest first, or null.
const Color* answeringColour(const DirectionalEffectRequest& request, long long frameNumber, long long row,
                             long long column, bool whiteLayer)
{
    const long long rows = request.rows;
    const long long columns = request.columns;
    // Returns true when the pass answered; otherwise moves the cell upstream.
    auto visit = [&](int direction, const std::vector<Color>& palette, long long n, const Color*& answer) {
        // After n frames a pass has filled the n cells next to its entry edge. The colour at
        // distance d entered d frames ago, hence the index n - 1 - d, wrapped round the palette: n
        // = 5, d = 1 and three colours give 3 % 3 = 0.
        const long long d = effectEntryDistance(direction, rows, columns, row, column);
        if (d < n) {
            answer = palette.empty() ? &Black : &palette[std::size_t((n - 1 - d) % (long long)palette.size())];
            return true;
        }
        // What the cell shows now was n cells nearer the entry edge when this pass began. For
        // ShiftLeft on 10 columns, column 2 has distance 7, so after 4 frames the pass before is
        // asked about column 6. Because d >= n here, the cell stays inside the grid.
        switch (direction) {
        case ShiftLeft:
            column += n;
            break;
        case ShiftRight:
            column -= n;
            break;
        case ShiftUp:
            row += n;
            break;
        case ShiftDown:
            row -= n;
            break;
        default:
            break;
        }
        return false;
    };
    const Color* answer = nullptr;
    // The current pass counts only the frames up to frameNumber, the finished ones below their
    // full frameCount. A pass that does not drive the layer is skipped without moving the cell.
    if (drivesLayer(request.channelMode, whiteLayer) && visit(request.direction, request.palette, frameNumber, answer))
        return answer;
    for (auto pass = request.passes.rbegin(); pass != request.passes.rend(); ++pass) {
        if (drivesLayer(pass->channelMode, whiteLayer) &&
            visit(pass->direction, pass->palette, pass->frameCount, answer))
            return answer;
    }
    return nullptr;
}

// Carries a UTF-8 literal from checkRequest to generate, which makes it the result's message. It
// is not a std::exception, so it has to be caught there for its text to survive.
struct Refusal {
    const char* message;
};

bool validDirection(int direction)
{
    return direction >= 0 && direction <= 4;
}

// Checks in the order the user should hear about them; returns the cells of the lamps.
std::vector<LampGridCell> checkRequest(const ProjectDocument& document, const DirectionalEffectRequest& r)
{
    if (outputLampCount(document) == 0)
        throw Refusal{"工程没有灯点。"};
    if (!validDirection(r.direction) || r.channelMode < 0 || r.channelMode > 2)
        throw Refusal{"效果动作或颜色通道无效。"};
    // The whole area needs no lamp positions: the grid checks are skipped and the returned cell
    // list is empty.
    const bool whole = r.direction == WholeColor;
    LampGrid grid;
    if (!whole) {
        grid = buildLampGrid(document);
        if (grid.isEmpty())
            throw Refusal{"灯点坐标无法建立效果网格，或网格超出可用范围。"};
        if (r.rows < grid.rows || r.columns < grid.columns || r.rows > MaxGridSide || r.columns > MaxGridSide ||
            (long long)r.rows * r.columns > MaxGridCells)
            throw Refusal{"效果网格不能小于灯点空间范围，单轴不得超过8192，总格数不得超过8,388,608。"};
    }
    if (r.palette.empty() || r.palette.size() > MaxPalette)
        throw Refusal{"色板需要1至4096种颜色。"};
    for (const Color& c : r.palette) {
        if (c.a != 255)
            throw Refusal{"效果色板的透明度必须为不透明；白光 W 使用独立通道。"};
    }
    if (r.frameDurationMs < 1 || r.frameDurationMs > 60000)
        throw Refusal{"帧时长超出允许范围。"};
    const std::uint64_t capacity = remainingFrameCapacity(document, r.effectIndex);
    if (r.frameCount < 1 || std::uint64_t(r.frameCount) > capacity)
        throw Refusal{"请求的帧数超出当前花样或工程容量。"};
    std::uint64_t earlier = 0;
    for (const DirectionalEffectPass& pass : r.passes) {
        // The walk carries one cell position through all passes, so they must share the grid and
        // the channel mode. Refusing counts below 1 also keeps the unsigned sum below from
        // wrapping.
        if (pass.frameCount <= 0 || pass.palette.empty() || pass.palette.size() > MaxPalette || pass.rows != r.rows ||
            pass.columns != r.columns || pass.channelMode != r.channelMode || pass.channelMode >= 3 ||
            !validDirection(pass.direction))
            throw Refusal{"此前生成动作与当前效果网格不一致。"};
        earlier += std::uint64_t(pass.frameCount);
        if (earlier > capacity)
            throw Refusal{"此前生成帧数超出当前花样容量。"};
    }
    // The loop has kept earlier within capacity, so the subtraction cannot wrap. With a capacity
    // of 100 and 90 frames generated, a request for 11 is refused.
    if (capacity - earlier < std::uint64_t(r.frameCount))
        throw Refusal{"当前窗口累计生成帧数超出花样容量。"};
    if (whole)
        return {};
    std::vector<LampGridCell> cells = lampGridCells(document, grid);
    for (const LampGridCell& cell : cells) {
        if (cell.row >= r.rows || cell.column >= r.columns)
            throw Refusal{"灯点行列映射不在效果网格内。"};
    }
    return cells;
}

DirectionalEffectResult generate(const ProjectDocument& document, const DirectionalEffectRequest& request,
                                 GenerationControl* control)
{
    DirectionalEffectResult result;
    std::vector<LampGridCell> cells;
    try {
        cells = checkRequest(document, request);
    } catch (const Refusal& refusal) {
        result.message = QString::fromUtf8(refusal.message);
        return result;
    }

    const std::size_t lampCount = outputLampCount(document);
    const int frameCount = request.frameCount;
    result.frames.reserve(std::size_t(frameCount));
    if (control)
        control->total.store(frameCount);
    std::shared_ptr<FrameFileStore> store;
    if (frameCount >= 2)
        store = FrameFileStore::create(document.frameReadCache, FrameBlockSettings{});
    // Every pass shares the request's channel mode, so one walk answers both layers.
    const bool rgbLayer = request.channelMode != 2;
    const bool whiteLayer = request.channelMode != 1;
    for (int i = 0; i < frameCount; ++i) {
        // Looked at before each frame. The frames so far are dropped and the message stays empty,
        // so only the canceled flag tells this from success.
        if (control && control->canceled.load())
            return DirectionalEffectResult{{}, QString(), true};
        auto colors = std::make_shared<std::vector<Color>>();
        colors->reserve(lampCount);
        if (request.direction == WholeColor) {
            colors->assign(lampCount, wholeAreaColor(request, i));
        } else {
            for (const LampGridCell& cell : cells) {
                // Modes 0 and 1 ask about the RGB layer, mode 2 about the white one; a layer the
                // mode does not drive would find no pass.
                const Color* c = answeringColour(request, i + 1, cell.row, cell.column, !rgbLayer);
                if (!c) {
                    colors->push_back(Black);
                    continue;
                }
                colors->push_back(Color{rgbLayer ? c->r : std::uint8_t(0), rgbLayer ? c->g : std::uint8_t(0),
                                        rgbLayer ? c->b : std::uint8_t(0), 255, whiteLayer ? c->w : std::uint8_t(0)});
            }
        }
        AnimationFrame frame;
        frame.durationMs = std::uint32_t(request.frameDurationMs);
        frame.colors = FrameColorRef(std::move(colors));
        result.frames.push_back(store ? store->appendFrame(std::move(frame)) : std::move(frame));
        if (control)
            control->completed.store(i + 1);
    }
    if (store)
        store->finishWriting();
    return result;
}

} // namespace

DirectionalEffectResult generateDirectionalEffect(const ProjectDocument& document,
                                                  const DirectionalEffectRequest& request, GenerationControl* control)
{
    try {
        return generate(document, request, control);
    } catch (const std::exception& error) {
        return DirectionalEffectResult{{}, QString::fromUtf8(error.what()), false};
    } catch (...) {
        return DirectionalEffectResult{{}, unknownFrameJobErrorText(), false};
    }
}

Color directionalCellColor(const DirectionalEffectRequest& request, int frameNumber, int row, int column,
                           bool whiteLayer)
{
    const Color* c = answeringColour(request, frameNumber, row, column, whiteLayer);
    return c ? *c : Black;
}

Color wholeAreaColor(const DirectionalEffectRequest& request, int frameIndex)
{
    // Cell (0, 0) stands for the area because WholeColor has distance 0 everywhere. The layers are
    // walked separately, and one that the mode does not drive comes back black, so mode 1 gives
    // white 0.
    const Color rgb = directionalCellColor(request, frameIndex + 1, 0, 0, false);
    const Color white = directionalCellColor(request, frameIndex + 1, 0, 0, true);
    return Color{rgb.r, rgb.g, rgb.b, 255, white.w};
}

std::vector<Color> copyFrameColors(const FrameColorRef& colors)
{
    const ColorRead read = colors.colors();
    return read ? *read : std::vector<Color>{};
}

} // namespace orvane
