// Reading the lists in the writer's forms only (every member once, known members, plain numbers and
// strings) keeps the values exactly what the JSON readers would make of the same text; any other
// form makes the whole list go to the parser.
#include "storage/DesignListText.h"

#include "model/LampLabelPool.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace orvane {

namespace {

// Pulls the point, edge and lamp id lists out of an index's JSON text in one forward walk, then
// overwrites them with spaces for the parser that follows. DesignListText::take runs a Reader over
// the whole text; walkObject descends to the lists, takePoints and takeList read them, and each
// list read leaves a Blank marking its bytes. Two kinds of refusal must stay apart: a list in an
// unexpected form is skipped and remains in the text, while a failed walk discards everything. The
// text is written to only after the walk has reached its end, so a failure leaves it unchanged.
const Color kPointFallbackColor{255, 255, 255, 255, 0};
// Like the color above, laid down before a record's members are read: a record without a color, or
// with one naming just some channels, keeps the rest from here.
const Color kEdgeFallbackColor{96, 116, 140, 255, 0};
// 2^53 - 1, the end of the range in which a double holds every integer exactly. A larger
// identifier is read here only as a digit string.
constexpr std::uint64_t kMaxExactIdentifier = 9007199254740991ULL;
// Applies to the background points and the points of all graphs together, as takePoints adds them
// to one total.
constexpr std::uint64_t kMaxPoints = 2000000;

// A cursor over text it does not own. The methods report refusal by returning false and then leave
// the cursor wherever they stopped, so a caller that wants another try must save `p` and put it
// back, as takeList does.
class Reader {
public:
    Reader(const char* begin, const char* end)
        : p(begin)
        , end(end)
    {}

