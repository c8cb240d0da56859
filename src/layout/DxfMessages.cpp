// Rule table of the DXF messages: patterns tried in order, compiled once for the program's life.
#include "layout/DxfMessages.h"

#include <QRegularExpression>

#include <vector>

namespace orvane {

namespace {

// Turns an importer's message into a sentence for the user by trying regular expressions in table
// order. dxfMessageRules compiles the table on its first call and keeps it; translateDxfMessage
// tests the message against one rule after another, picks the Chinese or English wording of the
// first match and puts the captured counts, names or line numbers into it. The order of the table
// is therefore part of the behaviour. A text that matches no rule ends in a general warning or
// error sentence.
struct DxfMessageRule {
    // Anchored at both ends, so a message that merely contains a known phrase is not taken for it.
    QRegularExpression pattern;
    // Both wordings number the captures alike but may place them in another order: "Skipped ARC
    // (3)." captures ARC and 3, and the English wording puts %2 before %1 to read "Skipped 3
    // unsupported ARC entities."
    QString chinese;
    QString english;
};

// The returned reference stays valid until the program ends, and callers share the one constant
// list.
const std::vector<DxfMessageRule>& dxfMessageRules()
{
    // The language runs this initialiser once even if several threads make the first call
    // together; the others wait for the finished list.
    static const std::vector<DxfMessageRule> rules = [] {
        // Each row holds the pattern, the Chinese and the English wording. A narrow pattern must
        // stand before a wider one that also matches its text: the "not a regular file" row comes
        // before the general "Cannot open or read" row, which would otherwise swallow it. A
        // pattern may have at most two capturing groups, as translateDxfMessage fills in no more;
        // alternatives that are not wanted in the wording use (?:...). File names are captured
        // greedily, so "Cannot open a: b.dxf: denied" yields "a: b.dxf".
        const char* const table[][3] = {
            {R"(^Used Rarovo legacy palette for (\d+) circles .*$)", "%1 个灯点已使用默认颜色。",
             "Default colors applied to %1 lights."},
            {R"(^Skipped (?:unsupported DXF entity )?(\w+) \((\d+)\)\.$)", "已跳过 %2 个不支持的 %1 图形。",
             "Skipped %2 unsupported %1 entities."},
            {R"(^Duplicate circles retained .* \((\d+)\)\..*$)", "发现 %1 个重叠圆，已保留；请检查灯点是否重复。",
             "Kept %1 overlapping circles. Check for duplicate lights."},
            {R"(^Port (.+) has no reachable unused circles;.*$)", "端口 %1 没有可连接的灯点，请检查断线或重复接线。",
             "No lights connected to port %1. Check gaps or shared wiring."},
            {R"(^Unassigned/isolated CIRCLE entities: (\d+)\..*$)", "%1 个灯点未连接到端口，未导入。",
             "%1 unconnected lights were not imported."},
            {R"(^Unreachable LINE/polyline segments: (\d+)\.$)", "%1 条线段未连接到端口。",
             "%1 line segments are not connected to a port."},
            {R"(^Circles reachable by multiple ports: (\d+)\..*$)", "%1 个灯点连接到多个端口，已归入前面的端口。",
             "%1 lights connect to multiple ports and were assigned to the first port."},
            {R"(^Ambiguous endpoints matching multiple unused circles: (\d+)\..*$)",
             "%1 处连线端点对应多个灯点，已按原顺序分配。",
             "%1 line endpoints match multiple lights. Original ordering was preserved."},
            {R"(^Skipped LINE with incomplete coordinates\.$)", "已跳过坐标不完整的直线。",
             "Skipped a line with incomplete coordinates."},
            {R"(^Skipped CIRCLE with invalid center or radius\.$)", "已跳过圆心或半径无效的圆。",
             "Skipped a circle with an invalid center or radius."},
            {R"(^Skipped LWPOLYLINE with fewer than two vertices\.$)", "已跳过顶点不足的多段线。",
             "Skipped a polyline with fewer than two vertices."},
            {R"(^Skipped POINT with incomplete coordinates\.$)", "已跳过坐标不完整的点。",
             "Skipped a point with incomplete coordinates."},
            {R"(^Binary DXF is not supported\.$)", "不支持二进制 DXF，请在 CAD 中另存为 ASCII DXF 后导入。",
             "Binary DXF is not supported. Save the drawing as ASCII DXF in your CAD program and import it again."},
            {R"(^Skipped (LINE|POINT) with incomplete coordinates \((\d+)\)\.$)", "已跳过 %2 个坐标不完整的 %1 图形。",
             "Skipped %2 %1 entities with incomplete coordinates."},
            {R"(^Skipped CIRCLE with invalid center or radius \((\d+)\)\.$)", "已跳过 %1 个圆心或半径无效的圆。",
             "Skipped %1 circles with an invalid center or radius."},
            {R"(^Skipped LWPOLYLINE with fewer than two vertices \((\d+)\)\.$)", "已跳过 %1 条顶点不足的多段线。",
             "Skipped %1 polylines with fewer than two vertices."},
            {R"(^DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities\. Unsupported entities found: (.+)\.$)",
             "文件中没有可导入的直线、圆、多段线或点；其中不支持的图形有：%1。R12 的 POLYLINE 请先转换为 LWPOLYLINE。",
             "No supported lines, circles, polylines or points were found. Unsupported entities found: %1. Convert R12 "
             "POLYLINE entities to LWPOLYLINE first."},
            {R"(^Cannot open (.*): not a regular file \(a pipe, device or folder\)\.$)",
             "“%1”不是普通文件（管道、设备或文件夹），无法读取。",
             "\"%1\" is not a regular file (a pipe, device or folder) and cannot be read."},
            {R"(^Cannot (?:open|read) (.*): .*$)", "无法读取文件：%1。请检查文件是否存在及访问权限。",
             "Cannot read %1. Check the file and access permissions."},
            {R"(^DXF exceeds the 128 MiB file-size safety limit\.$)", "DXF 文件超过 128 MiB，请拆分文件后导入。",
             "DXF exceeds 128 MiB. Split the file before importing."},
            {R"(^DXF spacing and point radius must be finite and positive\.$)", "灯点间距和半径必须是有效的正数。",
             "Light spacing and radius must be valid positive numbers."},
            {R"(^DXF maximum point count is outside the supported safety range\.$)", "灯点数量设置超出支持范围。",
             "The light-count setting is outside the supported range."},
            {R"(^Unsupported DXF import mode\.$)", "不支持所选的 DXF 导入方式。",
             "The selected DXF import mode is not supported."},
            {R"(^(?:Invalid DXF (?:integer|group code)|Invalid or non-finite DXF number) at line (\d+)\.$)",
             "DXF 第 %1 行包含无效数值，请检查文件。", "Invalid value at DXF line %1. Check the file."},
            {R"(^(?:DXF missing group value|DXF ended without a value for group code) at line (\d+)\.$)",
             "DXF 第 %1 行缺少数据，文件可能不完整。", "Missing data at DXF line %1. The file may be incomplete."},
            {R"(^Incomplete (.+): missing DXF group (\d+)\.$)", "%1 图形缺少数据（组码 %2），请检查文件。",
             "Incomplete %1 entity: missing group %2. Check the file."},
            {R"(^(?:Lamp coordinates/radii must be within .+|LWPOLYLINE exceeds the lamp coordinate safety range\.)$)",
             "图形坐标或半径超出支持范围（±1,000,000）。",
             "Coordinates or radii exceed the supported range (±1,000,000)."},
            {R"(^Lamp DXF exceeds the traversal work limit .*$)",
             "接线过于复杂，请检查并删除同一位置的重复线段后重试。",
             "Wiring is too complex. Check for overlapping duplicate lines and retry."},
            {R"(^DXF exceeds the (?:group-pair|entity-count|expanded geometry) safety limit\.$)",
             "DXF 图形数据过多，请拆分文件后导入。",
             "DXF contains too much geometry. Split the file before importing."},
            {R"(^Lamp DXF (?:supports only 2D XY geometry.*|does not support non-default extrusion/OCS\.)$)",
             "灯点导入只支持 XY 平面图形，请先将图形转为二维。",
             "Light import supports XY-plane geometry only. Convert the drawing to 2D first."},
            {R"(^(?:Malformed DXF SECTION\.|DXF EOF before ENDSEC\.|Incomplete ASCII DXF:.*)$)",
             "DXF 文件结构不完整或无效，请重新导出为 ASCII DXF。",
             "DXF is incomplete or invalid. Export it again as ASCII DXF."},
            {R"(^CIRCLE radius must be positive\.$)", "圆的半径必须大于零。",
             "Circle radius must be greater than zero."},
            {R"(^CIRCLE ACI color is outside -256\.\.256\.$)", "圆的颜色编号无效，请检查图形颜色。",
             "Invalid circle color index. Check the drawing colors."},
            {R"(^LWPOLYLINE vertex missing ([XY]) coordinate\.$)", "多段线顶点缺少 %1 坐标。",
             "A polyline vertex is missing its %1 coordinate."},
            {R"(^Curved/bulged LWPOLYLINE is not supported in lamp mode\.$)",
             "灯点导入不支持带圆弧的多段线，请先转换为直线段。",
             "Light import does not support curved polylines. Convert them to straight segments first."},
            {R"(^LWPOLYLINE needs at least two complete vertices\.$)", "多段线至少需要两个完整顶点。",
             "A polyline needs at least two complete vertices."},
            {R"(^Port label needs positive, representable C/P numbers: (.+)$)",
             "端口标记 %1 无效，控制器和端口编号必须是有效的正整数。",
             "Invalid port label %1. Controller and port numbers must be valid positive integers."},
            {R"(^DXF exceeds the 4096 port-label safety limit\.$)", "端口标记超过 4,096 个，请拆分文件后导入。",
             "More than 4,096 port labels. Split the file before importing."},
            {R"(^No Cn-Pn port labels found\..*$)", "未找到 C1-P1 格式的端口标记。请添加端口标记，或选择几何采样。",
             "No port labels such as C1-P1 were found. Add labels or choose geometry sampling."},
            {R"(^Lamp DXF contains no CIRCLE entities\.$)", "未找到圆形灯点，请检查文件或选择几何采样。",
             "No circle lights were found. Check the file or choose geometry sampling."},
            {R"(^Duplicate controller/port label: (.+)\.$)", "控制器或端口标记重复：%1。",
             "Duplicate controller or port label: %1."},
            {R"(^Lamp grid metadata exceeds the integer range\.$)", "灯点行列数量超出支持范围，请检查图形尺寸和间距。",
             "Light rows or columns exceed the supported range. Check the dimensions and spacing."},
            {R"(^DXF (?:CIRCLE count|import) exceeds the configured point-count safety limit\.$)",
             "灯点数量超过当前容量，请拆分文件后导入。",
             "The light count exceeds capacity. Split the file before importing."},
            {R"(^No lamp circles connected to port labels\..*$)", "没有灯点连接到端口，请检查端口标记和线段端点。",
             "No lights connect to a port. Check port labels and line endpoints."},
            {R"(^Insufficient memory for lamp DXF import\.$)", "内存不足，无法导入。请关闭其他程序或拆分文件后重试。",
             "Not enough memory to import. Close other applications or split the file and retry."},
            {R"(^DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities\.$)",
             "文件中没有可导入的直线、圆、多段线或点。",
             "No supported lines, circles, polylines or points were found."},
        };
        // std::size needs the real array type, so the table must not decay to a pointer before
        // this.
        std::vector<DxfMessageRule> built;
        built.reserve(std::size(table));
        // A malformed pattern raises no exception here. It would simply match nothing, and its
        // messages would get the general wording. The literals are read as UTF-8, which the
        // Chinese wordings depend on.
        for (const auto& row : table)
            built.push_back(
                {QRegularExpression(QString::fromUtf8(row[0])), QString::fromUtf8(row[1]), QString::fromUtf8(row[2])});
        return built;
    }();
    return rules;
}

} // namespace

// The importer's own text is not passed through: the user sees a wording from the table, with
// captures filled in, or a general sentence. isWarning matters only when no rule matches.
QString translateDxfMessage(const std::string& text, bool english, bool isWarning)
{
    // Bytes are taken as UTF-8, so Chinese characters in file names and port labels survive into
    // the captures.
    const QString message = QString::fromStdString(text);
    // A linear scan; an unknown text is tried against the whole table before it reaches the
    // general sentences below.
    for (const DxfMessageRule& rule : dxfMessageRules()) {
        const QRegularExpressionMatch match = rule.pattern.match(message);
        if (!match.hasMatch())
            continue;
        // Refers into the static rule list; each return below makes its own QString from it.
        const QString& wording = english ? rule.english : rule.chinese;
        // Both captures are put in at once, so a capture that itself holds "%2" stays as it is.
        switch (match.lastCapturedIndex()) {
        // Index 0 is the match as a whole, so the pattern captured nothing and the wording has no
        // markers to fill.
        case 0:
            return wording;
        // Kept apart from the two-capture case because these wordings have only %1. "Port C1-P2
        // has no reachable unused circles; ..." becomes "No lights connected to port C1-P2. ..."
        // with its advice after it.
        case 1:
            return wording.arg(match.captured(1));
        // Covers two captures; a third one would be dropped without notice.
        default:
            return wording.arg(match.captured(1), match.captured(2));
        }
    }
    // A warning accompanies an import that went on, so its wording speaks of some content only,
    // while the error wording below speaks of the file as a whole.
    if (isWarning)
        return english ? QStringLiteral("Some drawing content could not be imported. Check the DXF file.")
                       : QString::fromUtf8("部分图形内容未能导入，请检查 DXF 文件。");
    return english ? QStringLiteral("The DXF file is invalid or unsupported. Check the file and retry.")
                   : QString::fromUtf8("DXF 文件无效或不支持，请检查文件后重试。");
}

} // namespace orvane
