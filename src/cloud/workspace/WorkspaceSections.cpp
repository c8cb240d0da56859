// Which sections the workspace window offers an account, and which page shows each of them.
#include "cloud/workspace/WorkspaceSections.h"

#include "cloud/account/ui/CloudCommunityWidget.h"

namespace orvane {

// Filters a fixed table of sections down to those an account may see, and maps a section key to
// its page in the window's stack. workspaceSections tests each row's need against the access flags
// and then applies the video-pick restriction through isAssetSection. The order of the table is
// the order of the result.
std::vector<WorkspaceSection> workspaceSections(const WorkspaceAccess& access, const QString& selecting)
{
    enum Need { Communications, Always, SignedIn, Upload, ManageUsers, Grants };
    // The labels are string literals, so the pointers copied into the result stay valid after the
    // function returns.
    static const struct {
        const char* key;
        const char* label;
        Need need;
    } table[] = {
        {"chat", "聊天", Communications},
        {"contacts", "好友", Communications},
        {"overview", "工作概览", Always},
        {"public", "公共资源", Always},
        {"growth", "会员成长", SignedIn},
        {"ledger", "积分账本", SignedIn},
        {"shop", "积分商城", SignedIn},
        {"orders", "我的订单", SignedIn},
        {"notifications", "消息通知", SignedIn},
        {"all", "全部可见资源", SignedIn},
        {"mine", "我的内容", Upload},
        {"shared", "分享给我的", Upload},
        {"team", "下属内容", ManageUsers},
        {"users", "用户管理", ManageUsers},
        {"invitations", "邀请码", ManageUsers},
        {"groups", "分享组", Upload},
        {"trash", "回收站", Upload},
        {"audit", "操作记录", SignedIn},
        {"grants", "此内容的分享授权", Grants},
    };
    std::vector<WorkspaceSection> sections;
    for (const auto& row : table) {
        const QString key = QString::fromLatin1(row.key);
        bool offered = false;
        switch (row.need) {
        case Always:
            offered = true;
            break;
        case Communications:
            offered = access.signedIn && access.communications;
            break;
        case SignedIn:
            offered = access.signedIn;
            break;
        case Upload:
            offered = access.signedIn && access.canUpload;
            break;
        case ManageUsers:
            offered = access.signedIn && access.canManageUsers;
            break;
        case Grants:
            // This row needs more than rights: it appears only while its own key is the selected
            // one, so selecting "users" leaves it out.
            offered = access.signedIn && access.canUpload && selecting == key;
            break;
        }
        if (!offered)
            continue;
        // Video pick only narrows what the rights allowed, leaving "public", "all", "mine",
        // "shared" and "team". A signed-out window in this mode is left with "public" alone.
        if (access.videoPick && !(isAssetSection(key) && key != QLatin1String("trash")))
            continue;
        sections.push_back({key, row.label});
    }
    return sections;
}

bool isCommunicationsSection(const QString& key)
{
    return key == QLatin1String("chat") || key == QLatin1String("contacts");
}

// "trash" counts as an asset section, which is why video pick has to exclude it by name. "groups"
// and "grants" do not count, as their records are not assets.
bool isAssetSection(const QString& key)
{
    for (const char* asset : {"all", "mine", "public", "shared", "team", "trash"}) {
        if (key == QLatin1String(asset))
            return true;
    }
    return false;
}

int workspacePageForSection(const QString& key, bool communications)
{
    // Tested first, and only when the page exists. Otherwise "chat" and "contacts" go through the
    // remaining tests like any other key.
    if (communications && isCommunicationsSection(key))
        return 3;
    if (key == QLatin1String("overview"))
        return 0;
    if (isCommunitySection(key))
        return 2;
    // The catch-all: asset sections, management tables and unknown keys share the lists page.
    return 1;
}

} // namespace orvane
