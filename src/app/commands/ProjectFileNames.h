// The names the project commands write to, derived from what a file dialog returned.
#pragma once

#include <QString>

namespace orvane {

// A project is always written as ".vqx": another last suffix is replaced, a name without one
// gets ".vqx" appended; ".vqx" in any letter case stays as typed.
QString projectFilePathForChoice(const QString& chosen);

// The legacy export appends ".vq" unless the name already ends with it (any letter case).
QString legacyProjectPathForChoice(const QString& chosen);

} // namespace orvane
