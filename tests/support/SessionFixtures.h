// Test helpers for the editing session: a log of its signals in emission order and frame
// sources that report whatever stored size a test needs without holding the memory.
#pragma once

#include "session/ProjectSession.h"

#include "support/DocumentBuilders.h"

#include <QSignalSpy>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace orvane::testing {

constexpr std::uint64_t GiB = 1073741824ULL;

// Records the session's signals in order, with the revision each receiver saw.
class SignalLog {
public:
    explicit SignalLog(ProjectSession& session)
    {
        const auto record = [this, &session](const char* name) {
            return [this, &session, name] {
                names << QString::fromLatin1(name);
                revisions.push_back(session.revision());
            };
        };
        QObject::connect(&session, &ProjectSession::projectReplaced, &session, record("projectReplaced"));
        QObject::connect(&session, &ProjectSession::documentChanged, &session, record("documentChanged"));
        QObject::connect(&session, &ProjectSession::timelineChanged, &session, record("timelineChanged"));
        QObject::connect(&session, &ProjectSession::stateChanged, &session, record("stateChanged"));
        QObject::connect(&session, &ProjectSession::historyTrimmed, &session, [this](int entries) {
            names << QStringLiteral("historyTrimmed(%1)").arg(entries);
            revisions.push_back(0);
        });
    }

    void clear()
    {
        names.clear();
        revisions.clear();
    }

    QStringList names;
    std::vector<std::uint64_t> revisions;
};

// A frame source standing for stored frame data of any size; it counts how often its stored bytes
// were visited and its colours read.
class SizedSource : public FrameSource {
public:
    explicit SizedSource(std::uint64_t storedBytes)
        : m_storedBytes(storedBytes)
    {}
    ColorRead read(std::uint64_t) const override
    {
        ++reads;
        return std::make_shared<const std::vector<Color>>(1);
    }
    void visitStoredBytes(const ByteVisitor& visitor) const override
    {
        ++storedVisits;
        if (failStoredVisits)
            throw std::runtime_error("stored frame data is unavailable");
        visitor(this, m_storedBytes);
    }
    void visitResidentBytes(const ByteVisitor&) const override {}

    mutable int storedVisits = 0;
    mutable std::atomic<int> reads{0}; // colour reads, from any thread
    bool failStoredVisits = false;

private:
    std::uint64_t m_storedBytes;
};

// Mutator: one lamp line of `lamps` lamps, replacing the lines.
inline DocumentMutator withLamps(std::uint64_t lamps)
{
    return [lamps](ProjectDocument& document) -> std::optional<std::string> {
        document.mutableGraphs() = {numberedLine(1, lamps)};
        return std::nullopt;
    };
}

// Mutator: the timeline becomes one effect (id 1) holding exactly these frames, numbered from 1.
inline DocumentMutator withFrames(std::vector<AnimationFrame> frames)
{
    return [frames](ProjectDocument& document) -> std::optional<std::string> {
        EffectRecord effect;
        effect.id = 1;
        effect.name = "Effect";
        effect.frames = frames;
        for (std::size_t i = 0; i < effect.frames.size(); ++i)
            effect.frames[i].id = i + 1;
        document.effects = {effect};
        return std::nullopt;
    };
}

// Commits `change` as one edit named `label`; false, with a warning naming the refusal, when the
// session refuses it.
inline bool commitChange(ProjectSession& session, const std::function<void(ProjectDocument&)>& change,
                         const QString& label = QStringLiteral("edit"))
{
    QString error;
    const bool done = session.editDocument(
        label,
        [&change](ProjectDocument& document) -> std::optional<std::string> {
            change(document);
            return std::nullopt;
        },
        &error);
    if (!done)
        qWarning("edit refused: %s", qPrintable(error));
    return done;
}

inline DocumentMutator unchanged()
{
    return [](ProjectDocument&) -> std::optional<std::string> { return std::nullopt; };
}

inline QStringList labels(const std::vector<HistoryEntry>& entries)
{
    QStringList result;
    for (const HistoryEntry& entry : entries)
        result << entry.label;
    return result;
}

} // namespace orvane::testing
