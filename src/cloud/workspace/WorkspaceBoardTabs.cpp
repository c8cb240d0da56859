// The board tabs above the asset lists, built from the boards the member may view.
#include "cloud/workspace/WorkspaceBoardTabs.h"

#include "cloud/client/CloudResponse.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <array>
#include <utility>

namespace orvane {

namespace {

// Turns the boards reply into tabs and maps a filter back to a tab position. workspaceBoardTabs
// walks the reply's results and has boardRights build each tool tip from the board's permissions
// and flags. workspaceBoardTabIndex then searches the vector that function returned, where the tab
// with the empty id stands at index 0.
QString boardRights(const QJsonObject& board)
{
    static const std::array<std::pair<const char*, const char*>, 5> rights{{
        {"view", "查看"},
        {"edit", "编辑"},
        {"upload", "上传"},
        {"download", "下载"},
        {"delete_own", "删除本人资源"},
    }};
    const QJsonObject permissions = jsonObject(board, QStringLiteral("permissions"));
    QStringList labels;
    for (const auto& [key, label] : rights) {
        if (jsonBool(permissions, QString::fromLatin1(key)))
            labels << uiText(label);
    }
    // With view and download granted and can_moderate true, the source text is "查看 / 下载 · 负责版块".
    // Without any right the text begins with the suffix itself.
    QString text = labels.join(QStringLiteral(" / "));
    if (jsonBool(board, QStringLiteral("can_moderate")))
        text += uiText(" · 负责版块");
    // Only an explicit false closes a board: a missing member says nothing about it.
    const QJsonValue active = board.value(QLatin1String("is_active"));
    if (active.isBool() && !active.toBool())
        text += uiText(" · 已关闭");
    return text;
}

} // namespace

std::vector<WorkspaceBoardTab> workspaceBoardTabs(const QJsonObject& boards)
{
    std::vector<WorkspaceBoardTab> tabs{{QString(), uiText("全部资源"), QString()}};
    // Seeded with the first tab's empty id, so that id counts as used from the start.
    QSet<QString> taken{QString()};
    for (const QJsonValue& value : boards.value(QLatin1String("results")).toArray()) {
        const QJsonObject board = value.toObject();
        const QString id = jsonText(board, QStringLiteral("id"));
        const QString name = jsonText(board, QStringLiteral("name")).trimmed();
        // The first board with an id wins: ids A, B, A give the tabs "", A, B, and a lookup by id
        // has one possible answer.
        if (!isUuidString(id) || name.isEmpty() || taken.contains(id))
            continue;
        taken.insert(id);
        tabs.push_back({id, name, boardRights(board)});
    }
    return tabs;
}

int workspaceBoardTabIndex(const std::vector<WorkspaceBoardTab>& tabs, const QString& filter)
{
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id == filter)
            return static_cast<int>(i);
    }
    // An empty filter already matches index 0 in the loop, so this is reached by a filter whose
    // board has no tab.
    return 0;
}

QString workspaceBoardBarToolTip(const QJsonObject& boards)
{
    return boards.value(QLatin1String("results")).toArray().isEmpty() ? uiText("版块暂不可用。")
                                                                      : uiText("版块及权限由云服务提供。");
}

} // namespace orvane
