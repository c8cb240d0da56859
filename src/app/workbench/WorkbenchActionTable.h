// The work area's table of actions: every toolbar row, header and footer button, menu entry and
// shortcut with its code, caption, icon, check state and keys, and what it runs.
#pragma once

#include "session/ui/ActionCode.h"

#include <cstdint>
#include <span>

namespace orvane {

// Where a row is shown.
enum class ActionPlace : std::uint8_t {
    ToolbarPage, // a button of toolbar page `page` (0-5 the families, 6 generation, 7 output)
    Header,      // a header button
    FamilyTabs,  // a family tab
    UndoRedo,    // right of the toolbar
    Footer,      // a workspace mode button
    FileMenu,    // the window's menus, shown in the header menu where no global menu bar exists
    ToolMenu,
    ViewMenu,
    GenerateMenu,
    KeysOnly, // a shortcut without a visible entry of its own
};

// What a row runs: the dispatcher with its code, or one of the main window's commands.
enum class MainCommand : std::uint8_t {
    Dispatch,
    NewProject,
    OpenProject,
    ImportDxf,
    Save,
    SaveAs,
    Exit,
    ExportLegacyProject,
    SelectTool,
    PanTool,
    BoxSelectTool,
    FitToContent,
    ClearSelection,
    GenerateText,
    GenerateMedia,
    GenerateDirectional,
    ExportControllerFiles,
};
inline constexpr int mainCommandCount = int(MainCommand::ExportControllerFiles) + 1;

struct ActionRow {
    ActionCode code; // the dispatcher's code (icon, object name "WorkbenchAction<code>")
    ActionPlace place;
    int page;            // toolbar page, for ActionPlace::ToolbarPage
    const char* caption; // Chinese source caption
    ActionCode icon;     // painted by toolbarIcon; ActionCode::None for none
    bool checkable;
    const char* shortcut;   // portable key text, several separated by "; "; empty for none
    const char* objectName; // the QAction's name for menu and key rows; empty for buttons
    MainCommand handler;
};

// One of the window's menus: the rows of `place` under a title.
struct WindowMenu {
    ActionPlace place;
    const char* objectName;
    const char* title; // Chinese source title
};

// Every row, in the order the places show them.
std::span<const ActionRow> workbenchActionRows();

// The window's menus, in menu bar order.
std::span<const WindowMenu> windowMenus();

// Whether the buttons of `code` are checkable (tool, family and mode buttons).
bool isCheckableAction(ActionCode code);

} // namespace orvane
