// A byte-level walk over JSON text that follows only its nesting, member names and array entries.
// It accepts everything the project parser accepts (and some text it refuses): where it cannot
// follow the text it stops counting, and the parser that runs afterwards reports the fault.
#include "storage/JsonEntryCounter.h"

#include <cstring>

namespace orvane {

namespace {

// Walks JSON text as a state machine and counts the entries of arrays found at given paths without
// building a tree. Each open container has a Frame on m_stack whose bit masks, one bit per path,
// tell which paths lead through it and which end at it. A key or an array entry sets the mask
// `next`, and the container opened as that value takes its own masks from there. All state lives
// in members, so feed can stop at any byte and go on with the next part; once the state is Lost or
// TooDeep, further text is ignored.
constexpr std::size_t kMaxKeptStringBytes = 64;
// Escapes make the text of a short name up to six times longer than the name.
constexpr std::size_t kMaxKeptRawBytes = kMaxKeptStringBytes * 6;
// Paths are tracked as bits of 32-bit masks, so there can be no more of them than bits.
constexpr std::size_t kMaxPaths = 32;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsScalar(char c)
{
    return isSpace(c) || c == ',' || c == ']' || c == '}';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of a string's raw bytes with its escapes resolved. Characters outside ASCII given as
// escapes become a byte no member name of ours holds, which is all a comparison needs.
std::string unescape(const std::string& raw)
{
    if (raw.find('\\') == std::string::npos)
        return raw;
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            int code = 0;
            // At this point i is on the 'u', so the four digits are at i + 1 to i + 4 and the last
            // must lie inside the text. An invalid escape yields 0xFF and leaves the bytes after
            // the 'u' to be copied as plain text.
            bool valid = i + 4 < raw.size();
            for (std::size_t k = 1; valid && k <= 4; ++k) {
                const int digit = hexValue(raw[i + k]);
                valid = digit >= 0;
                code = code * 16 + digit;
            }
            out.push_back(valid && code < 0x80 ? char(code) : char(0xFF));
            if (valid)
                i += 4;
            break;
        }
        default:
            out.push_back(e);
            break;
        }
    }
    return out;
}

} // namespace

JsonEntryCounter::JsonEntryCounter(std::vector<Path> paths, std::vector<std::string> rootMembers)
    : m_paths(std::move(paths))
    , m_rootMembers(std::move(rootMembers))
    , m_counts(m_paths.size(), 0)
    , m_rootPresent(m_rootMembers.size(), false)
    , m_rootStrings(m_rootMembers.size())
{
    // The counts were sized before this cut, so asking for the count of a dropped path stays in
    // range and gives 0.
    if (m_paths.size() > kMaxPaths)
        m_paths.resize(kMaxPaths);
}

// Returns the paths whose step at the innermost container's depth fits `key`, or is "*" when `key`
// is null for an array. The depth comes from m_stack, so `frame` has to be its top entry.
std::uint32_t JsonEntryCounter::matchStep(const Frame& frame, const std::string* key) const
{
    const std::size_t depth = m_stack.size() - 1;
    std::uint32_t matched = 0;
    for (std::size_t p = 0; p < m_paths.size(); ++p) {
        if (!(frame.alive & (1U << p)) || m_paths[p].steps.size() <= depth)
            continue;
        const std::string& step = m_paths[p].steps[depth];
        if (key ? step == *key : step == "*")
            matched |= 1U << p;
    }
    return matched;
}

