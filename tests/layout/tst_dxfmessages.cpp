// The DXF messages as the user reads them: every rule in both languages, the capture order, and
// the general wording for texts no rule knows.
#include "layout/DxfMessages.h"

#include <QtTest>

using namespace orvane;

// Qt Test runs rules and unknownTexts once per table row and fills each table from the slot of the
// same name ending in _data. The two tables split the input: rules_data holds texts with a wording
// of their own, unknownTexts_data holds texts that must fall through to a general sentence. The
// translator gets the raw message, a flag that selects English, and a flag for warning or error.
class TestDxfMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The number that starts a row name groups source texts sharing one wording, so several rows
    // can carry the same number. Rows 18, for example, feed three different messages into one
    // sentence. A new source text for an existing wording belongs under that number, with a
    // distinct suffix so a failure can be traced to its row.
    void rules_data()
    {
        // The column names and types must match the QFETCH calls in rules(), and values are
        // streamed in this order: message, Chinese, English. Swapping two columns would still
        // compile because all three are QString.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");

        // Every literal is decoded as UTF-8, since the Chinese text and the ± sign in some English
        // text are not ASCII. A Latin-1 conversion would turn them into different characters and
        // fail the comparison.
        const auto row = [](const char* name, const char* message, const char* chinese, const char* english) {
            QTest::newRow(name) << QString::fromUtf8(message) << QString::fromUtf8(chinese)
                                << QString::fromUtf8(english);
        };
        // Only the count survives from this text: 12 appears in both results, while the
        // explanation about colors is dropped.
        row("1 legacy palette",
            "Used Rarovo legacy palette for 12 circles with missing/inherited/non-basic ACI or true color. This is not "
            "full CAD color resolution.",
            "12 个灯点已使用默认颜色。", "Default colors applied to 12 lights.");
        // The two captured values change places. The source gives the type and then the count, ARC
        // (3), while both translations put 3 before ARC.
        row("2 skipped type", "Skipped unsupported DXF entity ARC (3).", "已跳过 3 个不支持的 ARC 图形。",
            "Skipped 3 unsupported ARC entities.");
        // The shorter form without "unsupported DXF entity" must give the same sentence. A count
        // of 1 keeps the plural "entities", so the English wording has no singular form.
        row("2 skipped name without prefix", "Skipped SPLINE (1).", "已跳过 1 个不支持的 SPLINE 图形。",
            "Skipped 1 unsupported SPLINE entities.");
        row("3 duplicate circles",
            "Duplicate circles retained in Rarovo candidate order (4). Review before device output.",
            "发现 4 个重叠圆，已保留；请检查灯点是否重复。", "Kept 4 overlapping circles. Check for duplicate lights.");
        // The port name is carried over whole. The text after the semicolon is not needed for a
        // match: the last row of this table stops at the semicolon and still expects this wording.
        row("4 empty port", "Port C2-P7 has no reachable unused circles; check gaps/shared wiring.",
            "端口 C2-P7 没有可连接的灯点，请检查断线或重复接线。",
            "No lights connected to port C2-P7. Check gaps or shared wiring.");
        // The count sits in the middle of the source, between a colon and a full stop, and moves
        // to the front of the result. The full stop must stay out of the captured number.
        row("5 unassigned circles", "Unassigned/isolated CIRCLE entities: 5. They were not silently added to a port.",
            "5 个灯点未连接到端口，未导入。", "5 unconnected lights were not imported.");
        row("6 unreachable segments", "Unreachable LINE/polyline segments: 6.", "6 条线段未连接到端口。",
            "6 line segments are not connected to a port.");
        // Who keeps the circles is stated in the result as the first port, and the count 7 is the
        // only value taken from the source.
        row("7 contested circles",
            "Circles reachable by multiple ports: 7. Earlier C/P keeps ownership, matching Rarovo.",
            "7 个灯点连接到多个端口，已归入前面的端口。",
            "7 lights connect to multiple ports and were assigned to the first port.");
        row("8 ambiguous endpoints",
            "Ambiguous endpoints matching multiple unused circles: 8. Rarovo candidate order was retained.",
            "8 处连线端点对应多个灯点，已按原顺序分配。",
            "8 line endpoints match multiple lights. Original ordering was preserved.");
        // Unlike the skipped-type rows, which repeat the DXF name, these fixed sentences use the
        // everyday word for the shape: LINE becomes "line" and LWPOLYLINE becomes "polyline".
        // Nothing is captured here.
        row("9 line", "Skipped LINE with incomplete coordinates.", "已跳过坐标不完整的直线。",
            "Skipped a line with incomplete coordinates.");
        row("10 circle", "Skipped CIRCLE with invalid center or radius.", "已跳过圆心或半径无效的圆。",
            "Skipped a circle with an invalid center or radius.");
        row("11 polyline", "Skipped LWPOLYLINE with fewer than two vertices.", "已跳过顶点不足的多段线。",
            "Skipped a polyline with fewer than two vertices.");
        row("12 point", "Skipped POINT with incomplete coordinates.", "已跳过坐标不完整的点。",
            "Skipped a point with incomplete coordinates.");
        // The path is kept in full, slashes and extension included, and everything after the colon
        // is left out. The system's reason, "No such file or directory", therefore never reaches
        // the user, who gets a general hint about the file and its permissions.
        row("13 cannot open drops the reason", "Cannot open /plans/hall.dxf: No such file or directory",
            "无法读取文件：/plans/hall.dxf。请检查文件是否存在及访问权限。",
            "Cannot read /plans/hall.dxf. Check the file and access permissions.");
        // "Cannot read" shares its wording with "Cannot open", and a bare file name works like a
        // full path.
        row("13 cannot read", "Cannot read hall.dxf: Input/output error",
            "无法读取文件：hall.dxf。请检查文件是否存在及访问权限。",
            "Cannot read hall.dxf. Check the file and access permissions.");
        row("14 file size", "DXF exceeds the 128 MiB file-size safety limit.",
            "DXF 文件超过 128 MiB，请拆分文件后导入。", "DXF exceeds 128 MiB. Split the file before importing.");
        row("15 spacing", "DXF spacing and point radius must be finite and positive.",
            "灯点间距和半径必须是有效的正数。", "Light spacing and radius must be valid positive numbers.");
        row("16 point count", "DXF maximum point count is outside the supported safety range.",
            "灯点数量设置超出支持范围。", "The light-count setting is outside the supported range.");
        row("17 mode", "Unsupported DXF import mode.", "不支持所选的 DXF 导入方式。",
            "The selected DXF import mode is not supported.");
        row("18 integer", "Invalid DXF integer at line 41.", "DXF 第 41 行包含无效数值，请检查文件。",
            "Invalid value at DXF line 41. Check the file.");
        row("18 group code", "Invalid DXF group code at line 1.", "DXF 第 1 行包含无效数值，请检查文件。",
            "Invalid value at DXF line 1. Check the file.");
        row("18 number", "Invalid or non-finite DXF number at line 7.", "DXF 第 7 行包含无效数值，请检查文件。",
            "Invalid value at DXF line 7. Check the file.");
        row("19 missing value", "DXF missing group value at line 9.", "DXF 第 9 行缺少数据，文件可能不完整。",
            "Missing data at DXF line 9. The file may be incomplete.");
        // The line number follows much longer text than in the row above, yet the result has the
        // same form, with 13 in place of 9.
        row("19 ended without value", "DXF ended without a value for group code at line 13.",
            "DXF 第 13 行缺少数据，文件可能不完整。", "Missing data at DXF line 13. The file may be incomplete.");
        // Two values are captured, the entity name and the group number. Both appear in each
        // language, in source order: CIRCLE, then 40.
        row("20 incomplete entity", "Incomplete CIRCLE: missing DXF group 40.",
            "CIRCLE 图形缺少数据（组码 40），请检查文件。",
            "Incomplete CIRCLE entity: missing group 40. Check the file.");
        // The limit in the result is fixed text, written as ±1,000,000 where the source has
        // +/-1,000,000.
        row("21 coordinate range",
            "Lamp coordinates/radii must be within +/-1,000,000 DXF units for the legacy Single-precision spatial "
            "index.",
            "图形坐标或半径超出支持范围（±1,000,000）。",
            "Coordinates or radii exceed the supported range (±1,000,000).");
        // The entity name is dropped, so this text and the longer one above become the same
        // sentence even though the source gives no limit.
        row("21 polyline range", "LWPOLYLINE exceeds the lamp coordinate safety range.",
            "图形坐标或半径超出支持范围（±1,000,000）。",
            "Coordinates or radii exceed the supported range (±1,000,000).");
        // Both numbers, the work limit and the object count, are left out. The user only reads
        // that the wiring is too complex and what to look for.
        row("22 traversal",
            "Lamp DXF exceeds the traversal work limit (100000000 units for 12 LINE/CIRCLE objects). This guards "
            "against repeated overlapping wiring; check for duplicated LINE segments at the same position.",
            "接线过于复杂，请检查并删除同一位置的重复线段后重试。",
            "Wiring is too complex. Check for overlapping duplicate lines and retry.");
        // Three separate limits, on group pairs, entities and expanded geometry, end in one
        // sentence because the user's remedy is the same: split the file.
        row("23 pairs", "DXF exceeds the group-pair safety limit.", "DXF 图形数据过多，请拆分文件后导入。",
            "DXF contains too much geometry. Split the file before importing.");
        row("23 entities", "DXF exceeds the entity-count safety limit.", "DXF 图形数据过多，请拆分文件后导入。",
            "DXF contains too much geometry. Split the file before importing.");
        row("23 geometry", "DXF exceeds the expanded geometry safety limit.", "DXF 图形数据过多，请拆分文件后导入。",
            "DXF contains too much geometry. Split the file before importing.");
        // The group number 39 is discarded. This text and the extrusion one below lead to the same
        // advice, to convert the drawing to 2D.
        row("24 flat geometry", "Lamp DXF supports only 2D XY geometry with default extrusion; found group 39.",
            "灯点导入只支持 XY 平面图形，请先将图形转为二维。",
            "Light import supports XY-plane geometry only. Convert the drawing to 2D first.");
        row("24 extrusion", "Lamp DXF does not support non-default extrusion/OCS.",
            "灯点导入只支持 XY 平面图形，请先将图形转为二维。",
            "Light import supports XY-plane geometry only. Convert the drawing to 2D first.");
        // Three structural failures, a malformed section, an early EOF and missing parts, share
        // one sentence that asks for a new ASCII DXF export.
        row("25 section", "Malformed DXF SECTION.", "DXF 文件结构不完整或无效，请重新导出为 ASCII DXF。",
            "DXF is incomplete or invalid. Export it again as ASCII DXF.");
        row("25 EOF", "DXF EOF before ENDSEC.", "DXF 文件结构不完整或无效，请重新导出为 ASCII DXF。",
            "DXF is incomplete or invalid. Export it again as ASCII DXF.");
        row("25 incomplete", "Incomplete ASCII DXF: expected ENTITIES, ENDSEC and EOF.",
            "DXF 文件结构不完整或无效，请重新导出为 ASCII DXF。",
            "DXF is incomplete or invalid. Export it again as ASCII DXF.");
        row("26 radius", "CIRCLE radius must be positive.", "圆的半径必须大于零。",
            "Circle radius must be greater than zero.");
        row("27 colour", "CIRCLE ACI color is outside -256..256.", "圆的颜色编号无效，请检查图形颜色。",
            "Invalid circle color index. Check the drawing colors.");
        // The axis letter is all that separates this result from the next row, so X and Y must not
        // be mixed up.
        row("28 vertex x", "LWPOLYLINE vertex missing X coordinate.", "多段线顶点缺少 X 坐标。",
            "A polyline vertex is missing its X coordinate.");
        row("28 vertex y", "LWPOLYLINE vertex missing Y coordinate.", "多段线顶点缺少 Y 坐标。",
            "A polyline vertex is missing its Y coordinate.");
        row("29 bulge", "Curved/bulged LWPOLYLINE is not supported in lamp mode.",
            "灯点导入不支持带圆弧的多段线，请先转换为直线段。",
            "Light import does not support curved polylines. Convert them to straight segments first.");
        row("30 vertices", "LWPOLYLINE needs at least two complete vertices.", "多段线至少需要两个完整顶点。",
            "A polyline needs at least two complete vertices.");
        // The label runs to the end of the text with no closing full stop, unlike the
        // duplicate-label message further down. C0-P1 must come through unchanged although its
        // controller number is what makes it invalid.
        row("31 label numbers", "Port label needs positive, representable C/P numbers: C0-P1",
            "端口标记 C0-P1 无效，控制器和端口编号必须是有效的正整数。",
            "Invalid port label C0-P1. Controller and port numbers must be valid positive integers.");
        // The source writes 4096 and the translations write 4,096, with a thousands separator.
        row("32 labels", "DXF exceeds the 4096 port-label safety limit.", "端口标记超过 4,096 个，请拆分文件后导入。",
            "More than 4,096 port labels. Split the file before importing.");
        // C1-P1 in the result is a fixed example of the format, not a captured label; the source
        // only says Cn-Pn.
        row("33 no labels",
            "No Cn-Pn port labels found. Lamp mode requires connected port TEXT/MTEXT; select Geometry Sampling "
            "explicitly for ordinary CAD contours.",
            "未找到 C1-P1 格式的端口标记。请添加端口标记，或选择几何采样。",
            "No port labels such as C1-P1 were found. Add labels or choose geometry sampling.");
        row("34 no circles", "Lamp DXF contains no CIRCLE entities.", "未找到圆形灯点，请检查文件或选择几何采样。",
            "No circle lights were found. Check the file or choose geometry sampling.");
        // Here the label is followed by a full stop, which must not become part of it. The Chinese
        // sentence would otherwise show "C1-P1." before its own closing mark.
        row("35 duplicate label", "Duplicate controller/port label: C1-P1.", "控制器或端口标记重复：C1-P1。",
            "Duplicate controller or port label: C1-P1.");
        row("36 grid", "Lamp grid metadata exceeds the integer range.",
            "灯点行列数量超出支持范围，请检查图形尺寸和间距。",
            "Light rows or columns exceed the supported range. Check the dimensions and spacing.");
        // This message and the import one below name different checks but give the user the same
        // capacity sentence.
        row("37 circle count", "DXF CIRCLE count exceeds the configured point-count safety limit.",
            "灯点数量超过当前容量，请拆分文件后导入。",
            "The light count exceeds capacity. Split the file before importing.");
        row("37 import budget", "DXF import exceeds the configured point-count safety limit.",
            "灯点数量超过当前容量，请拆分文件后导入。",
            "The light count exceeds capacity. Split the file before importing.");
        // The 0.1-unit tolerance from the source is not passed on; the user is pointed to labels
        // and line endpoints instead.
        row("38 nothing connected",
            "No lamp circles connected to port labels. Check line endpoints and the 0.1-unit tolerance.",
            "没有灯点连接到端口，请检查端口标记和线段端点。",
            "No lights connect to a port. Check port labels and line endpoints.");
        row("39 memory", "Insufficient memory for lamp DXF import.",
            "内存不足，无法导入。请关闭其他程序或拆分文件后重试。",
            "Not enough memory to import. Close other applications or split the file and retry.");
        row("40 nothing supported", "DXF contains no supported LINE, CIRCLE, LWPOLYLINE or POINT entities.",
            "文件中没有可导入的直线、圆、多段线或点。", "No supported lines, circles, polylines or points were found.");
        // Captures go in at once: a captured "%2" is text, not a placeholder.
        row("capture holding a placeholder", "Port C%2-P1 has no reachable unused circles;",
            "端口 C%2-P1 没有可连接的灯点，请检查断线或重复接线。",
            "No lights connected to port C%2-P1. Check gaps or shared wiring.");
    }

    // A known message reads the same whether it is shown as a warning or an error.
    void rules()
    {
        QFETCH(QString, message);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Each row makes four comparisons, two languages for each severity. A failed QCOMPARE
        // returns from the function, so the remaining combinations of that row are not checked,
        // and the report does not show which severity failed.
        for (const bool warning : {true, false}) {
            QCOMPARE(translateDxfMessage(message.toStdString(), false, warning), chinese);
            QCOMPARE(translateDxfMessage(message.toStdString(), true, warning), english);
        }
    }

    // These texts pin down where recognition must stop, and each of them has to end in a general
    // sentence.
    void unknownTexts_data()
    {
        QTest::addColumn<QString>("message");
        // ARC and SPLINE are recognised in the other table, but a type name containing a hyphen is
        // not, even though the rest of the text has the same form.
        QTest::newRow("hyphenated type") << "Skipped unsupported DXF entity ACAD-TABLE (2).";
        QTest::newRow("anything else") << "Something unexpected.";
        // An empty message still gives the user a full sentence, not an empty string.
        QTest::newRow("empty") << "";
        // The first sentence alone is a known message. With "Really." after it the specific
        // wording must not be used, so matching just the beginning of the text would fail this
        // row.
        QTest::newRow("known text with more after it") << "Unsupported DXF import mode. Really.";
    }

    void unknownTexts()
    {
        QFETCH(QString, message);
        const std::string text = message.toStdString();
        // Without a matching rule the severity decides the wording, unlike in rules(). A warning
        // says that some content was left out, which implies that the rest was imported.
        QCOMPARE(translateDxfMessage(text, false, true), QString::fromUtf8("部分图形内容未能导入，请检查 DXF 文件。"));
        QCOMPARE(translateDxfMessage(text, true, true),
                 QStringLiteral("Some drawing content could not be imported. Check the DXF file."));
        // As an error, the same text says that the whole file is invalid or unsupported. Mixing up
        // the two severities would tell the user the wrong outcome.
        QCOMPARE(translateDxfMessage(text, false, false),
                 QString::fromUtf8("DXF 文件无效或不支持，请检查文件后重试。"));
        QCOMPARE(translateDxfMessage(text, true, false),
                 QStringLiteral("The DXF file is invalid or unsupported. Check the file and retry."));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included here, after the definition. Without it the test class would lack its meta-object and
// fail to link.
ORVANE_TEST_GUILESS_MAIN(TestDxfMessages)
#include "tst_dxfmessages.moc"
