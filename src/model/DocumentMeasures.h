// What is measured of a document's lines to answer later questions quickly: lamp id ranges, lamp
// bounds and fingerprints of each line, the least saved text of each line, of the background points
// and of the controller list, and the canvas signatures of recent layouts. One record is
// shared by every copy of a document (its versions in the undo history among them) and goes with
// the last of them, so replacing or closing a project lets go of it. It holds numbers and texts
// only: no line or block stays alive for it, and no write has to copy one because of it.
#pragma once

#include "model/BlockMeasureMemo.h"
#include "model/LatestShared.h"
#include "model/LineLampIdRanges.h"
#include "model/LineMeasures.h"
#include "model/ProjectDocument.h"
#include "model/StreamFingerprint.h"
#include "model/TemplateMapping.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A canvas signature with the fingerprint of the byte stream it hashes.
struct RememberedSignature {
    StreamFingerprint stream;
    std::string signature;
};

// The fingerprint of a template mapping's positions; the mapping is named, not held.
struct MappingFingerprint {
    std::weak_ptr<const TemplateMapping> mapping;
    StreamFingerprint positions;
};

struct DocumentMeasures {
    LineMeasureMemo<LineLampIdRange> lampIdRanges;
    LineMeasureMemo<std::optional<DesignBounds>> lampBounds;
    LineMeasureMemo<StreamFingerprint> sampledLamps; // the signature stream's words of each line
    LineMeasureMemo<std::uint64_t> savedTextBytes;   // fewest bytes of each line's saved text
    // Fewest bytes of the saved text of the background points and of the controller list, by block:
    // an edit that leaves them shared counts neither again, and an undo finds the count of the block
    // it brings back.
    BlockMeasureMemo<std::uint64_t> backgroundTextBytes;
    BlockMeasureMemo<std::uint64_t> controllerTextBytes;
    LatestShared<MappingFingerprint> templateMapping;
    LatestShared<std::vector<RememberedSignature>> signatures; // most recently used first
};

// One value per line of the document: from its measures where they have the line, else measured
// by `measure` (see LineMeasureMemo::values).
template<typename T, typename Measure>
std::vector<T> measuredLines(const ProjectDocument& document, LineMeasureMemo<T> DocumentMeasures::*memo,
                             Measure&& measure)
{
    if (document.measures)
        return ((*document.measures).*memo).values(*document.graphs, measure);
    std::vector<T> values;
    measureLines(
        *document.graphs, values, [](std::size_t, T&) { return false; }, measure);
    return values;
}

// The value of one shared block of the document: from its measures where they have the block, else
// measured by `measure` (see BlockMeasureMemo::value).
template<typename T, typename Block, typename Measure>
T measuredBlock(const ProjectDocument& document, BlockMeasureMemo<T> DocumentMeasures::*memo,
                const std::shared_ptr<const Block>& block, Measure&& measure)
{
    if (document.measures)
        return ((*document.measures).*memo).value(block, measure);
    return measure(*block);
}

} // namespace orvane
