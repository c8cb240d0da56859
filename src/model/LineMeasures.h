// Measuring the lines of a list that an earlier measure cannot answer for, side by side when they
// hold many lamps: after an edit a line or two, after an open every line. A LineMeasureMemo keeps
// what was measured of the last list under the lines' stamps: numbers only, never a line, so no
// line stays alive for it and no write has to copy a line because of it.
#pragma once

#include "model/LatestShared.h"
#include "model/LightGraphList.h"
#include "model/ParallelTasks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orvane {

// One value per line of `lines`: `known(i, value)` fills in what is already known of line i and
// returns true, or returns false, and then `measure(line)` gives it (called from several threads at
// once for many lamps, so it must touch nothing shared). Returns whether any line was measured.
template<typename T, typename Known, typename Measure>
bool measureLines(const LightGraphList& lines, std::vector<T>& values, Known&& known, Measure&& measure)
{
    values.assign(lines.size(), T{});
    std::vector<std::size_t> unknown;
    std::uint64_t unknownLamps = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!known(i, values[i])) {
            unknown.push_back(i);
            unknownLamps += lines[i].points.size();
        }
    }
    runParallelTasks(unknown.size(), threadsForPass(unknownLamps),
                     [&](std::size_t k, std::size_t) { values[unknown[k]] = measure(lines[unknown[k]]); });
    return !unknown.empty();
}

// Whether line measures are remembered at all; on unless a measurement of memory turns them off to
// compare. Lists measured while off are read whole every time.
void rememberLineMeasures(bool on);
bool lineMeasuresRemembered();

// Whether remembering the lines of a list pays: enough lamps that reading them all takes a while,
// and enough lamps per line that reading a line's stamp is much cheaper than reading its lamps.
inline bool worthRemembering(std::uint64_t lamps, std::size_t lines)
{
    constexpr std::uint64_t RememberedLamps = 50000;
    constexpr std::uint64_t LampsPerLine = 32;
    return lineMeasuresRemembered() && lamps >= RememberedLamps && lamps >= LampsPerLine * lines;
}

// The values measured of the last list asked about, by line position and stamp. Safe to ask from
// several threads at once (copies of one document on the worker and the GUI thread share it).
template<typename T>
class LineMeasureMemo {
public:
    // One value per line of `lines`: a line with the stamp the memo has at its position takes the
    // remembered value, the others are measured. The memo then holds the values of `lines`, when
    // that list is worth remembering; otherwise it forgets what it had.
    template<typename Measure>
    std::vector<T> values(const LightGraphList& lines, Measure&& measure)
    {
        std::uint64_t lamps = 0;
        for (const LightGraph& line : lines)
            lamps += line.points.size();
        std::vector<T> values;
        if (!worthRemembering(lamps, lines.size())) {
            forget();
            measureLines(
                lines, values, [](std::size_t, T&) { return false; }, measure);
            return values;
        }
        const std::shared_ptr<const Measured> known = m_latest.newest();
        const bool measuredAny = measureLines(
            lines, values,
            [&](std::size_t i, T& value) {
                if (!known || i >= known->stamps.size() || known->stamps[i] != lines.lineStamp(i))
                    return false;
                value = known->values[i];
                return true;
            },
            measure);
        if (measuredAny || !known || known->stamps.size() != lines.size()) {
            auto measured = std::make_shared<Measured>();
            measured->stamps.reserve(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                measured->stamps.push_back(lines.lineStamp(i));
            measured->values = values;
            m_latest.keep(std::move(measured));
        }
        return values;
    }

    void forget() { m_latest.keep(nullptr); }

    // How many lines the memo holds values of.
    std::size_t size() const
    {
        const std::shared_ptr<const Measured> known = m_latest.newest();
        return known ? known->stamps.size() : 0;
    }

private:
    struct Measured {
        std::vector<std::uint64_t> stamps;
        std::vector<T> values;
    };
    LatestShared<Measured> m_latest;
};

} // namespace orvane
