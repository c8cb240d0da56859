// Checked edits of a project document: lamp identities, grids, effects and frames.
#include "model/ProjectDocument.h"
#include "model/LineLampIdRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

// Changes a project document in place and turns down requests that would break its limits.
// Operations that can be refused return an error text, or nothing on success, and test their
// conditions before the first write, so a refusal leaves the document as it was; lamp numbering
// throws instead. Captured and duplicated frames are built first and then handed to insertFrames,
// which checks duration, colour count, capacity and ids. New effect and frame ids follow the
// largest id in use, found by scanning the document.
constexpr std::uint64_t MaxId = std::numeric_limits<std::uint64_t>::max();

std::uint64_t linePointCount(const ProjectDocument& document)
{
    std::uint64_t count = 0;
    for (const LightGraph& graph : *document.graphs)
        count += graph.points.size();
    return count;
}

// Colour samples of all frames; nothing when the sum overflows.
std::optional<std::uint64_t> colorSamples(const ProjectDocument& document)
{
    std::uint64_t total = 0;
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            const std::uint64_t count = frame.colors.colorCount();
            if (count > MaxId - total)
                return std::nullopt;
            total += count;
        }
    }
    return total;
}

// Looks through the frames of all effects, because frame ids are unique across the project and not
// per effect. Without frames it gives 0, so numbering starts at 1.
std::uint64_t largestFrameId(const ProjectDocument& document)
{
    std::uint64_t largest = 0;
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames)
            largest = std::max(largest, frame.id);
    }
    return largest;
}

std::uint64_t largestEffectId(const ProjectDocument& document)
{
    std::uint64_t largest = 0;
    for (const EffectRecord& effect : document.effects)
        largest = std::max(largest, effect.id);
    return largest;
}

bool validDuration(std::uint32_t durationMs)
{
    return durationMs >= ProjectDocument::MinFrameDurationMs && durationMs <= ProjectDocument::MaxFrameDurationMs;
}

// True when ids first .. first + count - 1 all exist without passing the largest id.
bool idRangeFits(std::uint64_t largestInUse, std::uint64_t count)
{
    // The next id would wrap round to 0, which validation reports as a bad id.
    if (largestInUse == MaxId)
        return false;
    const std::uint64_t first = largestInUse + 1;
    // Zero is settled first because count - 1 would wrap. With the largest id in use two below
    // MaxId, first is MaxId - 1 and the difference is 1, so a count of 2 fits and 3 does not.
    return count == 0 || count - 1 <= MaxId - first;
}

} // namespace

// Numbers the lamps without an id in line and point order, continuing after the largest id
// present; existing ids stay. With a largest id of 7 and two lamps at 0, those become 8 and 9.
void ProjectDocument::assignPersistentLampIds()
{
    // The remembered ranges usually settle it without reading a lamp: no line lacks an id.
    const std::vector<LineLampIdRange> ranges = lineLampIdRanges(*this);
    if (std::none_of(ranges.begin(), ranges.end(), [](const LineLampIdRange& range) { return range.lowest == 0; }))
        return;
    std::uint64_t missing = 0;
    std::uint64_t largest = 0;
    for (const LightGraph& graph : *graphs) {
        for (const LightPoint& point : graph.points) {
            if (point.lampId == 0)
                ++missing;
            else
                largest = std::max(largest, point.lampId);
        }
    }
    if (missing == 0)
        return;
    // Tested before the first write, so the throw cannot leave the lamps partly numbered. It also
    // keeps ++next from wrapping to 0.
    if (largest > MaxId - missing)
        throw std::overflow_error("Persistent lamp identity range exhausted.");
    std::uint64_t next = largest;
    // Only the lines that lack ids are written, so the others stay shared with earlier copies.
    for (std::size_t line = 0; line < graphs->size(); ++line) {
        const std::vector<LightPoint>& points = (*graphs)[line].points;
        if (std::none_of(points.begin(), points.end(), [](const LightPoint& point) { return point.lampId == 0; }))
            continue;
        for (LightPoint& point : mutableGraph(line).points) {
            if (point.lampId == 0)
                point.lampId = ++next;
        }
    }
}

