// Line icons of the cloud side (contacts, chat, devices, sync lock, workspace sections) drawn by code.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvane {

// The icon for a section or state key, stroked in `colour` on a transparent 24 × 24 unit square at
// device pixel ratio 2. Keys are exact and case-sensitive; an unknown key gets a circle with a plus.
// Drawn anew on every call: callers build their icons once per widget or restyle.
QIcon cloudSectionIcon(const QString& key, const QColor& colour);

} // namespace orvane
