// JSON object form of a template mapping, shared by the project JSON (inside the
// sampling profile) and the sampling-template mapping files.
#pragma once

#include "model/TemplateMapping.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace orvane {

// Lamp ids are written as decimal text so ids above 2^53 survive. Checks nothing.
QJsonObject templateMappingToJson(const TemplateMapping& mapping);

// The checked mapping, or null when the object is refused; `error` is cleared on
// entry and receives the one refusal text.
std::shared_ptr<const TemplateMapping> templateMappingFromJson(const QJsonObject& object, QString* error = nullptr);

} // namespace orvane
