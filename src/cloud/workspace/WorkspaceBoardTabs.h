// The board tabs above the asset lists, built from the boards the member may view.
#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

namespace orvane {

struct WorkspaceBoardTab {
    QString id;      // empty for the first tab, all resources
    QString name;    // shown as it is (the first tab's in the current language)
    QString toolTip; // the member's rights on the board; empty for the first tab
};

// "全部资源" first, then each board of `boards`.results whose id is a UUID, whose trimmed name is
// not blank and whose id no earlier tab carries.
std::vector<WorkspaceBoardTab> workspaceBoardTabs(const QJsonObject& boards);

// The index of the tab carrying `filter`, or 0 (all resources) when none does.
int workspaceBoardTabIndex(const std::vector<WorkspaceBoardTab>& tabs, const QString& filter);

// The tab bar's own tool tip: boards unavailable when the reply holds none.
QString workspaceBoardBarToolTip(const QJsonObject& boards);

} // namespace orvane
