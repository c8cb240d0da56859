// What the work area's status line shows, as the user sees it.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace orvane::testing {

// The text of the status line "WorkbenchStatus" of `window`, or a marker when the line is missing
// or would not be shown with the window, so that a comparison with the expected text fails.
inline QString visibleStatusText(const QWidget* window)
{
    const auto* line = window->findChild<const QLabel*>(QStringLiteral("WorkbenchStatus"));
    if (!line)
        return QStringLiteral("<no status line>");
    if (!line->isVisibleTo(window))
        return QStringLiteral("<status line hidden>");
    return line->text();
}

// The line's "statusKind": "warning" while it shows a failure.
inline QString statusKind(const QWidget* window)
{
    const auto* line = window->findChild<const QLabel*>(QStringLiteral("WorkbenchStatus"));
    return line ? line->property("statusKind").toString() : QString();
}

} // namespace orvane::testing