    const char* p;
    const char* const end;
    // Equal labels of the whole read become one shared text, as an import makes them.
    LampLabelPool labels;

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // White space before the character is consumed even when the answer is false, which is
    // harmless between JSON tokens.
    bool take(char c)
    {
        skipSpace();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    bool peek(char c)
    {
        skipSpace();
        return p < end && *p == c;
    }

    // A string without escapes, its content returned; false for any other string or no string.
    bool plainString(std::string_view& text)
    {
        // The returned view points into the text itself, so it holds only while the buffer is
        // unchanged; blanking therefore waits until the walk is over. Bytes from 0x80 up pass
        // here, and callers that need plain ASCII check for it themselves.
        skipSpace();
        if (p >= end || *p != '"')
            return false;
        const char* start = ++p;
        while (p < end && *p != '"') {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\\' || c < 0x20)
                return false;
            ++p;
        }
        if (p >= end)
            return false;
        text = std::string_view(start, std::size_t(p - start));
        ++p;
        return true;
    }

    // Skips any JSON value; false when the text is not one.
    bool skipValue()
    {
        skipSpace();
        if (p >= end)
            return false;
        if (*p == '"')
            return skipString();
        // A bare number or word is only measured up to the next delimiter, not checked for
        // spelling. Its bytes stay in the text, so the parser still judges them.
        if (*p != '{' && *p != '[') {
            const char* start = p;
            while (p < end && *p != ',' && *p != ']' && *p != '}' && *p != ' ' && *p != '\n' && *p != '\r' &&
                   *p != '\t')
                ++p;
            return p > start;
        }
        // Depth counts both bracket kinds together. Strings are skipped as units, so a bracket
        // inside one, as in {"a":"]"}, does not change the depth.
        std::size_t depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++p;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    }

    bool skipString()
    {
        ++p; // the opening quote
        while (p < end) {
            // An escape takes two bytes at once, so the quote in \" does not end the string.
            if (*p == '\\')
                p += 2;
            else if (*p++ == '"')
                return true;
        }
        return false;
    }

    // A JSON number token; `integral` when it has neither fraction nor exponent.
    bool numberToken(std::string_view& token, bool& integral)
    {
        skipSpace();
        const char* start = p;
        if (p < end && *p == '-')
            ++p;
        if (p >= end || *p < '0' || *p > '9')
            return false;
        // A leading zero ends the integer part. For 012 the token is 0, and the 2-digit rest then
        // fails the caller's search for a comma or closing bracket, which sends the list to the
        // parser.
        if (*p == '0')
            ++p;
        else
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        integral = true;
        if (p < end && *p == '.') {
            integral = false;
            ++p;
            if (p >= end || *p < '0' || *p > '9')
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= end || *p < '0' || *p > '9')
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        token = std::string_view(start, std::size_t(p - start));
        return true;
    }

    // A finite number as the JSON parser gives it: integers through 64 bits (so -0 is 0).
    bool number(double& value)
    {
        std::string_view token;
        bool integral = false;
        if (!numberToken(token, integral))
            return false;
        // An integer outside the signed 64-bit range is refused instead of being rounded to a
        // double here, which leaves its list to the parser.
        if (integral) {
            std::int64_t whole = 0;
            const auto [ptr, error] = std::from_chars(token.data(), token.data() + token.size(), whole);
            if (error != std::errc() || ptr != token.data() + token.size())
                return false;
            value = double(whole);
            return true;
        }
        // from_chars ignores the locale, so the decimal point is a dot everywhere, and it reports
        // a value such as 1e400 as out of range.
        const auto [ptr, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        return error == std::errc() && ptr == token.data() + token.size();
    }

    // The token must have no fraction or exponent: 3.0 and 3e0 are refused even though their value
    // is whole. Both bounds are inclusive.
    bool integer(std::int64_t& value, std::int64_t low, std::int64_t high)
    {
        std::string_view token;
        bool integral = false;
        if (!numberToken(token, integral) || !integral)
            return false;
        const auto [ptr, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        return error == std::errc() && ptr == token.data() + token.size() && value >= low && value <= high;
    }

    // Canonical decimal digits in a string, as identifiers and index integers are written.
    bool digitString(std::uint64_t& value)
    {
        std::string_view text;
        // Only the one canonical spelling passes: "0" and "42" do, "" and "042" do not. A number
        // above 64 bits fails in from_chars.
        if (!plainString(text) || text.empty() || (text.size() > 1 && text[0] == '0'))
            return false;
        const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && ptr == text.data() + text.size() && text[0] != '-' && text[0] != '+';
    }

    // Members of an object in the writer's form: each of `names` at most once, nothing else.
    template<typename Member>
    bool members(std::initializer_list<std::string_view> names, Member member)
    {
        if (!take('{'))
            return false;
        // Bit n stands for the n-th entry of `names`, so a list may hold at most 32 names. Members
        // that are absent are no error; the target keeps what the caller stored in it before.
        std::uint32_t seen = 0;
        if (take('}'))
            return true;
        do {
            std::string_view key;
            if (!plainString(key) || !take(':'))
                return false;
            std::uint32_t bit = 1;
            bool known = false;
            for (const std::string_view name : names) {
                if (name == key) {
                    known = true;
                    break;
                }
                bit <<= 1;
            }
            if (!known || (seen & bit))
                return false;
            seen |= bit;
            // The callback must consume exactly the member's value, since the next thing expected
            // is a comma or the closing brace.
            if (!member(key))
                return false;
        } while (take(','));
        return take('}');
    }

    bool color(Color& color)
    {
        return members({"red", "green", "blue", "alpha", "white"}, [&](std::string_view key) {
            std::int64_t value = 0;
            if (!integer(value, 0, 255))
                return false;
            const auto channel = std::uint8_t(value);
            if (key == "red")
                color.r = channel;
            else if (key == "green")
                color.g = channel;
            else if (key == "blue")
                color.b = channel;
            else if (key == "alpha")
                color.a = channel;
            else
                color.w = channel;
            return true;
        });
    }

    bool point(LightPoint& point)
    {
        // takePoints reuses one object whose contents were moved away, so every read starts from a
        // fresh point with these defaults; otherwise a missing member would show the previous
        // point's value.
        point = LightPoint();
        point.id = 0;
        point.lampId = 0;
        point.x = 0;
        point.y = 0;
        point.radius = 0.5;
        point.row = 0;
        point.column = 0;
        point.color = kPointFallbackColor;
        return members({"id", "lampId", "x", "y", "radius", "row", "column", "color", "label"},
                       [&](std::string_view key) {
                           std::int64_t whole = 0;
                           if (key == "id")
                               return digitString(point.id);
                           if (key == "lampId")
                               return digitString(point.lampId);
                           if (key == "x")
                               return number(point.x);
                           if (key == "y")
                               return number(point.y);
                           if (key == "radius")
                               return number(point.radius);
                           if (key == "row" || key == "column") {
                               if (!integer(whole, INT32_MIN, INT32_MAX))
                                   return false;
                               (key == "row" ? point.row : point.column) = std::int32_t(whole);
                               return true;
                           }
                           if (key == "color")
                               return color(point.color);
                           std::string_view label;
                           if (!plainString(label))
                               return false;
                           // plainString has already refused control characters and escapes, so
                           // with this check a label is printable ASCII from 0x20 to 0x7E. Any
                           // other label sends the whole list to the parser.
                           for (const char c : label) {
                               if (static_cast<unsigned char>(c) > 0x7E)
                                   return false;
                           }
                           point.label = labels.label(label);
                           return true;
                       });
    }

    // Edge ends may be written as a digit string or as a plain number, unlike point ids, which are
    // read as strings only. The plain form stops at 2^53 - 1, the string form at the 64-bit limit.
    bool identifier(std::uint64_t& id)
    {
        if (peek('"'))
            return digitString(id);
        std::int64_t whole = 0;
        if (!integer(whole, 0, std::int64_t(kMaxExactIdentifier)))
            return false;
        id = std::uint64_t(whole);
        return true;
    }

    bool edge(LightEdge& edge)
    {
        edge = LightEdge{0, 0, kEdgeFallbackColor};
        return members({"from", "to", "color"}, [&](std::string_view key) {
            if (key == "from")
                return identifier(edge.from);
            if (key == "to")
                return identifier(edge.to);
            return color(edge.color);
        });
    }

    // Entries of an array, each read by `entry`; false for anything else.
    template<typename Entry>
    bool entries(Entry entry)
    {
        // `entry` must consume exactly one value. An empty array succeeds without calling it, and
        // a trailing comma fails because `entry` then meets the closing bracket.
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!entry())
                return false;
        } while (take(','));
        return take(']');
    }
};

// The bytes between an array's brackets, `to` exclusive. For [] both pointers are equal and
// nothing is blanked.
struct Blank {
    const char* from;
    const char* to;
};

// An array at the reader read with `read` into `out`: on success its inside is to be blanked; in
// any other form it is skipped and left to the parser. False only when the text is not JSON.
template<typename T, typename Read>
bool takeList(Reader& reader, std::vector<Blank>& blanks, std::optional<std::vector<T>>& out, Read read)
{
    // Space is skipped first so that `start` is the opening bracket itself; start + 1 below relies
    // on that.
    reader.skipSpace();
    const char* start = reader.p;
    std::vector<T> values;
    const bool taken = reader.entries([&] {
        values.emplace_back();
        return read(reader, values.back());
    });
    if (taken) {
        // The brackets stay outside the blanked range, so the parser later sees a valid empty
        // array in place of the list.
        blanks.push_back({start + 1, reader.p - 1});
        out = std::move(values);
        return true;
    }
    // A half-read list is dropped whole. Going back to its start lets skipValue pass over it, so
    // the walk goes on with the next member and the parser gets the list complete.
    reader.p = start;
    out.reset();
    return reader.skipValue();
}

// takeList for a point list, counting its entries into `counted` and keeping no point beyond
// the most a project may hold.
bool takePoints(Reader& reader, std::vector<Blank>& blanks, std::optional<std::vector<LightPoint>>& out,
                std::uint64_t& counted)
{
    reader.skipSpace();
    const char* start = reader.p;
    // Counted first, so the list is built at its size; a list that takes the design past the
    // limit is left to the parser, which refuses the design by its count before building it.
    std::uint64_t entries = 0;
    const bool listed = reader.entries([&] {
        ++entries;
        return reader.skipValue();
    });
    reader.p = start;
    // The inner min keeps the unsigned subtraction from wrapping. With 1,500,000 points already
    // counted, 500,000 more fit, so a list of 600,000 is left in the text.
    if (!listed || entries > kMaxPoints - std::min(counted, kMaxPoints)) {
        out.reset();
        return reader.skipValue();
    }
    // `counted` rises with each point read, so a list that fails midway must hand back its share,
    // or later lists would find less room than there is.
    const std::uint64_t before = counted;
    std::vector<LightPoint> values;
    values.reserve(std::size_t(entries));
    LightPoint point;
    const bool taken = reader.entries([&] {
        if (!reader.point(point))
            return false;
        ++counted;
        values.push_back(std::move(point));
        return true;
    });
    if (taken) {
        blanks.push_back({start + 1, reader.p - 1});
        out = std::move(values);
        return true;
    }
    counted = before;
    reader.p = start;
    out.reset();
    return reader.skipValue();
}

// Members of any object, each name at most once among `watched`; others are passed on too.
template<typename Member>
bool walkObject(Reader& reader, std::initializer_list<std::string_view> watched, Member member)
{
    if (!reader.take('{'))
        return false;
    if (reader.take('}'))
        return true;
    std::uint32_t seen = 0;
    do {
        reader.skipSpace();
        std::string_view key;
        // A name with escapes could spell a watched one: such text is left to the parser whole.
        if (!reader.plainString(key) || !reader.take(':'))
            return false;
        // Unlike Reader::members, an unknown name is no error here: it matches no bit, may repeat,
        // and still goes to the callback, which must consume its value. A repeated watched name
        // ends the walk, as two lists would then claim the same place.
        std::uint32_t bit = 1;
        for (const std::string_view name : watched) {
            if (name == key) {
                if (seen & bit)
                    return false;
                seen |= bit;
                break;
            }
            bit <<= 1;
        }
        if (!member(key))
            return false;
    } while (reader.take(','));
    return reader.take('}');
}

bool readEdge(Reader& reader, LightEdge& edge)
{
    return reader.edge(edge);
}

// Lamp ids are read as digit strings only; a plain number among them leaves the whole list to the
// parser.
bool readIndexInteger(Reader& reader, std::uint64_t& value)
{
    return reader.digitString(value);
}

} // namespace

DesignListText DesignListText::take(QByteArray& indexText)
{
    DesignListText lists;
    std::vector<Blank> blanks;
    Reader reader(indexText.constData(), indexText.constData() + indexText.size());

    // Reads one object of "graphs"; `entry` is its position in that array.
    const auto graph = [&](std::size_t entry) {
        return walkObject(reader, {"points", "edges"}, [&](std::string_view key) {
            if (key == "points") {
                std::optional<std::vector<LightPoint>> points;
                if (!takePoints(reader, blanks, points, lists.pointEntries))
                    return false;
                // An empty optional means the list is still in the text. No map entry is made
                // then, which keeps it distinct from a list that was read and is empty.
                if (points)
                    lists.graphPoints.emplace(entry, std::move(*points));
                return true;
            }
            if (key == "edges") {
                std::optional<std::vector<LightEdge>> edges;
                if (!takeList(reader, blanks, edges, readEdge))
                    return false;
                if (edges)
                    lists.graphEdges.emplace(entry, std::move(*edges));
                return true;
            }
            return reader.skipValue();
        });
    };
    const auto design = [&] {
        return walkObject(reader, {"backgroundPoints", "graphs"}, [&](std::string_view key) {
            if (key == "backgroundPoints")
                return takePoints(reader, blanks, lists.backgroundPoints, lists.pointEntries);
            // "graphs" in any form but an array is skipped as it stands. The check comes first
            // because entries() would fail on it and end the whole walk.
            if (key != "graphs" || !reader.peek('['))
                return reader.skipValue();
            std::size_t entry = 0;
            // Entries that are not objects are counted too, so the map keys remain array
            // positions: in [null, {...}] the object is entry 1.
            return reader.entries([&] { return reader.peek('{') ? graph(entry++) : (++entry, reader.skipValue()); });
        });
    };
    const bool walked = walkObject(reader, {"design", "lampIds"}, [&](std::string_view key) {
        if (key == "lampIds")
            return takeList(reader, blanks, lists.lampIds, readIndexInteger);
        if (key == "design" && reader.peek('{'))
            return design();
        return reader.skipValue();
    });
    reader.skipSpace();
    // Anything but white space after the closing brace also counts as failure. The lists gathered
    // so far are thrown away and, as no byte has been blanked yet, the parser gets the full text.
    if (!walked || reader.p != reader.end)
        return DesignListText();

    // data() may detach a shared array and move it to a new buffer, while the blanks still point
    // into the old one. They are therefore turned into offsets: in a text of 100 bytes, a start 60
    // before the end gives -60 + 100 = 40.
    char* const data = indexText.data();
    for (const Blank& blank : blanks)
        std::memset(data + (blank.from - reader.end + indexText.size()), ' ', std::size_t(blank.to - blank.from));
    return lists;
}

} // namespace orvane
