// The work area's table of actions.
#include "app/workbench/WorkbenchActionTable.h"

#include <array>

namespace orvane {

namespace {

using A = ActionCode;
using P = ActionPlace;
using C = MainCommand;

// Holds the fixed data from which the work area makes its buttons, window menus and key shortcuts,
// and answers lookups on it. Two constexpr helpers fill the row type: one for buttons, whose
// clicks are told apart by action code, and one for menu and key entries, which mostly name a main
// command instead. The rows and the menu list are built at compile time and handed out as
// read-only spans, so callers share one table and there is no setup order to keep. A place ties
// the two lists together: a menu's entries are the rows with the same place.
constexpr ActionRow button(P place, int page, A code, const char* caption, bool checkable = false)
{
    // The code fills two fields, and Dispatch leaves the code to say what runs. For example, the
    // Line button becomes Line, ToolbarPage, 0, its caption, Line, true, two empty strings,
    // Dispatch.
    return {code, place, page, caption, code, checkable, "", "", C::Dispatch};
}

// The code defaults to None because a row with its own main command needs none. A row that passes
// Dispatch must give a code to do anything, as the undo and redo keys do.
constexpr ActionRow menuEntry(P place, const char* objectName, const char* caption, const char* shortcut, C handler,
                              A code = A::None, bool checkable = false)
{
    // The page is fixed at 0, since only toolbar rows are spread over pages. Null texts are stored
    // as they are, so code reading a menu row must expect null in a separator.
    return {code, place, 0, caption, code, checkable, shortcut, objectName, handler};
}

// Row order matters within a place: menus are filled in this order, and a separator falls where
// its row stands. A code is no unique key, as Select, ImportDxf and FitToCanvas each have several
// rows.
constexpr ActionRow rows[] = {
    // Toolbar pages: the six tool families, then generation (animation mode) and output
    // (composite mode). Pages 0 and 1 each hold a select button of their own.
    button(P::ToolbarPage, 0, A::Select, "选择", true),
    button(P::ToolbarPage, 0, A::SingleLamp, "单灯", true),
    button(P::ToolbarPage, 0, A::Line, "直线", true),
    button(P::ToolbarPage, 0, A::Circle, "圆周", true),
    button(P::ToolbarPage, 0, A::Path, "路径", true),
    button(P::ToolbarPage, 0, A::Bezier, "连续贝塞尔", true),
    button(P::ToolbarPage, 0, A::Matrix, "矩阵", true),
    button(P::ToolbarPage, 0, A::ImportDxf, "导入 DXF"),
    button(P::ToolbarPage, 0, A::FitToCanvas, "适合画布"),
    button(P::ToolbarPage, 1, A::Select, "选择", true),
    button(P::ToolbarPage, 1, A::Move, "移动"),
    button(P::ToolbarPage, 1, A::Copy, "复制"),
    button(P::ToolbarPage, 1, A::Array, "阵列"),
    button(P::ToolbarPage, 1, A::Rotate, "旋转"),
    button(P::ToolbarPage, 1, A::Mirror, "镜像"),
    button(P::ToolbarPage, 1, A::Delete, "删除"),
    button(P::ToolbarPage, 2, A::WireInOrder, "顺序接线"),
    button(P::ToolbarPage, 2, A::ReversePort, "端口反向"),
    button(P::ToolbarPage, 2, A::TransferTail, "尾段转接"),
    button(P::ToolbarPage, 2, A::Unwire, "解除接线"),
    button(P::ToolbarPage, 3, A::MappingParameters, "映射参数"),
    button(P::ToolbarPage, 3, A::FitMappingToLamps, "标定全部灯"),
    button(P::ToolbarPage, 3, A::SaveMapping, "保存映射"),
    button(P::ToolbarPage, 4, A::ControllerSetup, "控制器设置"),
    button(P::ToolbarPage, 4, A::AddController, "增加控制器"),
    button(P::ToolbarPage, 4, A::PreviewPortMapping, "预览端口映射"),
    button(P::ToolbarPage, 4, A::ApplyModelConversion, "应用型号转换"),
    button(P::ToolbarPage, 5, A::ImportImage, "导入底图"),
    button(P::ToolbarPage, 5, A::LayerManager, "图层管理"),
    button(P::ToolbarPage, 5, A::ExportReference, "导出参照"),
    button(P::ToolbarPage, 5, A::FitToCanvas, "适合画布"),
    button(P::ToolbarPage, 6, A::VideoCapture, "视频采集"),
    button(P::ToolbarPage, 6, A::DirectionalEffect, "效果生成"),
    button(P::ToolbarPage, 6, A::TextPattern, "文字"),
    button(P::ToolbarPage, 6, A::MultiTrack, "多轨合成"),
    button(P::ToolbarPage, 7, A::CheckProject, "检查工程"),
    button(P::ToolbarPage, 7, A::ExportVideo, "导出视频"),
    button(P::ToolbarPage, 7, A::ExportControllerFiles, "生成协议文件"),

    // Header, family tabs, undo and redo, footer.
    button(P::Header, 0, A::NewProject, "新建工程"),
    button(P::Header, 0, A::OpenProject, "打开工程"),
    button(P::Header, 0, A::ImportDxf, "导入 DXF"),
    button(P::Header, 0, A::Save, "保存"),
    button(P::FamilyTabs, 0, A::GeometryFamily, "布灯与几何", true),
    button(P::FamilyTabs, 0, A::TransformFamily, "修改与阵列", true),
    button(P::FamilyTabs, 0, A::WiringFamily, "接线与灯序", true),
    button(P::FamilyTabs, 0, A::CalibrationFamily, "采样标定", true),
    button(P::FamilyTabs, 0, A::ControllerFamily, "控制器", true),
    button(P::FamilyTabs, 0, A::LayersFamily, "图层与底图", true),
    button(P::UndoRedo, 0, A::Undo, "撤销"),
    button(P::UndoRedo, 0, A::Redo, "重做"),
    button(P::Footer, 0, A::DesignMode, "设计", true),
    button(P::Footer, 0, A::AnimationMode, "动画", true),
    button(P::Footer, 0, A::CompositeMode, "综合", true),

    // The window's menus with their shortcuts.
    menuEntry(P::FileMenu, "actionNew", "新建", "Ctrl+N", C::NewProject),
    menuEntry(P::FileMenu, "actionOpen", "打开", "Ctrl+O", C::OpenProject),
    menuEntry(P::FileMenu, "actionImportDxf", "导入DXF", "Ctrl+I", C::ImportDxf),
    menuEntry(P::FileMenu, nullptr, nullptr, nullptr, C::Dispatch),
    menuEntry(P::FileMenu, "actionSave", "保存", "Ctrl+S", C::Save),
    menuEntry(P::FileMenu, "actionSaveAs", "另存为", "Ctrl+Shift+S", C::SaveAs),
    menuEntry(P::FileMenu, nullptr, nullptr, nullptr, C::Dispatch),
    menuEntry(P::FileMenu, "actionExit", "退出", "Ctrl+Q", C::Exit),
    menuEntry(P::FileMenu, "actionExportLegacyProject", "导出 Rarovo 兼容工程 (.vq)…", "", C::ExportLegacyProject),
    menuEntry(P::ToolMenu, "actionSelect", "选择", "V", C::SelectTool, A::None, true),
    menuEntry(P::ToolMenu, "actionPan", "平移", "H", C::PanTool, A::None, true),
    menuEntry(P::ToolMenu, "actionBoxSelect", "框选", "B", C::BoxSelectTool, A::None, true),
    menuEntry(P::ViewMenu, "actionFit", "适合画布", "F", C::FitToContent),
    menuEntry(P::ViewMenu, "actionClearSelection", "清除选择", "Esc", C::ClearSelection),
    menuEntry(P::GenerateMenu, "actionGenerateText", "文字花样…", "", C::GenerateText),
    menuEntry(P::GenerateMenu, "actionGenerateMedia", "视频取帧…", "", C::GenerateMedia),
    menuEntry(P::GenerateMenu, "actionGenerateDirectional", "效果生成…", "", C::GenerateDirectional),
    menuEntry(P::GenerateMenu, nullptr, nullptr, nullptr, C::Dispatch),
    menuEntry(P::GenerateMenu, "actionExportController", "生成控制器协议文件…", "", C::ExportControllerFiles),

    // Keys of the platform's standard undo and redo; a text field keeps them for its own text.
    menuEntry(P::KeysOnly, "WorkbenchUndoKeys", "撤销", "Ctrl+Z", C::Dispatch, A::Undo),
    menuEntry(P::KeysOnly, "WorkbenchRedoKeys", "重做", "Ctrl+Y; Ctrl+Shift+Z", C::Dispatch, A::Redo),
};

// KeysOnly has no entry here, so the undo and redo key rows appear in none of these menus.
constexpr WindowMenu menus[] = {
    {P::FileMenu, "fileMenu", "文件(&F)"},
    {P::ToolMenu, "toolMenu", "工具(&T)"},
    {P::ViewMenu, "viewMenu", "视图(&V)"},
    {P::GenerateMenu, "generateMenu", "生成/输出"},
};

} // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// callers need no copy.
std::span<const WindowMenu> windowMenus()
{
    return menus;
}

// Gives the rows of all places mixed, separators included; callers pick theirs by place and, for
// the toolbar, by page.
std::span<const ActionRow> workbenchActionRows()
{
    return rows;
}

// One checkable row is enough, whatever its place. None also gives true, because the three tool
// menu entries are checkable and carry that code.
bool isCheckableAction(ActionCode code)
{
    for (const ActionRow& row : rows) {
        // A match that is not checkable does not end the search, as a later row may share the
        // code. Undo, for instance, passes both its button row and its key row before the result
        // is false.
        if (row.code == code && row.checkable)
            return true;
    }
    // Reached also for a code that has no row at all.
    return false;
}

} // namespace orvane
