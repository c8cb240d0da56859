// Reading stage of the lamp-drawing importer: group pairs, sections, and the circles, wiring
// segments and port labels of the ENTITIES section, with every size limit checked before the
// work it bounds.
#include "layout/DxfLampDrawing.h"

#include "layout/DxfImportProgress.h"
#include "layout/DxfLineReader.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace orvane {

namespace {

// Applies to each pass over the text separately, since the count starts again with every call of
// readPairs.
constexpr std::size_t MaxPairs = 4000000;
constexpr std::uint64_t MaxEntities = 1000000;
// One budget shared by LINE segments, LWPOLYLINE segments and circles together.
constexpr std::size_t MaxGeometry = 1000000;
constexpr std::size_t MaxLabels = 4096;
// Bounds radii as well as positions. Just below this value a 32-bit float still steps by 1/16, so
// coordinates narrowed to single precision stay usable.
constexpr double MaxCoordinate = 1000000;
constexpr const char* ClosingSegmentName = "LWPOLYLINE implicit closing segment (Rarovo compatibility)";
constexpr const char* UnlabelledTextName = "non-port TEXT/MTEXT";

// The C locale with group separators refused, made once and kept for the program's life.
const QLocale& numberLocale()
{
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    return locale;
}

// Numbers are short ASCII texts: they are widened on the stack; anything else goes through UTF-8.
template<typename Parse>
auto parseWith(std::string_view text, Parse parse)
{
    // The view handed to `parse` points at this buffer or at the local string below, so `parse`
    // must return a finished value and never the view.
    char16_t buffer[64];
    // Bytes from 0x80 up are parts of longer UTF-8 sequences and cannot be widened one by one, so
    // a single such byte sends the whole text through the decoder.
    if (text.size() <= std::size(buffer) &&
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::copy(text.begin(), text.end(), buffer);
        return parse(QStringView(buffer, qsizetype(text.size())));
    }
    const QString wide = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return parse(QStringView(wide));
}

// "-" (optional), digits, and with `fraction` one "." between digits: the common shape of DXF
// numbers, which every correctly rounding reader reads alike.
bool isPlainDecimal(std::string_view text, bool fraction)
{
    // False only means "not the simple shape", never "not a number": "5.", ".5" and "1e3" all give
    // false here, and the callers then let the locale decide.
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t digitsBefore = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // The index includes the minus sign, so 18 digits pass without a sign and 17 with one.
    if (i == digitsBefore || i > 18)
        return false;
    if (i == text.size())
        return true;
    if (!fraction || text[i] != '.')
        return false;
    const std::size_t afterPoint = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // At least one digit must follow the point, and nothing may follow the digits.
    return i > afterPoint && i == text.size() && i <= 40;
}

std::string lineText(std::uint64_t line)
{
    return std::to_string(line);
}

// Splits the text into group pairs and hands each to `visit`, which returns false to stop early.
// Every refusal of the pair format up to the EOF group is found by a pass that visits all of them.
// `meter` (optional) sees the pass go by and ends it with DxfImportCanceled.
template<typename Visit>
void readPairs(std::string_view text, Visit visit, DxfProgressMeter* meter)
{
    // The byte order mark would otherwise become part of the first group code and make it
    // unreadable.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    DxfLineReader lines(text);
    std::size_t count = 0;
    std::string_view codeLine;
    std::string_view valueLine;
    while (lines.next(codeLine)) {
        if (meter)
            meter->at(lines.position());
        // Blank lines at the end of the text finish the walk normally. An empty code line with
        // more text after it goes on to the integer parser, which refuses it.
        if (codeLine.empty() && lines.restIsBlank())
            break;
        // Taken before the value line is read, because refusals name the line of the code.
        const std::uint64_t line = lines.lineNumber();
        if (!lines.next(valueLine))
            throw ImportError("DXF missing group value at line " + lineText(line) + ".");
        if (count >= MaxPairs)
            throw ImportError("DXF exceeds the group-pair safety limit.");
        ++count;
        // Only the code is parsed here. The value stays raw text, so a bad number in a group that
        // nobody evaluates is not a refusal.
        if (!visit(LampDxfPair{parseDxfInteger(codeLine, line), valueLine, line}))
            return;
    }
}

// Segments, circles and labels as they are read; LWPOLYLINE segments join the LINEs at the end.
struct ReadState {
    LampDrawing drawing;
    // Kept apart while reading because LINE and LWPOLYLINE entities may alternate in the file,
    // while the finished list needs all LINEs in front.
    std::vector<LampSegment> polylineSegments;
    std::map<std::string, std::uint64_t> skipped; // ordered by the names' bytes
    std::uint64_t legacyColors = 0;
};

// An absent group counts as the default. When a group repeats, its last value decides: 5 followed
// by 0 passes, 0 followed by 5 is refused. Earlier values of the codes in this list must still be
// readable numbers.
void requireFlatGeometry(std::span<const LampDxfPair> entity)
{
    for (const std::int32_t code : {30, 31, 38, 39, 210, 220}) {
        double last = 0;
        for (const LampDxfPair& pair : entity) {
            if (pair.code == code)
                last = parseDxfNumber(pair);
        }
        if (last != 0)
            throw ImportError("Lamp DXF supports only 2D XY geometry with default extrusion; found group " +
                              std::to_string(code) + ".");
    }
    // Treated apart from the codes above because its default is 1, not 0. Only the last such group
    // is parsed.
    const LampDxfPair* extrusionZ = nullptr;
    for (const LampDxfPair& pair : entity) {
        if (pair.code == 230)
            extrusionZ = &pair;
    }
    if (extrusionZ && parseDxfNumber(*extrusionZ) != 1)
        throw ImportError("Lamp DXF does not support non-default extrusion/OCS.");
}

// Position and radius are required; color is optional and only has to lie within its range. The
// circle is stored without an owner, which is left to the wiring stage.
void readCircle(std::span<const LampDxfPair> entity, std::string_view type, ReadState& state)
{
    LampCircle circle;
    circle.radius = requireDxfNumber(entity, type, 40);
    if (circle.radius <= 0)
        throw ImportError("CIRCLE radius must be positive.");
    bool trueColor = false;
    for (const LampDxfPair& pair : entity) {
        // A repeated group overwrites the earlier index, but each one is range-checked.
        if (pair.code == 62) {
            const std::int32_t index = parseDxfInteger(pair.value, pair.line);
            if (index < -256 || index > 256)
                throw ImportError("CIRCLE ACI color is outside -256..256.");
            circle.colorIndex = index;
        } else if (pair.code == 420) {
            trueColor = true;
        }
    }
    circle.x = requireDxfNumber(entity, type, 10);
    circle.y = requireDxfNumber(entity, type, 20);
    state.drawing.circles.push_back(circle);
    // Index 3 alone is not counted. Index 3 together with a group 420, index 0, index 8, a
    // negative index or no index at all is counted, once per circle, for the palette warning.
    if (circle.colorIndex < 1 || circle.colorIndex > 7 || trueColor)
        ++state.legacyColors;
}

void readLine(std::span<const LampDxfPair> entity, std::string_view type, ReadState& state)
{
    LampSegment segment;
    segment.x0 = requireDxfNumber(entity, type, 10);
    segment.y0 = requireDxfNumber(entity, type, 20);
    segment.x1 = requireDxfNumber(entity, type, 11);
    segment.y1 = requireDxfNumber(entity, type, 21);
    state.drawing.segments.push_back(segment);
}

// Vertices depend on the order of the groups: each 10 opens a vertex and the next 20 completes it.
// That is why this walks the groups itself instead of asking requireDxfNumber, which would see
// only the last pair.
void readPolyline(std::span<const LampDxfPair> entity, ReadState& state)
{
    struct Vertex {
        double x;
        double y;
    };
    std::vector<Vertex> vertices;
    bool closed = false;
    bool waitingForY = false;
    double pendingX = 0;
    for (const LampDxfPair& pair : entity) {
        switch (pair.code) {
        case 10:
            // Two X values in a row mean that the earlier vertex never got its Y.
            if (waitingForY)
                throw ImportError("LWPOLYLINE vertex missing Y coordinate.");
            pendingX = parseDxfNumber(pair);
            waitingForY = true;
            break;
        case 20: {
            if (!waitingForY)
                throw ImportError("LWPOLYLINE vertex missing X coordinate.");
            const double y = parseDxfNumber(pair);
            // The vertices bypass requireDxfNumber, so its range limit is applied here to both
            // coordinates.
            if (std::abs(pendingX) > MaxCoordinate || std::abs(y) > MaxCoordinate)
                throw ImportError("LWPOLYLINE exceeds the lamp coordinate safety range.");
            vertices.push_back({pendingX, y});
            waitingForY = false;
            break;
        }
        case 42:
            if (parseDxfNumber(pair) != 0)
                throw ImportError("Curved/bulged LWPOLYLINE is not supported in lamp mode.");
            break;
        case 70:
            // Only the lowest bit is looked at: 1 and 129 both mean closed, 128 does not.
            closed = (parseDxfInteger(pair.value, pair.line) & 1) != 0;
            break;
        default:
            break;
        }
    }
    // Also catches an X left open by the last vertex, which the loop cannot notice.
    if (waitingForY || vertices.size() < 2)
        throw ImportError("LWPOLYLINE needs at least two complete vertices.");
    // Each vertex is joined to the one before it, so four vertices give three segments, whether
    // the polyline is closed or not.
    for (std::size_t i = 1; i < vertices.size(); ++i)
        state.polylineSegments.push_back({vertices[i - 1].x, vertices[i - 1].y, vertices[i].x, vertices[i].y});
    // The closing segment is not drawn as wiring; it is only reported.
    if (closed)
        ++state.skipped[ClosingSegmentName];
}

// The first "C<digits>-P<digits>" anywhere in the text, either case; the digit runs are returned.
bool findPortLabel(std::string_view text, std::string_view& controller, std::string_view& port)
{
    // Returns the position after the digit run, or `at` itself when there is no digit there; the
    // callers recognise an empty run by that.
    const auto digitsFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        return end;
    };
    // A C that does not fit moves the search on by one character: in "C1 C2-P3" the first C fails
    // at the blank and the second gives 2 and 3.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'C' && text[i] != 'c')
            continue;
        const std::size_t controllerEnd = digitsFrom(i + 1);
        // The length test has to precede the two character tests, which read at controllerEnd and
        // one beyond it.
        if (controllerEnd == i + 1 || controllerEnd + 1 >= text.size() || text[controllerEnd] != '-' ||
            (text[controllerEnd + 1] != 'P' && text[controllerEnd + 1] != 'p'))
            continue;
        const std::size_t portStart = controllerEnd + 2;
        const std::size_t portEnd = digitsFrom(portStart);
        if (portEnd == portStart)
            continue;
        // For "Lamp C12-P3" the C is at 5, the controller digits end at 8 and the port digits run
        // from 10 to 11, giving "12" and "3". Both results are views into `text` and live no
        // longer than it does.
        controller = text.substr(i + 1, controllerEnd - i - 1);
        port = text.substr(portStart, portEnd - portStart);
        return true;
    }
    return false;
}

