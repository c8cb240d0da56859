// Keeps a test program's settings and standard locations apart from the user's, so a case never
// reads what a person or another run left behind and never writes into a real profile.
#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace orvane::testing {

// Standard locations in test mode and the user settings of both formats in `folder`.
inline void useSettingsFolder(const QString& folder)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

} // namespace orvane::testing
