// Which actions the workspace window offers for the current section and record, as a pure
// function of the window's state; the window only applies the result to its buttons.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace orvane {

struct WorkspaceActionContext {
    QString section;
    QJsonObject item; // the selected record; empty when none
    bool signedIn = false;
    bool canUpload = false;
    bool canManageUsers = false;
    bool canAssignRoles = false;
    bool busy = false;
    bool videoPick = false;
    bool hasOpenCallback = false;
    bool videoFolderAbsolute = false;
    int page = 1;
    bool hasNext = false;
};

struct WorkspaceActionState {
    bool visible = false; // the button's visibility after the bar is thinned
    bool enabled = false;
    bool offered = false;        // listed in the action menu: shown by the rules and enabled
    bool keepVisibility = false; // "session" and "refresh": visibility is the window's own
    const char* text = nullptr;  // Chinese source text of a label that depends on the record
};

struct WorkspaceActionView {
    QHash<QString, WorkspaceActionState> actions; // every action key
    bool contentView = false;
    bool sortAndBoardsVisible = false;
    const char* sessionText = nullptr;
    const char* hint = nullptr;
    const char* summary = nullptr; // "已选择：%1" takes summaryName
    QString summaryName;
    bool moreActionsEnabled = false;
    bool moreActionsVisible = true;
};

// Every action key of the window.
const QStringList& workspaceActionKeys();
// The eight keys of the action bar in bar order.
const QStringList& workspaceBarKeys();

// True outside the communications sections and the management sections.
bool isWorkspaceContentView(const QString& section);
// True outside the overview, the community sections and the communications sections.
bool isWorkspaceListSection(const QString& section);

// Whether an asset's current version may be opened: a project file (".vq"/".vqx", any case), or
// in video-pick mode a video with an absolute video folder.
bool workspaceOpenAllowed(const WorkspaceActionContext& context);

WorkspaceActionView workspaceActionView(const WorkspaceActionContext& context);

// The action menu: the offered keys in menu order, an empty entry as a separator between two
// groups that both list something.
QStringList workspaceMenuEntries(const QHash<QString, WorkspaceActionState>& actions);

} // namespace orvane
