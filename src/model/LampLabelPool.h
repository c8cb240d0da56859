// Equal label texts met while reading a design, made one shared label: a file holds a layer name
// once per lamp, and without this every lamp of a reopened design would carry its own copy. A
// pool lives only as long as one read. Its table stops growing once it is large and saves less
// than it costs (texts seldom met twice, such as a numbered label on every lamp).
#pragma once

#include "model/LampLabel.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace orvane {

class LampLabelPool {
public:
    LampLabel label(std::string_view text)
    {
        if (text.empty())
            return {};
        // Neighbouring lamps mostly carry the same label: no look-up for them.
        if (!m_last.empty() && m_last.str() == text) {
            ++m_hits;
            return m_last;
        }
        const auto found = m_labels.find(text);
        if (found != m_labels.end()) {
            ++m_hits;
            m_last = found->second;
            return m_last;
        }
        LampLabel made{std::string(text)};
        // An entry costs about what a shared text saves, so past a small table only one that
        // keeps earning its room grows.
        if (m_labels.size() < FreeEntries || m_hits >= m_labels.size()) {
            // The key views the label's own text, which the pool keeps alive.
            m_labels.emplace(std::string_view(made.str()), made);
        }
        m_last = made;
        return made;
    }

private:
    static constexpr std::size_t FreeEntries = 65536;

    std::unordered_map<std::string_view, LampLabel> m_labels;
    LampLabel m_last;
    std::size_t m_hits = 0;
};

} // namespace orvane