// A positive signed 32-bit number, or 0 when the digits are not one.
std::int32_t labelNumber(std::string_view digits)
{
    // Digits too large for 32 bits, such as "99999999999", give 0 like "0" itself. Leading zeros
    // are dropped, so "007" is 7.
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1)
        return 0;
    return value;
}

void readText(std::span<const LampDxfPair> entity, std::string_view type, ReadState& state, DxfImportResult& result)
{
    const bool multiline = type == "MTEXT";
    std::string joined;
    // The pieces are joined in file order with nothing between them, so a label split across two
    // MTEXT groups is still found.
    for (const LampDxfPair& pair : entity) {
        if (pair.code == 1 || (multiline && pair.code == 3))
            joined += pair.value;
    }
    // These will point into `joined`, which must not change until both numbers are read.
    std::string_view controllerDigits;
    std::string_view portDigits;
    if (!findPortLabel(joined, controllerDigits, portDigits)) {
        ++state.skipped[UnlabelledTextName];
        ++result.skippedEntityCount;
        return;
    }
    PortLabel label;
    label.controller = labelNumber(controllerDigits);
    label.port = labelNumber(portDigits);
    // Text of the label shape with unusable numbers refuses the whole drawing rather than being
    // skipped, so a mistyped port cannot silently lose its line.
    if (label.controller < 1 || label.port < 1)
        throw ImportError("Port label needs positive, representable C/P numbers: " + joined);
    if (state.drawing.labels.size() >= MaxLabels)
        throw ImportError("DXF exceeds the 4096 port-label safety limit.");
    label.x = requireDxfNumber(entity, type, 10);
    label.y = requireDxfNumber(entity, type, 20);
    label.text = std::string(trimDxfBlanks(joined));
    state.drawing.labels.push_back(std::move(label));
}