void JsonEntryCounter::push(bool isArray)
{
    if (m_stack.size() >= MaxDepth) {
        m_state = State::TooDeep;
        return;
    }
    Frame frame;
    frame.isArray = isArray;
    if (m_stack.empty()) {
        // The root takes every path. Shifting a 32-bit value by 32 is undefined, hence the
        // separate case for a full mask.
        frame.alive = m_paths.size() >= 32 ? ~0U : (1U << m_paths.size()) - 1;
    } else {
        const std::uint32_t reached = m_stack.back().next;
        const std::size_t depth = m_stack.size(); // the new container's depth
        for (std::size_t p = 0; p < m_paths.size(); ++p) {
            if (!(reached & (1U << p)))
                continue;
            // A path ends here when it has as many steps as the new container's depth. For the
            // steps "a", "*", "b", the root is depth 0, the array under "a" depth 1, its object
            // entries depth 2 and the array under "b" depth 3, where the path's bit moves from
            // alive to counted.
            if (m_paths[p].steps.size() == depth) {
                if (isArray)
                    frame.counted |= 1U << p;
            } else {
                frame.alive |= 1U << p;
            }
        }
    }
    m_stack.push_back(frame);
    // Must follow push_back, because matchStep reads the depth from the stack. All entries of an
    // array continue the same paths, so one match at its opening serves for each of them; an
    // object matches anew at every key.
    if (isArray)
        m_stack.back().next = matchStep(m_stack.back(), nullptr);
    m_state = isArray ? State::ValueOrEnd : State::KeyOrEnd;
}

void JsonEntryCounter::pop(bool isArray)
{
    if (m_stack.empty() || m_stack.back().isArray != isArray) {
        m_state = State::Lost;
        return;
    }
    m_stack.pop_back();
    m_state = m_stack.empty() ? State::Done : State::AfterValue;
}

void JsonEntryCounter::startValue(char first)
{
    if (!m_stack.empty()) {
        // The root value is not counted, as it lies in no container. Counting comes before push,
        // while the top of the stack is still the container that holds the value.
        ++m_entries;
        const Frame& top = m_stack.back();
        if (top.counted) {
            for (std::size_t p = 0; p < m_paths.size(); ++p) {
                if ((top.counted & (1U << p)) && (!m_paths[p].objectsOnly || first == '{'))
                    ++m_counts[p];
            }
        }
    }
    switch (first) {
    case '{':
        push(false);
        return;
    case '[':
        push(true);
        return;
    case '"':
        m_stringIsKey = false;
        m_keepString = !m_stack.empty() && m_stack.size() == 1 && m_stack.back().watchedMember >= 0;
        // Dropping the string of an earlier member of the same name first means that a new one too
        // long to keep leaves no stale value behind.
        if (m_keepString)
            m_rootStrings[std::size_t(m_stack.back().watchedMember)].reset();
        m_raw.clear();
        m_stringTooLong = false;
        m_escape = false;
        m_state = State::String;
        return;
    default:
        if (m_stack.size() == 1 && m_stack.back().watchedMember >= 0)
            m_rootStrings[std::size_t(m_stack.back().watchedMember)].reset();
        m_state = State::Scalar;
        return;
    }
}

void JsonEntryCounter::endString()
{
    if (!m_stringIsKey) {
        if (m_keepString && !m_stringTooLong) {
            std::string value = unescape(m_raw);
            // The raw limit lets through up to 384 bytes, so the 64-byte limit is checked again on
            // the resolved text. The top frame is still the one seen when the string began, since
            // nothing is pushed or popped inside a string.
            if (value.size() <= kMaxKeptStringBytes)
                m_rootStrings[std::size_t(m_stack.back().watchedMember)] = std::move(value);
        }
        m_state = State::AfterValue;
        return;
    }
    Frame& top = m_stack.back();
    // Cleared before matching, so that a key too long to keep matches nothing instead of
    // inheriting the paths or watched member of the key before it.
    top.next = 0;
    top.watchedMember = -1;
    if (!m_stringTooLong) {
        const std::string key = unescape(m_raw);
        if (top.alive)
            top.next = matchStep(top, &key);
        if (m_stack.size() == 1) {
            for (std::size_t m = 0; m < m_rootMembers.size(); ++m) {
                if (m_rootMembers[m] == key) {
                    top.watchedMember = int(m);
                    m_rootPresent[m] = true;
                }
            }
        }
    }
    m_state = State::Colon;
}

