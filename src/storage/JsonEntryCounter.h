// Counts the entries of chosen JSON arrays while the text streams past, building nothing, so that
// a reader can refuse a file by its counts before the text is parsed into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class JsonEntryCounter {
public:
    // A path names the member steps from the root object; "*" steps into every entry of an array.
    // Entries of every array found at a path are counted; with objectsOnly, only object entries.
    struct Path {
        std::vector<std::string> steps;
        bool objectsOnly = false;
    };

    // `rootMembers`: members of the root object whose presence (and short string value) is kept.
    explicit JsonEntryCounter(std::vector<Path> paths, std::vector<std::string> rootMembers = {});

    // Feeds the next part of the text; parts may split tokens anywhere.
    void feed(const char* data, std::size_t size);

    // Entries counted so far over all arrays at path `path` (index into the constructor's list).
    std::uint64_t count(std::size_t path) const { return m_counts[path]; }

    // True when the text strays from JSON so that counting stopped: the counts are then
    // incomplete and prove nothing; the parser will report the fault.
    bool lost() const { return m_state == State::Lost; }

    // True when a container opened deeper than the JSON parser follows (MaxDepth levels); counting
    // stopped there, so the counter's memory stays bounded by that depth whatever the text.
    bool tooDeep() const { return m_state == State::TooDeep; }
    static constexpr std::size_t MaxDepth = 1024;

    // Values met inside containers so far (array entries and member values, at every depth).
    std::uint64_t entries() const { return m_entries; }

    bool hasRootMember(std::size_t member) const { return m_rootPresent[member]; }
    // The value of a watched root member when it is a string of at most 64 bytes.
    const std::optional<std::string>& rootString(std::size_t member) const { return m_rootStrings[member]; }

private:
    enum class State : std::uint8_t {
        Start,
        Value,
        ValueOrEnd,
        KeyOrEnd,
        Key,
        Colon,
        AfterValue,
        String,
        Scalar,
        Done,
        Lost,
        TooDeep
    };
    struct Frame {
        bool isArray = false;
        std::uint32_t alive = 0;   // paths whose steps so far lead to this container
        std::uint32_t counted = 0; // paths counting this array's entries
        std::uint32_t next = 0;    // paths a value at the current key or entry continues
        int watchedMember = -1;    // root object only: watched member at the current key
    };

    void startValue(char first);
    void push(bool isArray);
    void pop(bool isArray);
    void endString();
    void finishToken();
    std::uint32_t matchStep(const Frame& frame, const std::string* key) const;

    std::vector<Path> m_paths;
    std::vector<std::string> m_rootMembers;
    std::vector<std::uint64_t> m_counts;
    std::vector<bool> m_rootPresent;
    std::vector<std::optional<std::string>> m_rootStrings;
    std::vector<Frame> m_stack;
    std::uint64_t m_entries = 0;
    State m_state = State::Start;
    std::size_t m_bomSeen = 0;

    // The string being read: a member name (always kept, up to a small length) or a value.
    bool m_stringIsKey = false;
    bool m_keepString = false;
    bool m_escape = false;
    bool m_stringTooLong = false;
    std::string m_raw;
};

} // namespace orvane