// `entity` must not be empty: its first group is the type, and the rest are the groups up to the
// next code 0.
void readEntity(std::span<const LampDxfPair> entity, ReadState& state, DxfImportResult& result)
{
    // Counted before the type is known, so skipped entities use up the limit as well.
    if (++result.entityCount > MaxEntities)
        throw ImportError("DXF exceeds the entity-count safety limit.");
    const std::string_view type = entity.front().value;
    const bool known = type == "LINE" || type == "TEXT" || type == "MTEXT" || type == "CIRCLE" || type == "LWPOLYLINE";
    if (!known) {
        ++state.skipped[std::string(type)];
        ++result.skippedEntityCount;
        return;
    }
    // Comes after the skip above, so an unsupported entity with 3D data is only reported, while a
    // supported one refuses the drawing.
    requireFlatGeometry(entity);
    if (type == "CIRCLE")
        readCircle(entity, type, state);
    else if (type == "LINE")
        readLine(entity, type, state);
    else if (type == "LWPOLYLINE")
        readPolyline(entity, state);
    else
        readText(entity, type, state, result);
    // Checked after each entity, so a long LWPOLYLINE can pass the limit before it is noticed; the
    // pair limit bounds how far.
    if (state.drawing.segments.size() + state.polylineSegments.size() + state.drawing.circles.size() > MaxGeometry)
        throw ImportError("DXF exceeds the expanded geometry safety limit.");
}

} // namespace

