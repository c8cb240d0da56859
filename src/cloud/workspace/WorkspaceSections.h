// Which sections the workspace window offers an account, and which page shows each of them.
#pragma once

#include <QString>

#include <vector>

namespace orvane {

struct WorkspaceSection {
    QString key;
    const char* label; // Chinese source text
};

// What decides the offered sections: the session, the account's flags and the window's mode.
struct WorkspaceAccess {
    bool signedIn = false;
    bool communications = false; // the communications page is attached
    bool canUpload = false;
    bool canManageUsers = false;
    bool videoPick = false; // the window picks a cloud video: resource sections only
};

// The sections in rail order. "grants" is offered only while it is `selecting` and the account
// may upload, so choosing another section drops it again.
std::vector<WorkspaceSection> workspaceSections(const WorkspaceAccess& access, const QString& selecting);

// True exactly for "chat" and "contacts".
bool isCommunicationsSection(const QString& key);

// Sections whose records are assets (cards, sort and board tabs).
bool isAssetSection(const QString& key);

// Page of the window's stack: 0 dashboard, 1 resource lists, 2 community, 3 communications (only
// when that page exists; otherwise the lists page).
int workspacePageForSection(const QString& key, bool communications);

} // namespace orvane
