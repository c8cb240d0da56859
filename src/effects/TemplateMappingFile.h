// Reading mapping configurations into a sampling profile: the files the template export writes,
// and the mapping files of the older desktop generation, fitted to the current lamps.
#pragma once

#include "model/LightGraph.h"
#include "model/LightGraphList.h"
#include "model/SamplingProfile.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace orvane {

class ProjectDocument;

// The number under `key`, or NaN when it is missing or not a number.
double jsonNumberOrNaN(const QJsonObject& object, const char* key);

// True when the positions follow the output lamps one to one in project lamp order, each with the
// lamp's id and within 1e-6 of its position.
bool templateMatchesLamps(const LightGraphList& lines, const std::vector<TemplateMapping::Position>& positions);

// The profile a mapping file gives the document; nothing, with the message (Chinese or English) in
// `error`, when the file is refused. Reads the file and, for the current format, the bitmap beside
// it; changes nothing.
std::optional<SamplingProfile> loadTemplateMappingFile(const ProjectDocument& document, const QString& path,
                                                       QString* error, bool english);

} // namespace orvane