std::int32_t parseDxfInteger(std::string_view text, std::uint64_t line)
{
    // Plain digits with an optional minus sign read the same in the C locale; the locale reads the rest.
    std::int32_t quick = 0;
    if (isPlainDecimal(text, false)) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), quick);
        if (error == std::errc() && end == text.data() + text.size())
            return quick;
    }
    // Also reached when the quick path overflowed, so that a value too large for 32 bits ends in
    // the same refusal as unreadable text.
    bool ok = false;
    const int value = parseWith(text, [&](QStringView wide) { return numberLocale().toInt(wide, &ok); });
    if (!ok)
        throw ImportError("Invalid DXF integer at line " + lineText(line) + ".");
    return value;
}

double parseDxfNumber(const LampDxfPair& pair)
{
    // A failure of the quick path is not yet a refusal; the locale gets the same text next and has
    // the final word.
    double quick = 0;
    if (isPlainDecimal(pair.value, true)) {
        const auto [end, error] = std::from_chars(pair.value.data(), pair.value.data() + pair.value.size(), quick);
        if (error == std::errc() && end == pair.value.data() + pair.value.size() && std::isfinite(quick))
            return quick;
    }
    bool ok = false;
    const double value = parseWith(pair.value, [&](QStringView wide) { return numberLocale().toDouble(wide, &ok); });
    if (!ok || !std::isfinite(value))
        throw ImportError("Invalid or non-finite DXF number at line " + lineText(pair.line) + ".");
    return value;
}

double requireDxfNumber(std::span<const LampDxfPair> entity, std::string_view type, std::int32_t code)
{
    // The last group with the code wins: values 5 and then 8 give 8, and the 5 is never parsed.
    const LampDxfPair* last = nullptr;
    for (const LampDxfPair& pair : entity) {
        if (pair.code == code)
            last = &pair;
    }
    if (!last)
        throw ImportError("Incomplete " + std::string(type) + ": missing DXF group " + std::to_string(code) + ".");
    const double value = parseDxfNumber(*last);
    // The limit itself is accepted; only values beyond it are refused.
    if (std::abs(value) > MaxCoordinate)
        throw ImportError(
            "Lamp coordinates/radii must be within +/-1,000,000 DXF units for the legacy Single-precision spatial "
            "index.");
    return value;
}

