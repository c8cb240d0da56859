// The big lists of a container index (points, edges, lamp ids) read straight from its text when
// they are in the forms the writer produces. What was read is blanked in the text, so the JSON
// parser that runs next builds only the rest: a parsed value costs ten times its text, and these
// lists are most of a big design. Anything in another form is left to that parser untouched.
#pragma once

#include "model/LightGraph.h"
#include "model/LightPoint.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvane {

struct DesignListText {
    // "design"."backgroundPoints"
    std::optional<std::vector<LightPoint>> backgroundPoints;
    // "design"."graphs"[entry]."points" and ."edges", by entry of "graphs"
    std::unordered_map<std::size_t, std::vector<LightPoint>> graphPoints;
    std::unordered_map<std::size_t, std::vector<LightEdge>> graphEdges;
    // the index's "lampIds" as index integers
    std::optional<std::vector<std::uint64_t>> lampIds;
    // Entries of the point lists read here (never more than a project may hold).
    std::uint64_t pointEntries = 0;

    // Reads the lists out of `indexText` and blanks them there (white space, so every other byte
    // keeps its place). Leaves the text as it was and returns nothing read when the text is not
    // one the lists can safely be taken from (a member named twice, text that is not JSON).
    static DesignListText take(QByteArray& indexText);
};

} // namespace orvane