// Starts over with a background grid: lines, controllers and effects are emptied, while layers,
// animation data and the sampling profile are left alone. Point ids run from 1 row by row, so with
// 3 columns the point at row 1, column 0 gets id 4.
std::optional<std::string> ProjectDocument::replaceWithGrid(std::int32_t rows, std::int32_t columns, double spacing,
                                                            double radius)
{
    if (rows < 1 || columns < 1)
        return "Rows and columns must be greater than zero.";
    if (!std::isfinite(spacing) || !std::isfinite(radius) || spacing <= 0 || radius <= 0)
        return "Spacing and radius must be finite and greater than zero.";
    const auto rowCount = static_cast<std::uint64_t>(rows);
    const auto columnCount = static_cast<std::uint64_t>(columns);
    // Divides instead of multiplying, so no large product is formed. For 3 rows, 2,000,000 / 3
    // gives 666,666, and 666,667 columns are refused.
    if (MaxGridPoints / rowCount < columnCount)
        return "Requested grid exceeds the 2,000,000 point safety limit.";

    auto points = std::make_shared<std::vector<LightPoint>>();
    points->reserve(rowCount * columnCount);
    PointId nextId = 0;
    for (std::int32_t row = 0; row < rows; ++row) {
        for (std::int32_t column = 0; column < columns; ++column) {
            LightPoint point;
            point.id = ++nextId;
            point.x = spacing * column;
            point.y = spacing * row;
            point.radius = radius;
            point.row = row;
            point.column = column;
            point.color = Color{70, 205, 255, 255, 0};
            points->push_back(std::move(point));
        }
    }
    // The new lists are complete before the document is touched. Replacing the pointers, rather
    // than emptying the lists, leaves the old contents intact for other holders.
    auto noGraphs = std::make_shared<LightGraphList>();
    auto noControllers = std::make_shared<std::vector<ControllerRecord>>();

    backgroundPoints = std::move(points);
    graphs = std::move(noGraphs);
    controllers = std::move(noControllers);
    effects.clear();
    // A single column spans no distance, so one spacing is used instead: validation refuses a
    // width of 0. Five columns at spacing 10 give 40, one column gives 10.
    canvas.width = std::max((columns - 1) * spacing, spacing);
    canvas.height = std::max((rows - 1) * spacing, spacing);
    canvas.pointDiameter = 2 * radius;
    canvas.spacing = spacing;
    canvas.gridSpacing = 20;
    canvas.showGrid = true;
    canvas.snapToGrid = false;
    canvas.orthogonal = false;
    return std::nullopt;
}

std::optional<std::string> ProjectDocument::addEffect(std::string name)
{
    if (effects.size() >= MaxEffects)
        return "Project has reached the 128-effect safety limit.";
    // The default name follows the number of effects while the id follows the largest id, so they
    // can differ: with ids 2 and 3 left, the new effect is called Effect 3 and gets id 4.
    if (name.empty())
        name = "Effect " + std::to_string(effects.size() + 1);
    const std::uint64_t largest = largestEffectId(*this);
    if (!effects.empty() && largest == MaxId)
        return "No effect id is available.";
    EffectRecord effect;
    effect.id = effects.empty() ? 1 : largest + 1;
    effect.name = std::move(name);
    effects.push_back(std::move(effect));
    return std::nullopt;
}

std::optional<std::string> ProjectDocument::removeEffect(std::uint64_t effectIndex)
{
    if (effectIndex >= effects.size())
        return "Effect index is out of range.";
    effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(effectIndex));
    return std::nullopt;
}

std::optional<std::string> ProjectDocument::addGeneratedEffect(std::string name, std::vector<AnimationFrame> frames)
{
    if (effects.size() >= MaxEffects || frames.empty() || frames.size() > MaxFramesPerEffect)
        return "Generated effect is empty or exceeds effect/frame capacity.";
    const std::uint64_t points = linePointCount(*this);
    const std::optional<std::uint64_t> samples = colorSamples(*this);
    // The order of the tests matters: points must be non-zero before the division, and the samples
    // within the limit before the subtraction, which would otherwise wrap. With 100 samples left
    // and 30 points, 100 / 30 leaves room for 3 frames.
    if (points == 0 || !samples || *samples > MaxColorSamples || (MaxColorSamples - *samples) / points < frames.size())
        return "Generated effect exceeds timeline capacity or has no graph points.";
    for (const AnimationFrame& frame : frames) {
        if (frame.colors.colorCount() != points || !validDuration(frame.durationMs))
            return "Generated frame has invalid colors or duration.";
    }
    const std::uint64_t largestFrame = largestFrameId(*this);
    const std::uint64_t largestEffect = largestEffectId(*this);
    if (!idRangeFits(largestFrame, frames.size()) || !idRangeFits(largestEffect, 1))
        return "Generated effect cannot be assigned unique identifiers.";

    std::uint64_t nextFrameId = largestFrame;
    for (AnimationFrame& frame : frames)
        frame.id = ++nextFrameId;
    EffectRecord effect;
    effect.id = largestEffect + 1;
    effect.name = name.empty() ? std::string("Generated effect") : std::move(name);
    effect.frames = std::move(frames);
    effects.push_back(std::move(effect));
    return std::nullopt;
}