void JsonEntryCounter::feed(const char* data, std::size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    // A byte order mark before the root value is skipped, as the parser does.
    static const char bom[] = "\xEF\xBB\xBF";
    while (m_state == State::Start && p < end) {
        // m_bomSeen carries over between calls, so a mark split across parts is still recognised.
        // A mark broken off after one or two bytes ends the walk as Lost; otherwise the current
        // byte is left for the main loop to read as the root value.
        if (m_bomSeen < 3 && *p == bom[m_bomSeen]) {
            ++m_bomSeen;
            ++p;
            continue;
        }
        if (m_bomSeen != 0 && m_bomSeen != 3) {
            m_state = State::Lost;
            return;
        }
        m_state = State::Value;
    }

    while (p < end) {
        switch (m_state) {
        case State::String: {
            // Runs of plain characters are skipped (or kept) whole.
            if (m_escape) {
                m_escape = false;
                if (m_keepString)
                    m_raw.push_back(*p);
                ++p;
                continue;
            }
            const auto* quote = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
            const char* stop = quote ? quote : end;
            // Searching only up to the quote finds a backslash in front of it. In the text a\"b"
            // the first quote is at offset 2 but the backslash at 1, so the run stops at 1 and
            // that quote is taken as escaped.
            const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', std::size_t(stop - p)));
            if (backslash)
                stop = backslash;
            if (m_keepString) {
                // A string over the limit is still followed to its closing quote, or the nesting
                // after it would be misread; its text is just not used.
                if (m_raw.size() + std::size_t(stop - p) > kMaxKeptRawBytes)
                    m_stringTooLong = true;
                else
                    m_raw.append(p, std::size_t(stop - p));
            }
            p = stop;
            if (p == end)
                continue;
            if (*p == '\\') {
                m_escape = true;
                if (m_keepString && !m_stringTooLong)
                    m_raw.push_back('\\');
                ++p;
                continue;
            }
            ++p; // the closing quote
            endString();
            continue;
        }
        case State::Scalar:
            while (p < end && !endsScalar(*p))
                ++p;
            // The delimiter is not consumed, because AfterValue has to see the comma or bracket.
            // When the part ends first, the state stays Scalar and the value goes on in the next
            // call.
            if (p < end)
                m_state = State::AfterValue;
            continue;
        case State::Done:
            // Only white space may follow; anything else is the parser's to report.
            if (!isSpace(*p))
                m_state = State::Lost;
            ++p;
            continue;
        case State::Lost:
        case State::TooDeep:
            return;
        default:
            break;
        }

        const char c = *p++;
        if (isSpace(c))
            continue;
        switch (m_state) {
        case State::Value:
            startValue(c);
            break;
        case State::ValueOrEnd:
            if (c == ']')
                pop(true);
            else
                startValue(c);
            break;
        case State::KeyOrEnd:
        case State::Key:
            // A closing brace is accepted right after the opening one, but not after a comma,
            // where the state is Key.
            if (c == '}' && m_state == State::KeyOrEnd) {
                pop(false);
            } else if (c == '"') {
                m_stringIsKey = true;
                m_keepString = true;
                m_stringTooLong = false;
                m_escape = false;
                m_raw.clear();
                m_state = State::String;
            } else {
                m_state = State::Lost;
            }
            break;
        case State::Colon:
            m_state = c == ':' ? State::Value : State::Lost;
            break;
        case State::AfterValue:
            if (m_stack.empty())
                m_state = State::Lost;
            else if (c == ',')
                m_state = m_stack.back().isArray ? State::Value : State::Key;
            else if (c == ']' || c == '}')
                pop(c == ']');
            else
                m_state = State::Lost;
            break;
        default:
            m_state = State::Lost;
            break;
        }
    }
}

} // namespace orvane
