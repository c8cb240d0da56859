// Moving, copying and deleting selected lamps, with their curves, port routes and frames.
#include "layout/LampSelectionEdit.h"

#include "layout/LayoutRules.h"
#include "model/LampEditRules.h"
#include "model/LineLampIdRanges.h"
#include "model/ProjectDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <unordered_set>

namespace orvane {

namespace {

// Moves, copies or deletes the selected lamps of the document's lines. Each of the two edits first
// checks the selection and turns a std::exception thrown on the way into the returned refusal
// text. A lamp's place in the order of all line lamps is its colour slot in the frames, so copying
// and deleting record the lamp ids before the lines change and call remapEffectFramesToLayout
// afterwards. A move in place keeps that order and skips the remapping. Lines are searched through
// read-only access, and only those that hold a selected lamp are opened for moving or deleting.
constexpr const char* SelectionGone = "选中的灯点已不存在。";
constexpr const char* CopyName = "副本";

// Ids above this leave too few numbers for the lamps one edit may add.
constexpr std::uint64_t LargestIdentityBase = std::numeric_limits<std::uint64_t>::max() - 300002;

// Selected lamp ids with their range tested first: a drag moves a few lamps among millions, and
// nearly every other lamp is ruled out without a hash lookup.
class SelectedLamps {
public:
    explicit SelectedLamps(const std::vector<std::uint64_t>& lampIds)
        : m_ids(lampIds.begin(), lampIds.end())
    {
        if (!lampIds.empty()) {
            const auto [first, last] = std::minmax_element(lampIds.begin(), lampIds.end());
            m_first = *first;
            m_last = *last;
        }
    }