std::optional<std::string> ProjectDocument::captureFrame(std::uint64_t effectIndex, std::int32_t durationMs)
{
    if (effectIndex >= effects.size())
        return "Effect index is out of range.";
    const std::uint64_t points = linePointCount(*this);
    if (points == 0)
        return "Cannot capture a frame because the project has no graph points.";
    auto colors = std::make_shared<std::vector<Color>>();
    colors->reserve(points);
    for (const LightGraph& graph : *graphs) {
        for (const LightPoint& point : graph.points)
            colors->push_back(point.color);
    }
    AnimationFrame frame;
    // A negative duration turns into a very large unsigned number, which insertFrames tests
    // against the upper bound.
    frame.durationMs = static_cast<std::uint32_t>(durationMs);
    frame.colors = FrameColorRef(std::move(colors));
    return insertFrames(effectIndex, effects[effectIndex].frames.size(), {std::move(frame)});
}

std::optional<std::string> ProjectDocument::insertFrames(std::uint64_t effectIndex, std::uint64_t position,
                                                         const std::vector<AnimationFrame>& frames)
{
    if (effectIndex >= effects.size())
        return "Effect index is out of range.";
    std::vector<AnimationFrame>& target = effects[effectIndex].frames;
    if (position > target.size())
        return "Frame insertion index is out of range.";
    if (frames.empty())
        return "No frames are available to insert.";
    // The minimum keeps the subtraction from wrapping when the effect is already over the limit;
    // the room left is then 0 and the insertion is refused. At 99,998 frames, two more fit.
    if (frames.size() > MaxFramesPerEffect - std::min<std::uint64_t>(target.size(), MaxFramesPerEffect))
        return "The operation would exceed the 100,000-frame safety limit.";
    const std::uint64_t points = linePointCount(*this);
    for (const AnimationFrame& frame : frames) {
        if (!validDuration(frame.durationMs))
            return "A source frame has an invalid duration.";
        if (frame.colors.colorCount() != points)
            return "A source frame color count does not match graph point count.";
    }
    const std::optional<std::uint64_t> samples = colorSamples(*this);
    if (!samples || *samples > MaxColorSamples)
        return "Timeline already exceeds the color-sample safety limit.";
    // Without line points a frame holds no colours, so there is nothing to count and the division
    // must be skipped.
    if (points > 0 && (MaxColorSamples - *samples) / points < frames.size())
        return "The operation would exceed the timeline color-sample safety limit.";
    const std::uint64_t largest = largestFrameId(*this);
    if (!idRangeFits(largest, frames.size()))
        return "No contiguous frame id range is available.";

    // The ids must change but the caller's frames are read-only, hence the copies. They also keep
    // the source apart from the list that grows.
    std::vector<AnimationFrame> copies(frames);
    std::uint64_t nextId = largest;
    for (AnimationFrame& frame : copies)
        frame.id = ++nextId;
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(position), std::make_move_iterator(copies.begin()),
                  std::make_move_iterator(copies.end()));
    return std::nullopt;
}

// Repeats firstFrame to lastFrame, both included, right after the range. For frames 2 to 4 and two
// copies, span is 3 and the frames 2, 3, 4, 2, 3, 4 go in at position 5, with new ids from
// insertFrames.
std::optional<std::string> ProjectDocument::duplicateFrameRange(std::uint64_t effectIndex, std::uint64_t firstFrame,
                                                                std::uint64_t lastFrame, std::uint64_t copies)
{
    if (effectIndex >= effects.size())
        return "Effect index is out of range.";
    const std::vector<AnimationFrame>& source = effects[effectIndex].frames;
    if (lastFrame < firstFrame || lastFrame >= source.size())
        return "Frame range is invalid.";
    if (copies == 0)
        return "Duplicate count must be greater than zero.";
    const std::uint64_t span = lastFrame - firstFrame + 1;
    if (MaxFramesPerEffect / span < copies)
        return "The requested duplicate range is too large.";
    if (source.size() + span * copies > MaxFramesPerEffect)
        return "The operation would exceed the 100,000-frame safety limit.";

    // `source` refers to the list that insertFrames will grow, so the repeated run is gathered in
    // a separate vector first.
    std::vector<AnimationFrame> repeated;
    repeated.reserve(span * copies);
    for (std::uint64_t copy = 0; copy < copies; ++copy)
        repeated.insert(repeated.end(), source.begin() + static_cast<std::ptrdiff_t>(firstFrame),
                        source.begin() + static_cast<std::ptrdiff_t>(lastFrame + 1));
    return insertFrames(effectIndex, lastFrame + 1, repeated);
}

void ProjectDocument::clear()
{
    ProjectDocument fresh;
    // The read cache must be taken over before the assignment, which replaces this document's
    // members with those of the fresh one.
    fresh.frameReadCache = std::move(frameReadCache);
    *this = std::move(fresh);
}

} // namespace orvane
