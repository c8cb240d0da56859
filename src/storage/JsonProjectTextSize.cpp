// Least sizes of the indented JSON project texts. The indented form puts every member and array
// entry on a line of its own, indented by four spaces a level:
//     <indent>"key": value,\n        (a member; the last one of an object has no comma)
//     <indent>value,\n               (an array entry)
// and an object or array value opens with "{\n" and closes on a line of its own ("<indent>}").
// Per lamp, these lines are what the text is made of; the few members of a document that are not
// per lamp or per frame are not counted. Numbers count as their shortest form, which no writer
// undercuts (a whole double written as an integer is never shorter than it), and zero as "0".
#include "storage/JsonProjectTextSize.h"

#include "storage/ProjectJsonDefaults.h"
#include "storage/ProjectJsonValues.h"

#include <cstring>

namespace orvane {

namespace {

using namespace projectjson;

// A member at `depth` (1 for the members of the top-level object), without its comma.
constexpr std::uint64_t member(std::uint64_t depth, std::uint64_t keyBytes, std::uint64_t valueBytes)
{
    return 4 * depth + 1 + keyBytes + 3 + valueBytes + 1; // <indent>"key": value\n
}

std::uint64_t member(std::uint64_t depth, const char* key, std::uint64_t valueBytes)
{
    return member(depth, std::strlen(key), valueBytes);
}

// An object value whose members are at `depth`: "{\n" and, after them, "<indent>}".
constexpr std::uint64_t objectFrame(std::uint64_t depth)
{
    return 2 + 4 * (depth - 1) + 1;
}

// An object entry of an array, its members at `depth`: the entry's indent and line end, its frame.
constexpr std::uint64_t objectEntry(std::uint64_t depth)
{
    return 4 * (depth - 1) + 1 + objectFrame(depth);
}

// The commas between `count` lines.
constexpr std::uint64_t commas(std::uint64_t count)
{
    return count == 0 ? 0 : count - 1;
}

std::uint64_t number(double value)
{
    return value == 0 ? 1 : shortestDoubleTextBytes(value);
}

std::uint64_t quoted(std::uint64_t bytes)
{
    return bytes + 2;
}

std::uint64_t base64Bytes(std::uint64_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

// --- the legacy records --------------------------------------------------------------------

// A legacy colour number, written whole: alpha in its top byte, so at least alpha * 2^24.
std::uint64_t legacyColor(const Color& color)
{
    return decimalDigitCount(std::uint64_t(color.a) << 24);
}

// A lamp of a line: Color, FCol, FRow, LampId, NID, Radius, Text, X, XBits, Y, YBits.
std::uint64_t legacyNode(const LightPoint& point)
{
    constexpr std::uint64_t depth = 5;
    return objectEntry(depth) + commas(11) + member(depth, "Color", legacyColor(point.color)) +
           member(depth, "FCol", signedDigitCount(point.column)) + member(depth, "FRow", signedDigitCount(point.row)) +
           member(depth, "LampId", quoted(decimalDigitCount(point.lampId))) +
           member(depth, "NID", decimalDigitCount(point.id)) + member(depth, "Radius", number(point.radius)) +
           member(depth, "Text", quoted(point.label.size())) + member(depth, "X", number(point.x)) +
           member(depth, "XBits", quoted(16)) + member(depth, "Y", number(point.y)) +
           member(depth, "YBits", quoted(16));
}

std::uint64_t legacyEdge(const LightEdge& edge)
{
    constexpr std::uint64_t depth = 5;
    return objectEntry(depth) + commas(3) + member(depth, "Color", legacyColor(edge.color)) +
           member(depth, "Node1ID", decimalDigitCount(edge.from)) +
           member(depth, "Node2ID", decimalDigitCount(edge.to));
}

// A background lamp: Dia, col, row, x, y.
std::uint64_t legacyBackgroundPoint(const LightPoint& point)
{
    constexpr std::uint64_t depth = 3;
    return objectEntry(depth) + commas(5) + member(depth, "Dia", number(2 * point.radius)) +
           member(depth, "col", signedDigitCount(point.column)) + member(depth, "row", signedDigitCount(point.row)) +
           member(depth, "x", number(point.x)) + member(depth, "y", number(point.y));
}

// --- the native document -------------------------------------------------------------------

std::uint64_t nativeColor(std::uint64_t depth, const Color& color)
{
    return objectFrame(depth + 1) + commas(5) + member(depth + 1, "alpha", decimalDigitCount(color.a)) +
           member(depth + 1, "blue", decimalDigitCount(color.b)) +
           member(depth + 1, "green", decimalDigitCount(color.g)) +
           member(depth + 1, "red", decimalDigitCount(color.r)) +
           member(depth + 1, "white", decimalDigitCount(color.w));
}

// A lamp whose members are at `depth`; members holding the reader's default are left out.
std::uint64_t nativePoint(std::uint64_t depth, const LightPoint& point)
{
    const PointMembers members(point);
    std::uint64_t count = 1;
    std::uint64_t bytes = member(depth, "id", quoted(decimalDigitCount(point.id)));
    const auto add = [&](bool present, const char* key, auto valueBytes) {
        if (present) {
            ++count;
            bytes += member(depth, key, valueBytes());
        }
    };
    add(members.lampId, "lampId", [&] { return quoted(decimalDigitCount(point.lampId)); });
    add(members.x, "x", [&] { return number(point.x); });
    add(members.y, "y", [&] { return number(point.y); });
    add(members.radius, "radius", [&] { return number(point.radius); });
    add(members.row, "row", [&] { return signedDigitCount(point.row); });
    add(members.column, "column", [&] { return signedDigitCount(point.column); });
    add(members.color, "color", [&] { return nativeColor(depth, point.color); });
    add(members.label, "label", [&] { return quoted(point.label.size()); });
    return objectEntry(depth) + commas(count) + bytes;
}

std::uint64_t nativeEdge(const LightEdge& edge)
{
    constexpr std::uint64_t depth = 5;
    std::uint64_t bytes = objectEntry(depth) + commas(2) + member(depth, "from", decimalDigitCount(edge.from)) +
                          member(depth, "to", decimalDigitCount(edge.to));
    if (edge.color != edgeFallbackColor)
        bytes += 1 + member(depth, "color", nativeColor(depth, edge.color));
    return bytes;
}

template<typename T, typename Measure>
std::uint64_t listBytes(const std::vector<T>& entries, Measure&& measure)
{
    std::uint64_t bytes = commas(entries.size());
    for (const T& entry : entries)
        bytes += measure(entry);
    return bytes;
}

} // namespace

std::uint64_t legacyProjectTextBytesAtLeast(const ProjectDocument& document)
{
    std::uint64_t bytes = listBytes(*document.backgroundPoints, legacyBackgroundPoint);
    std::uint64_t lamps = 0;
    std::uint64_t lampIdBytes = 0;
    for (const LightGraph& line : *document.graphs) {
        bytes += listBytes(line.points, legacyNode) + listBytes(line.edges, legacyEdge);
        lamps += line.points.size();
        // The line's share of each effect's "LampIdsBySlot", an entry of depth 4 per lamp.
        for (const LightPoint& point : line.points)
            lampIdBytes += 4 * 4 + quoted(decimalDigitCount(point.lampId)) + 1;
    }
    for (const EffectRecord& effect : document.effects) {
        bytes += lampIdBytes + commas(lamps);
        // Each frame's "FrameBuffer": four bytes a lamp, Base64-encoded.
        for (const AnimationFrame& frame : effect.frames)
            bytes += member(5, "FrameBuffer", quoted(base64Bytes(4 * frame.colors.colorCount())));
    }
    return bytes;
}

std::uint64_t nativeProjectTextBytesAtLeast(const ProjectDocument& document)
{
    std::uint64_t bytes =
        listBytes(*document.backgroundPoints, [](const LightPoint& point) { return nativePoint(3, point); });
    for (const LightGraph& line : *document.graphs) {
        bytes += listBytes(line.points, [](const LightPoint& point) { return nativePoint(5, point); }) +
                 listBytes(line.edges, nativeEdge);
    }
    // Each frame's "colors": its colour records, Base64-encoded.
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames)
            bytes += member(6, "colors", quoted(base64Bytes(sizeof(Color) * frame.colors.colorCount())));
    }
    return bytes;
}

} // namespace orvane
