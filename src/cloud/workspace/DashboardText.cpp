// Byte sizes and service labels as the workspace window shows them.
#include "cloud/workspace/DashboardText.h"

#include "cloud/account/ServiceLabel.h"

#include <algorithm>
#include <array>

namespace orvane {

QString formatByteSize(qint64 bytes)
{
    static constexpr std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
    const qint64 size = std::max<qint64>(bytes, 0);
    // Whole bytes carry no decimal, and every size that passes this test is divided at least once
    // below.
    if (size < 1024)
        return QStringLiteral("%1 B").arg(size);
    double value = static_cast<double>(size);
    std::size_t unit = 0;
    // The bound on the unit keeps the index inside the table: 2^50 bytes stop at TB and show as
    // "1024.0 TB".
    while (unit < units.size() - 1 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString localizeDashboardLabel(const QString& text)
{
    return localizeServiceLabel(text);
}

} // namespace orvane
