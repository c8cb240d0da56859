// The native project JSON: the text form of one whole project document. The
// writer produces schema 10; the reader takes schemas 1 to 10 and brings older
// documents up to the current model in memory.
#pragma once

#include "model/LightPoint.h"
#include "model/ProjectDocument.h"
#include "storage/DesignListText.h"
#include "storage/JsonEntryCounter.h"
#include "storage/ProjectLoadResult.h"

#include <QJsonObject>

#include <cstdint>
#include <stdexcept>

namespace orvane {

class LampLabelPool;

// The whole document; effects and every frame's colours only when embedFrames is
// true. Does not validate; errors reading a frame's colours pass to the caller.
QJsonObject projectDocumentToJson(const ProjectDocument& document, bool embedFrames);

// Appends the compact JSON text of projectDocumentToJson(document, false) with its member
// "animationAuthoring" replaced by `animationAuthoring`, written without building the object:
// the points, lines and routes of a big design go straight into the text. Throws
// DesignTextTooLong as soon as `out` holds more than `limitBytes`, so that a design too large to
// save is refused before its whole text is made.
void appendProjectDesignText(QByteArray& out, const ProjectDocument& document, const QJsonObject& animationAuthoring,
                             std::uint64_t limitBytes = UINT64_MAX);

// Fewest bytes parts of a design take in the saved index text: a line's entry of "graphs" with
// its lamps' entries of "lampIds", the background points, a controller. Every number is counted
// as long as the writer writes it; only a label's escapes are left out. Cheap enough (nothing is
// kept) that a design too large to save can be told while it is made.
std::uint64_t lineIndexTextBytesAtLeast(const LightGraph& line);
std::uint64_t backgroundTextBytesAtLeast(const std::vector<LightPoint>& points);
std::uint64_t controllerTextBytesAtLeast(const ControllerRecord& record);
// The fewest bytes the document's container index text takes: its parts above and its frames'
// references. Lines, background points and controller lists measured before (by the document's
// measures) are not read again.
std::uint64_t savedIndexTextBytesAtLeast(const ProjectDocument& document);

struct DesignTextTooLong : std::length_error {
    DesignTextTooLong()
        : std::length_error("design text too long")
    {}
};

// Rebuilds and validates a document. Refusals come back as a failed result;
// exceptions of the sub-readers pass through.
ProjectLoadResult projectDocumentFromJson(const QJsonObject& object);
// The same, with lists already read from the text (`lists` may be null); the object holds those
// lists empty. The lists are moved out.
ProjectLoadResult projectDocumentFromJson(const QJsonObject& object, DesignListText* lists);

// Like projectDocumentFromJson, with any std::exception turned into a failed result.
ProjectLoadResult tryProjectDocumentFromJson(const QJsonObject& object, DesignListText* lists = nullptr);

// A counter for the text of a native project, to be fed before the text is parsed, and the
// refusal projectDocumentFromJson would give for what it counted (nothing when the counts pass).
// `rootMembers` are watched as JsonEntryCounter does.
JsonEntryCounter nativeProjectTextCounter(std::vector<std::string> rootMembers = {});
std::optional<QString> nativeProjectCountRefusal(const JsonEntryCounter& counter);
// The refusal of a text nested deeper than the JSON parser follows (the counter's tooDeep()).
QString jsonTooDeepText();

QJsonObject lightPointToJson(const LightPoint& point);
// Equal labels read through the same `labels` pool share one text.
LightPoint lightPointFromJson(const QJsonObject& object, LampLabelPool* labels = nullptr);

} // namespace orvane
