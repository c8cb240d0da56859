// Byte sizes and service labels as the workspace window shows them.
#pragma once

#include <QString>
#include <QtGlobal>

namespace orvane {

// "0 B" … "1023 B", then one decimal with the unit chosen first: "1.5 KB", "1024.0 KB" for
// 1048575, TB for everything from 2^40 up. Negative sizes show as "0 B".
QString formatByteSize(qint64 bytes);

// The labels the service sends for scopes, roles, kinds and states in the current interface
// language (localizeServiceLabel).
QString localizeDashboardLabel(const QString& text);

} // namespace orvane
