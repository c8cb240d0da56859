// The controller array of the project JSON: one reader for the native member
// names and for the legacy ones of the older desktop generation, and the
// native writer of one controller object.
#pragma once

#include "model/ProjectDocument.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <string>

namespace orvane {

// Appends the records of `array` to the document's controllers. Returns an empty
// text on success, else the reason; records read before a failure stay appended.
// Legacy mode takes the legacy names, skips records without port capacity, gives
// empty keys fresh UUIDs and derives absent routes from "graphid%1" lines.
QString readControllerRecords(const QJsonArray& array, ProjectDocument& document, bool legacy,
                              QList<QString>* warnings = nullptr);

// The text member under the native or the legacy name.
std::string controllerTextMember(const QJsonObject& object, const char* nativeName, const char* legacyName,
                                 bool legacy);

// One controller object with the native member names.
// Without `withRoutes` the member "portRoutes" is left out, for writers that add it as text.
QJsonObject controllerRecordToJson(const ControllerRecord& record, bool withRoutes = true);

} // namespace orvane
