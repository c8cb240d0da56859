// Equal label texts met while reading a design, made one shared label: a file holds a layer name
// once per lamp, and without this every lamp of a reopened design would carry its own copy. A
// pool lives only as long as one read.
#pragma once

#include "model/LampLabel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace orvane {

// Two ways to find a text met before. The last few texts (neighbouring lamps mostly carry the same
// label, or take turns among a few, such as two ports' labels) are compared directly, which costs a
// comparison or two of bytes already in the cache. A table finds texts met further back; a look-up
// there costs a hash of the text and a miss in memory or two, so it is asked only while it finds
// something: after a stretch in which it found too little (texts seldom met twice, such as a
// numbered label on every lamp) it rests for ever longer stretches, looking again now and then.
class LampLabelPool {
public:
    LampLabel label(std::string_view text)
    {
        if (text.empty())
            return {};
        for (std::size_t i = 0; i < m_recent.size(); ++i) {
            const LampLabel& recent = m_recent[i];
            if (sameText(recent, text)) {
                // The one found goes first: the next lamp most likely carries it again.
                std::rotate(m_recent.begin(), m_recent.begin() + std::ptrdiff_t(i),
                            m_recent.begin() + std::ptrdiff_t(i) + 1);
                return m_recent.front();
            }
        }
        LampLabel found = fromTable(text);
        std::rotate(m_recent.rbegin(), m_recent.rbegin() + 1, m_recent.rend());
        m_recent.front() = found;
        return found;
    }

    // The most texts compared directly.
    static constexpr std::size_t RecentTexts = 4;
    // Look-ups in a stretch of the table's; it rests when fewer than one in FindsPerStretch found.
    static constexpr std::size_t StretchLookUps = 1024;
    static constexpr std::size_t FindsPerStretch = 8;
    // The longest rest, in texts not found among the last few: the table looks again at least this
    // often, so that a file whose texts repeat only later is still shared.
    static constexpr std::size_t LongestRest = std::size_t(1) << 16;
    // Entries the table holds at most; it starts afresh when full (one-off texts leave with it).
    static constexpr std::size_t TableEntries = std::size_t(1) << 16;

private:
    // Texts of one length that differ mostly differ at the end (a number counted up) or the start:
    // those bytes are compared before the rest.
    static bool sameText(const LampLabel& label, std::string_view text)
    {
        if (label.size() != text.size() || label.empty())
            return false;
        const std::string& held = label.str();
        return held.back() == text.back() && held.front() == text.front() && std::string_view(held) == text;
    }

    LampLabel fromTable(std::string_view text)
    {
        if (m_resting > 0) {
            --m_resting;
            return LampLabel(std::string(text));
        }
        ++m_lookUps;
        LampLabel label;
        if (const auto found = m_labels.find(text); found != m_labels.end()) {
            ++m_finds;
            label = found->second;
        } else {
            label = LampLabel(std::string(text));
            if (m_labels.size() >= TableEntries)
                m_labels.clear();
            // The key views the label's own text, which the table keeps alive.
            m_labels.emplace(std::string_view(label.str()), label);
        }
        if (m_lookUps == StretchLookUps) {
            if (m_finds * FindsPerStretch < m_lookUps) {
                m_rest = std::min(std::max(2 * m_rest, StretchLookUps), LongestRest);
                m_resting = m_rest;
            } else {
                m_rest = 0;
            }
            m_lookUps = 0;
            m_finds = 0;
        }
        return label;
    }

    std::array<LampLabel, RecentTexts> m_recent;
    std::unordered_map<std::string_view, LampLabel> m_labels;
    std::size_t m_lookUps = 0; // in the table's current stretch
    std::size_t m_finds = 0;
    std::size_t m_rest = 0;    // the length of the last rest
    std::size_t m_resting = 0; // texts still to pass the table by
};

} // namespace orvane
