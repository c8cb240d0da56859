// Pasting clipboard lines with fresh identities.
#include "layout/LinePaste.h"

#include "layout/LayoutRules.h"
#include "model/ProjectDocument.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace orvane {

namespace {

constexpr const char* ClipboardEmpty = "线路剪贴板为空。";
constexpr const char* ClipboardHoldsEmptyLine = "剪贴板包含空线路。";
constexpr const char* LineIdentitiesExhausted = "线路身份已耗尽。";
constexpr const char* LampIdentitiesExhausted = "灯身份已耗尽。";
constexpr const char* NameSuffix = " · 副本";

// Upper bound for the lamp id checks below, as lamp ids are unsigned 64-bit numbers.
constexpr std::uint64_t MaxId = std::numeric_limits<std::uint64_t>::max();

bool hasLayer(const ProjectDocument& document, const std::string& id)
{
    const std::vector<DesignLayer>& layers = document.layerSettings->layers;
    return std::any_of(layers.begin(), layers.end(), [&](const DesignLayer& layer) { return layer.id == id; });
}

} // namespace

// Runs in two phases: the limits are checked and the finished copies are built in a local list
// first, and only then is the document changed. A refusal raised during the first phase, even on
// the last clipboard line, therefore leaves the document as it was.
std::optional<std::string> pasteCopiedLines(ProjectDocument& document, const std::vector<LightGraph>& clipboard)
{
    try {
        if (clipboard.empty())
            throw std::invalid_argument(ClipboardEmpty);
        // The total is compared after each line, so counting stops at the first line that passes
        // the limit.
        std::uint64_t pasted = 0;
        for (const LightGraph& line : clipboard) {
            if (line.points.empty())
                throw std::invalid_argument(ClipboardHoldsEmptyLine);
            pasted += line.points.size();
            if (pasted > LayoutLimits::MaxProjectLamps)
                throw std::invalid_argument(LayoutTexts::PasteLampCapacity);
        }
        // Background lamps are left to the project validation that follows every edit.
        const std::uint64_t lineLamps = lineLampCount(document);
        if (lineLamps + pasted > LayoutLimits::MaxProjectLamps)
            throw std::invalid_argument(LayoutTexts::PasteLampCapacity);
        // Checked before the lines go in, because remapEffectFramesToLayout refuses for the same
        // limit only once the graphs have already grown.
        if (exceedsColorCapacity(lineLamps + pasted, totalFrameCount(document)))
            throw std::invalid_argument(LayoutTexts::PasteColorCapacity);

        std::int64_t largestLineId = 0;
        if (!document.graphs->empty()) {
            // Starting from the lowest value lets a document whose line ids are all negative yield
            // its real maximum, where starting from 0 would hide it.
            largestLineId = std::numeric_limits<std::int64_t>::min();
            for (const LightGraph& graph : *document.graphs)
                largestLineId = std::max<std::int64_t>(largestLineId, graph.id);
        }
        // Done in 64 bits so the subtraction cannot overflow. With a largest id of 2147483645 two
        // lines still fit and a third is refused, which keeps the narrowing cast in the loop
        // within range.
        if (std::int64_t(clipboard.size()) > std::int64_t(LayoutLimits::MaxLineId) - largestLineId)
            throw std::overflow_error(LineIdentitiesExhausted);
        std::uint64_t base = identityBase(document);
        if (base > MaxId - 300002)
            throw std::overflow_error(LayoutTexts::LampIdsExhausted);
        if (base + pasted > MaxId - 2)
            throw std::overflow_error(LampIdentitiesExhausted);

        const std::string& activeLayer = document.layerSettings->activeLampLayerId;
        std::vector<LightGraph> lines;
        lines.reserve(clipboard.size());
        // Incremented before use: with a largest id of 7, three copies get 8, 9 and 10, and the
        // first copy in a document without lines gets 1.
        std::int64_t lineId = largestLineId;
        for (const LightGraph& source : clipboard) {
            LightGraph line = source;
            line.id = static_cast<std::int32_t>(++lineId);
            line.controllerIndex = -1;
            line.portIndex = -1;
            line.name += NameSuffix;
            // The fallback comes before the editability check, so the active layer is tested too
            // when it stands in for a layer that is gone.
            if (!hasLayer(document, line.layerId))
                line.layerId = activeLayer;
            if (!document.isLampLayerEditable(line.layerId))
                throw std::invalid_argument(LayoutTexts::PasteLayerLocked);
            // Point ids and edges stay: only the persistent identities must be new.
            for (LightPoint& point : line.points)
                point.lampId = ++base;
            lines.push_back(std::move(line));
        }

        // Must be collected before the insertion: the re-mapping tells old lamps from new ones by
        // this list, and the pasted lamps have to be absent from it to read black.
        const std::vector<std::uint64_t> oldLampIds = collectLampIds(document);
        LightGraphList& graphs = document.mutableGraphs();
        // Appending keeps the existing lines in their order, ahead of the pasted ones.
        graphs.insert(graphs.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        remapEffectFramesToLayout(document, oldLampIds);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

} // namespace orvane
