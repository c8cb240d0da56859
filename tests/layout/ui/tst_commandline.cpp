// The command box as a part of a stand-in work area: command words and their usage and number
// messages, drawing, move, delete and frame commands on a real session, the workspace rules, the
// words that arm a tool, a peer's project, and when the box is cleared.
#include "StandInWorkArea.h"

#include "i18n/UiLanguage.h"
#include "support/DocumentBuilders.h"
#include "support/StatusLineText.h"

#include <QLineEdit>
#include <QTest>

using namespace orvane;
using testing::StandInWorkArea;

namespace {

// Lamps 1-3 of line 1 at (0, 0), (1, 0), (2, 0); line 7 of 12 lamps from (0, 50) to (110, 50).
std::vector<LightGraph> commandLines()
{
    std::vector<LightPoint> path;
    for (int i = 0; i < 12; ++i)
        path.push_back(testing::lamp(PointId(101 + i), std::uint64_t(101 + i), 10.0 * i, 50));
    return {testing::numberedLine(1, 3, 1), testing::lampLine(7, std::move(path))};
}

// "PL" followed by `points` points on a zigzag.
QString pathCommand(int points)
{
    // Point i is (i, i % 2), so pathCommand(3) gives "PL 0 0 1 1 2 0". Values come in pairs, so a
    // refusal of a long path is about its number of points, never about an odd count.
    QStringList words{QStringLiteral("PL")};
    for (int i = 0; i < points; ++i)
        words << QString::number(i) << QString::number(i % 2);
    return words.join(QLatin1Char(' '));
}

// Lines 1 and 7, effect 0 with 10 frames and an empty effect 1; the panel's lamp count locked at 8
// so that generated shapes stay small, and new lines not wired.
void buildProject(StandInWorkArea& area)
{
    QString error;
    ProjectSession& session = area.session();
    // The callback returns nullopt to report no error. Undo steps made during this set-up do not
    // disturb the rows, because commands() reads the stack size only afterwards and compares
    // differences.
    QVERIFY(session.editDocument(
        QStringLiteral("set up"),
        [](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableGraphs() = commandLines();
            return std::nullopt;
        },
        &error));
    // The order of creation matters: "Wave" becomes effect 0 and "Empty" effect 1, and the rows
    // refer to them by these numbers.
    QVERIFY2(session.addEffect(QStringLiteral("Wave"), &error), qPrintable(error));
    // Ten captures give frames 0 to 9. The range rows depend on this: 10 is the first invalid
    // frame for del but still a valid place to paste.
    for (int i = 0; i < 10; ++i)
        QVERIFY2(session.captureFrame(0, 40, &error), qPrintable(error));
    QVERIFY2(session.addEffect(QStringLiteral("Empty"), &error), qPrintable(error));
    // With the count locked at 8, every accepted drawing row expects 8 new lamps, whether the
    // shape is a line of length 100, a circle of radius 1e9 or a path of 8192 points.
    area.panel().findChild<QCheckBox*>(QStringLiteral("WorkbenchLampCountLock"))->setChecked(true);
    area.panel().field(geometryfield::LampCount)->setText(QStringLiteral("8"));
    switchOffWiring(area);
}

// Replaces whatever an earlier command left in the box, then sends Return, so a test can type
// several commands in a row without clearing the box itself.
void type(StandInWorkArea& area, const QString& line)
{
    area.input->setText(line);
    QTest::keyClick(area.input, Qt::Key_Return);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row. The expected messages below are literal texts in
    // one language, so the language has to be set before a work area is built.
    void init() { setUiLanguage(false); }

    // status: exact, a prefix when it ends with "*", or null for "unchanged".
    void commands_data()
    {
        // Mode 0 is the design work area, 1 animation and 2 composite. The same word can act
        // differently by mode: COPY with two numbers duplicates lamps in design but copies frames
        // in composite.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("effect");
        QTest::addColumn<bool>("selected");
        // Puts frames 0 and 1 of effect 0 on the clipboard before the command, so a successful
        // paste adds two frames.
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        // Whether the box is empty afterwards. Refused commands keep their text so that it can be
        // corrected; "DEL with no frames" changes nothing but still counts as handled and clears.
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("undoSteps");
        QTest::addColumn<int>("newLamps");
        QTest::addColumn<int>("frames"); // of effect 0 afterwards
        // effect: the one the frame commands act on; -1 removes both.

        const QString done = QStringLiteral("绘图命令完成；可撤销。");
        const QString shapeUsage = QStringLiteral("用法：LINE x1 y1 x2 y2；CIRCLE x y 半径；PLINE x1 y1 x2 y2 …");
        const QString numberRule = QStringLiteral("坐标或参数须为有限数，绝对值不超过1e9。");
        const QString integerRule = QStringLiteral("阵列份数和路径编号须为十进制整数。");
        const QString designOnly = QStringLiteral("请在设计工作区使用绘图、复制和节点阵列命令。");
        const QString designHelp = QStringLiteral("设计命令：L/LINE、C/CIRCLE、PL/PLINE、COPY x y、AR/ARRAYRECT、"
                                                  "ARRAYPATH、ARRAYPOLAR、MOVE、DEL、UNDO、REDO、FIT。");
        const QString compositeHelp =
            QStringLiteral("动画命令：DEL（当前花样全部帧）、del x1 x2、copy x1 x2、paste x、UNDO、REDO、FIT。");
        const QString frameRange = QStringLiteral("帧范围越界：必须满足 0 <= x1 <= x2 < 10。");

        // The values are streamed in the order of the addColumn calls, which differs from the
        // parameter order; a new column must be added at the same place in both. Rows that omit
        // the last arguments get 10 frames, effect 0 and an empty clipboard.
        const auto row = [](const char* name, int mode, bool selected, const QString& line, const QString& status,
                            bool cleared, int undoSteps, int newLamps, int frames = 10, int effect = 0,
                            bool clipboard = false) {
            QTest::newRow(name) << mode << effect << selected << clipboard << line << status << cleared << undoSteps
                                << newLamps << frames;
        };
        // Drawing.
        row("line, lower case", 0, false, "line 0 0 100 0", done, true, 1, 8);
        // One leading underscore or dot before the word is accepted and makes no difference to the
        // result.
        row("_LINE", 0, false, "_LINE 0 0 100 0", done, true, 1, 8);
        row(".LINE", 0, false, ".LINE 0 0 100 0", done, true, 1, 8);
        // A wrong number of values is answered with the usage; the next row has the right number
        // but one that cannot be read, and gets the number rule instead.
        row("LINE with three values", 0, false, "LINE 0 0 100", shapeUsage, false, 0, 0);
        row("LINE with a word", 0, false, "LINE 0 0 x 1", numberRule, false, 0, 0);
        row("circle of radius 0", 0, false, "C 0 0 0", "圆周半径须大于零。", false, 0, 0);
        // 1e9 is the limit itself and passes; the next row goes over it.
        row("circle of radius 1e9", 0, false, "C 0 0 1e9", done, true, 1, 8);
        row("circle of radius 1.5e9", 0, false, "C 0 0 1.5e9", numberRule, false, 0, 0);
        // Five values leave one x without its y. The following row has a complete pair, but a
        // single point makes no path.
        row("odd path values", 0, false, "PL 0 0 10 10 20", shapeUsage, false, 0, 0);
        row("one path point", 0, false, "PL 0 0", shapeUsage, false, 0, 0);
        // The largest path accepted: 8192 points are 16384 numbers on one line. One point more is
        // refused with the usage text.
        row("8192 path points", 0, false, pathCommand(8192), done, true, 1, 8);
        row("8193 path points", 0, false, pathCommand(8193), shapeUsage, false, 0, 0);
        row("drawing outside design", 1, false, "LINE 0 0 1 1", designOnly, false, 0, 0);
        // Copies and arrays that are refused before the work area copies anything.
        row("COPY with one value", 0, true, "COPY 5", "用法：COPY x y；X、Y为副本相对源节点的位移。", false, 0, 0);
        row("CO outside design", 2, true, "CO 5 5", designOnly, false, 0, 0);
        row("AR with two values", 0, true, "AR 2 2", "用法：AR 行数 列数 列间距 行间距 [轴角度]；数量含原件。", false,
            0, 0);
        row("ARRAY X", 0, true, "ARRAY X 7 5", "ARRAY类型：RECTANGULAR、PATH或POLAR。", false, 0, 0);
        row("ARRAYPATH +7", 0, true, "ARRAYPATH +7 5", integerRule, false, 0, 0);
        row("ARRAYPATH of a missing line", 0, true, "ARRAYPATH 9 5", "路径G编号不存在或节点不足。", false, 0, 0);
        row("ARRAYPATH along the selection", 0, true, "ARRAYPATH 1 5", "请选择源节点以外的另一组作为路径。", false, 0,
            0);
        row("ARRAYPATH with three values", 0, true, "ARRAYPATH 7 5 6", "路径分布使用总份数，或MEASURE加间距。", false,
            0, 0);
        row("ARRAYPOLAR with two values", 0, true, "ARRAYPOLAR 0 0",
            "用法：ARRAYPOLAR 中心X 中心Y 总份数 [填充角度] [ROTATE/NOROTATE]。", false, 0, 0);
        // Move, undo, help.
        row("MOVE", 0, true, "MOVE 5 0", QString(), true, 1, 0);
        // A wrong number of values makes MOVE fall through to the general help, while an
        // unreadable value in the next row gets a message of its own.
        row("MOVE with one value", 0, true, "MOVE 1", designHelp, false, 0, 0);
        row("MOVE with a word", 0, true, "MOVE 1 x", "MOVE 的 X、Y 必须是有限数字。", false, 0, 0);
        row("MOVE outside design", 2, true, "MOVE 1 2", "请在设计工作区移动灯点。", false, 0, 0);
        row("UNDO with a word", 0, false, "UNDO now", designHelp, false, 0, 0);
        row("FIT", 0, false, "fit", QString(), true, 0, 0);
        // All three selected lamps go in one undo step, hence -3 lamps and 1 step.
        row("DEL in design", 0, true, "DEL", QString(), true, 1, -3);
        // Animation mode answers an unknown word with the design help; only composite mode has its
        // own list.
        row("unknown word in animation", 1, false, "HELLO", designHelp, false, 0, 0);
        row("unknown word in composite", 2, false, "HELLO", compositeHelp, false, 0, 0);
        row("blank line", 0, false, "   ", QString(), false, 0, 0);
        // Frames.
        row("frame word outside composite", 1, false, "DEL 1 2", "帧命令仅适用于综合时间轴。", false, 0, 0);
        // Both ends are included, so 5 5 is one frame. Copying leaves the project as it was and
        // adds no undo step.
        row("COPY in composite", 2, false, "COPY 5 5", "已复制 1 帧，可用 paste x 插入。", true, 0, 0);
        // Position 10 equals the number of frames, so the two clipboard frames go after the last
        // one: 10 + 2 = 12, in one undo step.
        row("paste 10 appends", 2, false, "paste 10", "帧已插入，后续帧顺延；可撤销。", true, 1, 0, 12, 0, true);
        row("paste 11", 2, false, "paste 11", "粘贴位置越界：必须满足 0 <= x <= 10。", false, 0, 0, 10, 0, true);
        row("paste with an empty clipboard", 2, false, "paste 0", "帧剪贴板为空，请先执行 copy x1 x2。", false, 0, 0);
        // The clipboard is empty here too, yet the usage is shown: the missing position is
        // reported before the empty clipboard.
        row("paste without a position", 2, false, "paste", "用法：paste x，在第x帧前插入；x等于总帧数时追加。", false,
            0, 0);
        row("paste of a word", 2, false, "paste x", "帧编号必须是十进制整数。", false, 0, 0, 10, 0, true);
        // Reversed ends are refused rather than swapped.
        row("del 3 2", 2, false, "del 3 2", frameRange, false, 0, 0);
        row("del 0 10", 2, false, "del 0 10", frameRange, false, 0, 0);
        row("del 0 9", 2, false, "del 0 9", "已删除 10 帧，可撤销。", true, 1, 0, 0);
        row("del with one value", 2, false, "del 4",
            "用法：del 删除当前花样全部帧；del x1 x2 或 copy x1 x2 包含两端，帧从0编号。", false, 0, 0);
        row("DEL of all frames", 2, false, "DEL", "已删除当前花样全部 10 帧，花样保留；可撤销。", true, 1, 0, 0);
        // Acts on effect 1, while the frames column still counts effect 0 and so stays at 10.
        row("DEL with no frames", 2, false, "DEL", "当前花样没有帧，无需删除。", true, 0, 0, 10, 1);
        row("frames without an effect", 2, false, "del 0 1", "请先选择一个花样。", false, 0, 0, 10, -1);
    }

    void commands()
    {
        QFETCH(int, mode);
        QFETCH(int, effect);
        QFETCH(bool, selected);
        QFETCH(bool, clipboard);
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(bool, cleared);
        QFETCH(int, undoSteps);
        QFETCH(int, newLamps);
        QFETCH(int, frames);
        StandInWorkArea area;
        buildProject(area);
        ProjectSession& session = area.session();
        QString error;
        // Copied while effect 0 is still there and before the baselines below are taken.
        if (clipboard)
            QVERIFY2(session.copyFrames(0, 0, 1, &error), qPrintable(error));
        area.mode = mode;
        // Effect 1 goes first, so that the number of the effect still to be removed does not
        // shift.
        if (effect < 0) // no effect left to choose
            QVERIFY2(session.removeEffect(1, &error) && session.removeEffect(0, &error), qPrintable(error));
        area.effect = effect;
        if (selected)
            area.selection = {1, 2, 3};
        // The baselines are read after all set-up, so the differences below come from the typed
        // command alone.
        const QString statusBefore = testing::visibleStatusText(&area.window);
        const std::size_t steps = session.undoStack().size();
        const std::size_t lamps = testing::lampCount(session);

        type(area, line);
        // No row raises a warning; the command box puts its refusals in the status line.
        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(QLatin1Char('\n'))));
        // A null status differs from an empty one: QString() skips the comparison, whereas ""
        // would demand an empty status line.
        const QString shown = testing::visibleStatusText(&area.window);
        if (status.isNull())
            ; // the action reports for itself
        else if (status.endsWith(QLatin1Char('*')))
            QVERIFY2(shown.startsWith(status.chopped(1)), qPrintable(shown));
        else
            QCOMPARE(shown, status);
        // The blank row has a null status and would otherwise go unchecked; here the old text must
        // still be showing.
        if (line.trimmed().isEmpty())
            QCOMPARE(shown, statusBefore);
        QCOMPARE(area.input->text().isEmpty(), cleared);
        QCOMPARE(int(session.undoStack().size() - steps), undoSteps);
        // Both counts become signed before the subtraction, since DEL in design gives a negative
        // difference.
        QCOMPARE(qint64(testing::lampCount(session)) - qint64(lamps), qint64(newLamps));
        // With effect -1 both effects were removed, and there is no effects[0] to read.
        if (effect >= 0)
            QCOMPARE(int(session.document().effects[0].frames.size()), frames);
        QVERIFY(area.arrays.empty()); // every array row here is refused by the command box itself
    }

    void wordsAloneArmTheirTool_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("L") << "L" << codeNumber(ActionCode::Line) << "直线：在画布指定起点与终点。";
        QTest::newRow("CIRCLE") << "CIRCLE" << codeNumber(ActionCode::Circle) << "圆周：在画布指定圆心与半径。";
        QTest::newRow("PATH") << "path" << codeNumber(ActionCode::Path)
                              << "路径：在画布依次指定节点，Enter或双击完成，Esc取消。";
    }

    void wordsAloneArmTheirTool()
    {
        QFETCH(QString, line);
        QFETCH(int, tool);
        QFETCH(QString, prompt);
        // No project is built, since arming a tool needs neither lines nor effects.
        StandInWorkArea area;
        type(area, line);
        QCOMPARE(codeNumber(area.activeTool), tool);
        QVERIFY(area.tool->drawingActive());
        QCOMPARE(testing::visibleStatusText(&area.window), prompt);
        QVERIFY(area.input->text().isEmpty());
    }

    // Copy and array words without numbers ask the work area for their dialogs: a copy with the
    // transform group's displacement, an unreadable field counting as none.
    void wordsAloneAskForTheDialogs()
    {
        StandInWorkArea area;
        area.selection = {1};
        area.panel().transformX()->setText(QStringLiteral("7.5"));
        area.panel().transformY()->setText(QStringLiteral("abc"));
        type(area, QStringLiteral("CO"));
        QCOMPARE(area.copyDialogs, std::vector<QPointF>{QPointF(7.5, 0)});
        QVERIFY(area.input->text().isEmpty());
        // The kind may follow ARRAY as a second word, in lower case; without numbers after it, the
        // word selects the dialog to open.
        type(area, QStringLiteral("array path"));
        QCOMPARE(area.arrayDialogs, std::vector<PointArrayKind>{PointArrayKind::Path});
        QVERIFY(area.input->text().isEmpty());
    }

    void peerProjectRefusesCommands()
    {
        // Adopting a remote project puts the session into the receiving state. The line typed next
        // is valid in design, so the refusal comes from that state, and its text stays in the box.
        StandInWorkArea area;
        area.session().adoptRemoteProject(ProjectDocument{});
        type(area, QStringLiteral("LINE 0 0 100 0"));
        QCOMPARE(testing::visibleStatusText(&area.window), QStringLiteral("正在接收对方作品；设计和动画由对方编辑。"));
        QCOMPARE(area.input->text(), QStringLiteral("LINE 0 0 100 0"));
        // The adopted project is empty, so even one drawn lamp would show up.
        QCOMPARE(testing::lampCount(area.session()), std::size_t(0));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class, for the slots to be found.
ORVANE_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