LampDrawing readLampDrawing(std::string_view text, const DxfImportOptions& options, DxfImportResult& result,
                            DxfProgressMeter* meter)
{
    // The pairs are read twice rather than kept: the first pass settles the format's refusals,
    // the second groups them into entities, holding one entity at a time.
    std::size_t pairCount = 0;
    // Both stop at the EOF group: what follows it is not part of the drawing.
    const auto count = [&](const LampDxfPair& pair) {
        ++pairCount;
        // Both code and value are compared, so a text that happens to read "EOF" in another group
        // does not end the walk.
        return !(pair.code == 0 && pair.value == "EOF");
    };
    // Running this first means that a format error near the end is reported before any error in an
    // entity, and before anything is counted into `result`.
    readPairs(text, count, meter);
    if (meter)
        meter->nextPass();

    ReadState state;
    bool sawEof = false;
    bool sectionOpen = false;
    bool sawEntities = false;
    std::string section;
    // Holds views into `text`, which must therefore stay in place for the whole call. It is
    // emptied and reused for each entity.
    std::vector<LampDxfPair> entity;
    // Runs when the next code 0 shows that the collected groups are complete. Section markers
    // arrive the same way as entities and only change the state; entities outside ENTITIES are
    // dropped without being counted.
    const auto finishEntity = [&] {
        const std::string_view value = entity.front().value;
        if (value == "ENDSEC") {
            sectionOpen = false;
            section.clear();
        } else if (value == "SECTION") {
            // The section's name must be the group right after the marker, and a section may not
            // start while another is open.
            if (sectionOpen || entity.size() < 2 || entity[1].code != 2)
                throw ImportError("Malformed DXF SECTION.");
            sectionOpen = true;
            section = entity[1].value;
            if (section == "ENTITIES")
                sawEntities = true;
        } else if (sectionOpen && section == "ENTITIES") {
            readEntity(entity, state, result);
        }
        entity.clear();
    };
    const auto group = [&](const LampDxfPair& pair) {
        if (pair.code == 0) {
            // Must come before the EOF test, or the last marker before EOF, normally the closing
            // ENDSEC, would never be handled.
            if (!entity.empty())
                finishEntity();
            if (pair.value == "EOF") {
                sawEof = true;
                return false;
            }
        }
        // Pairs before the first entity belong to none.
        if (pair.code == 0 || !entity.empty())
            entity.push_back(pair);
        return true;
    };
    readPairs(text, group, meter);
    // Without an EOF group nothing has completed the last entity yet. Finishing it here lets its
    // own refusal come before the one about the missing EOF.
    if (!sawEof && !entity.empty())
        finishEntity();
    if (!sawEof || pairCount == 0)
        throw ImportError("Incomplete ASCII DXF: expected ENTITIES, ENDSEC and EOF.");
    if (sectionOpen)
        throw ImportError("DXF EOF before ENDSEC.");
    if (!sawEntities)
        throw ImportError("Incomplete ASCII DXF: expected ENTITIES, ENDSEC and EOF.");

    LampDrawing& drawing = state.drawing;
    // Has to be taken before the insert below. Three LINEs and one LWPOLYLINE of four vertices
    // give a count of 3 and six segments in all.
    drawing.lineSegmentCount = drawing.segments.size();
    drawing.segments.insert(drawing.segments.end(), state.polylineSegments.begin(), state.polylineSegments.end());

    // Added before the refusals that follow, so a drawing without labels still comes back with the
    // list of what was skipped.
    for (const auto& [name, count] : state.skipped)
        result.warnings.push_back("Skipped " + name + " (" + std::to_string(count) + ").");
    if (state.legacyColors > 0)
        result.warnings.push_back("Used Rarovo legacy palette for " + std::to_string(state.legacyColors) +
                                  " circles with missing/inherited/non-basic ACI or true color. This is not full CAD "
                                  "color resolution.");
    if (drawing.labels.empty())
        throw ImportError("No Cn-Pn port labels found. Lamp mode requires connected port TEXT/MTEXT; select Geometry "
                          "Sampling explicitly for ordinary CAD contours.");
    if (drawing.circles.empty())
        throw ImportError("Lamp DXF contains no CIRCLE entities.");

    // Sorting puts equal controller and port pairs side by side, so the loop below needs to
    // compare neighbours only. Because the sort is stable, the refusal names the label that comes
    // later in the file.
    std::stable_sort(drawing.labels.begin(), drawing.labels.end(), [](const PortLabel& a, const PortLabel& b) {
        return a.controller != b.controller ? a.controller < b.controller : a.port < b.port;
    });
    for (std::size_t k = 1; k < drawing.labels.size(); ++k) {
        if (drawing.labels[k].controller == drawing.labels[k - 1].controller &&
            drawing.labels[k].port == drawing.labels[k - 1].port)
            throw ImportError("Duplicate controller/port label: " + drawing.labels[k].text + ".");
    }
    // Each circle is a possible lamp, so their number is held to the caller's point limit before
    // wiring starts.
    if (drawing.circles.size() > options.maxPoints)
        throw ImportError("DXF CIRCLE count exceeds the configured point-count safety limit.");
    // A member of a local object is not moved on return by itself; without the explicit move the
    // lists would be copied.
    return std::move(state.drawing);
}

} // namespace orvane