    bool contains(std::uint64_t lampId) const
    {
        return lampId >= m_first && lampId <= m_last && m_ids.contains(lampId);
    }

private:
    std::unordered_set<std::uint64_t> m_ids;
    // The defaults 1 and 0 form an empty range: no id is both at least 1 and at most 0, so an
    // object built from no ids rejects every id before the hash lookup.
    std::uint64_t m_first = 1;
    std::uint64_t m_last = 0;
};

// Guards the offsets and the angle alike, so an unusable angle is also refused with the coordinate
// text.
void checkNumber(double value)
{
    if (!isLayoutNumber(value))
        throw std::invalid_argument(LayoutTexts::Coordinates);
}

// Both results are computed from the old pair before either is written, and a throw from apply
// leaves x and y as they were.
void transformPoint(const LampTransform& transform, double& x, double& y)
{
    const QPointF moved = transform.apply(x, y);
    x = moved.x();
    y = moved.y();
}

} // namespace

// Mirrors first, then turns, then adds the offset; the order matters. With centre (10, 10),
// mirror, 90 degrees and offset (5, 0), the point (12, 10) gives u = -2 and v = 0 and lands on
// (15, 8). Turning before mirroring would give (15, 12).
QPointF LampTransform::apply(double x, double y) const
{
    const double u = mirror ? center.x() - x : x - center.x();
    const double v = y - center.y();
    const double movedX = center.x() + cos * u - sin * v + offset.x();
    const double movedY = center.y() + sin * u + cos * v + offset.y();
    checkLayoutCoordinates(movedX, movedY);
    return QPointF(movedX, movedY);
}

void transformBezierNodes(const LampTransform& transform, std::span<BezierNode> nodes)
{
    for (BezierNode& node : nodes) {
        transformPoint(transform, node.x, node.y);
        // The handles take the full transform, offset included, because they are held as absolute
        // positions and not relative to their node.
        transformPoint(transform, node.inX, node.inY);
        transformPoint(transform, node.outX, node.outY);
    }
}

std::optional<std::string> transformSelectedLamps(ProjectDocument& document,
                                                  const std::vector<std::uint64_t>& selectedLampIds, bool mirror,
                                                  bool copy, double dx, double dy, double angle)
{
    try {
        if (selectedLampIds.empty())
            throw std::invalid_argument(LayoutTexts::SelectLamps);
        checkLampsEditable(document, selectedLampIds);
        // Copies go to the active layer whatever layer their sources are on, so only a copy needs
        // that layer to be editable.
        if (copy && !document.isLampLayerEditable(document.layerSettings->activeLampLayerId))
            throw std::invalid_argument(LayoutTexts::ActiveLayerLocked);
        checkNumber(dx);
        checkNumber(dy);
        checkNumber(angle);

        const SelectedLamps selected(selectedLampIds);
        std::vector<std::uint64_t> sortedIds = selectedLampIds;
        std::sort(sortedIds.begin(), sortedIds.end());
        const std::vector<LineLampIdRange> ranges = lineLampIdRanges(document);
        // These pointers reach into the document's own lines, so they may be followed only until a
        // line is written. The move branch needs just their number, and the copy branch reads them
        // before it appends its line.
        std::vector<const LightPoint*> gathered;
        std::vector<std::pair<std::size_t, std::size_t>> hitsOfLine; // line, selected lamps in it
        double sumX = 0;
        double sumY = 0;
        for (std::size_t line = 0; line < document.graphs->size(); ++line) {
            // ranges runs parallel to the lines. A false answer skips the line without reading its
            // points; a true one settles nothing, as each lamp is still tested below.
            if (!ranges[line].mayHoldAny(sortedIds))
                continue;
            const std::size_t before = gathered.size();
            for (const LightPoint& point : (*document.graphs)[line].points) {
                if (!selected.contains(point.lampId))
                    continue;
                gathered.push_back(&point);
                sumX += point.x;
                sumY += point.y;
            }
            if (gathered.size() > before)
                hitsOfLine.emplace_back(line, gathered.size() - before);
        }
        // Without this refusal the mean below would divide by zero.
        if (gathered.empty())
            throw std::invalid_argument(SelectionGone);
        const std::uint64_t lamps = document.backgroundPoints->size() + lineLampCount(document);
        // The first comparison keeps the unsigned subtraction from wrapping. Were the limit 100, a
        // project of 98 lamps could take 2 copies but not 3.
        if (copy && (lamps > LayoutLimits::MaxProjectLamps || gathered.size() > LayoutLimits::MaxProjectLamps - lamps))
            throw std::invalid_argument(LayoutTexts::CopyLampCapacity);

        // The centre is the mean of the lamps, not the middle of their bounds: lamps at x = 0, 0
        // and 9 turn about x = 3, not 4.5.
        const double count = double(gathered.size());
        const double phi = angle * std::numbers::pi / 180.0;
        const LampTransform transform{QPointF(sumX / count, sumY / count), mirror, std::cos(phi), std::sin(phi),
                                      QPointF(dx, dy)};

        if (!copy) {
            // The lamp order stays, so the frames stay as they are.
            // Lines without a selected lamp are not written, so they stay shared with the history.
            for (const auto& [line, hits] : hitsOfLine) {
                LightGraph& graph = document.mutableGraph(line);
                // The curve moves along only when every lamp of its line moves. With 15 of 16
                // lamps selected it would no longer match the lamps, so it is dropped and the
                // points stay as a plain line.
                if (graph.bezier && hits == graph.points.size())
                    transformBezierNodes(transform, graph.bezier->nodes);
                else
                    graph.bezier.reset();
                for (LightPoint& point : graph.points) {
                    if (selected.contains(point.lampId))
                        transformPoint(transform, point.x, point.y);
                }
            }
            return std::nullopt;
        }

        const std::vector<std::uint64_t> oldLampIds = collectLampIds(document);
        std::uint64_t base = identityBase(document);
        if (base > LargestIdentityBase)
            throw std::overflow_error(LayoutTexts::LampIdsExhausted);

        // The new line is completed as a local value, so a copy that falls outside the coordinate
        // range throws while the document's lines are still untouched.
        LightGraph line;
        line.id = nextLineId(document);
        line.controllerIndex = 0;
        line.portIndex = 0;
        line.name = CopyName;
        line.layerId = document.layerSettings->activeLampLayerId;
        line.points.reserve(gathered.size());
        for (const LightPoint* source : gathered) {
            LightPoint point = *source;
            transformPoint(transform, point.x, point.y);
            // Counting up from the largest id in use keeps the new ids unique: from a base of 40,
            // three copies get 41, 42 and 43, each as both id and lampId.
            ++base;
            point.id = base;
            point.lampId = base;
            line.points.push_back(std::move(point));
        }
        // The edges refer to point ids, so they are built after the new ids are set. The chain
        // follows document order, not selection order, and joins copies from several lines into
        // one.
        line.edges = chainEdges(line.points);
        // The copy keeps a curve when it holds exactly the lamps of one curve line.
        for (const LightGraph& graph : *document.graphs) {
            if (!graph.bezier || graph.points.size() != gathered.size())
                continue;
            // Equal sizes alone prove nothing, since some of the gathered lamps may come from
            // another line. Only when every lamp of this line is selected as well do the two sets
            // match.
            const bool whole = std::all_of(graph.points.begin(), graph.points.end(),
                                           [&](const LightPoint& point) { return selected.contains(point.lampId); });
            if (!whole)
                continue;
            line.bezier = graph.bezier;
            transformBezierNodes(transform, line.bezier->nodes);
            break;
        }
        // Appending at the end leaves the old lamps in their slots. With 10 lamps and 3 copies,
        // slots 0 to 9 stay and the copies take 10 to 12.
        document.mutableGraphs().push_back(std::move(line));
        remapEffectFramesToLayout(document, oldLampIds);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::optional<std::string> deleteSelectedLamps(ProjectDocument& document,
                                               const std::vector<std::uint64_t>& selectedLampIds)
{
    try {
        if (selectedLampIds.empty())
            throw std::invalid_argument(LayoutTexts::SelectLamps);
        checkLampsEditable(document, selectedLampIds);
        const std::vector<std::uint64_t> oldLampIds = collectLampIds(document);
        const SelectedLamps selected(selectedLampIds);
        const auto isSelected = [&](const LightPoint& point) { return selected.contains(point.lampId); };

        // Only lines that lost a lamp are re-chained: the others keep their edges as drawn (a closed
        // ring keeps its closing edge, a line drawn without wiring stays without edges).
        bool removedAny = false;
        for (std::size_t line = 0; line < document.graphs->size(); ++line) {
            const std::vector<LightPoint>& points = (*document.graphs)[line].points;
            // This read-only test comes first so that a line without a selected lamp is never
            // opened for writing.
            if (std::none_of(points.begin(), points.end(), isSelected))
                continue;
            LightGraph& graph = document.mutableGraph(line);
            const auto kept = std::remove_if(graph.points.begin(), graph.points.end(), isSelected);
            if (kept == graph.points.end())
                continue;
            graph.points.erase(kept, graph.points.end());
            graph.bezier.reset();
            // The remaining lamps keep their order and are joined across the gap: points 1, 2, 3,
            // 4 without 2 get the edges 1-3 and 3-4.
            graph.edges = chainEdges(graph.points);
            removedAny = true;
        }
        // When no id matched a lamp, the edit succeeds without touching routes or frames.
        if (!removedAny)
            return std::nullopt;

        eraseFromRoutes(document, [&](std::uint64_t id) { return selected.contains(id); });
        // Lines are dropped only after the loop, because erasing inside it would shift the indices
        // it runs on. The test also removes lines that were empty before the edit.
        document.mutableGraphs().eraseIf([](const LightGraph& graph) { return graph.points.empty(); });
        remapEffectFramesToLayout(document, oldLampIds);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace orvane
