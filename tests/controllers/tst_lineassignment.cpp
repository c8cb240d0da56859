// Batch wiring plans: automatic and manual line assignment, model conversion and their shared steps.
#include "ControllerFixtures.h"
#include "controllers/LineAssignment.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// A catalog-like model record of `ports` ports with `perPort` lamps; no key, no routes.
ControllerRecord model(int ports, int perPort, const std::string& modelId = "vq-t")
{
    // portCount is set while portRoutes stays empty, so the record works as a template but not as
    // a controller of a project: validation wants one route per port. existing() adds those
    // routes.
    ControllerRecord record;
    record.modelId = modelId;
    record.modelName = "VQ-T";
    // The profile id is built from modelId, so "vq-t" and "vq-other" differ in these two fields
    // and in nothing else. Tests that expect another model to be passed over or refused rest on
    // that difference alone.
    record.profileId = modelId + "/ws2811/legacy";
    record.chipName = "WS2811";
    record.controllerCode = 153;
    record.chipCode = 1;
    record.portCount = ports;
    record.maxPixelsPerPort = perPort;
    return record;
}

// Turns a template into a controller a project can hold: it gets its key and one empty route per
// port. Tests then fill single routes by index, which would be out of range on a bare model().
ControllerRecord existing(const ControllerRecord& modelRecord, const std::string& key)
{
    ControllerRecord record = modelRecord;
    record.key = key;
    record.portRoutes.assign(std::size_t(modelRecord.portCount), {});
    return record;
}

// Flattens a row to text in the order line id, line name, source key, source port, target key,
// target port, lamps, new flag. A missing source shows as an empty key and -1, and the flag prints
// as 1 or 0. So "1|A||-1|new-1|0|400|1" puts the 400 lamps of line A on the first port of an added
// controller.
QString describe(const LineAssignmentRow& row)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(row.lineId)
        .arg(QString::fromStdString(row.lineName), QString::fromStdString(row.sourceControllerKey))
        .arg(row.sourcePortIndex)
        .arg(QString::fromStdString(row.controllerKey))
        .arg(row.portIndex)
        .arg(row.lampCount)
        .arg(row.targetIsNew);
}

// Keeps the order of the rows, so comparing the lists also checks the order in which a plan
// reports its lines.
QStringList describe(const std::vector<LineAssignmentRow>& rows)
{
    QStringList list;
    for (const LineAssignmentRow& row : rows)
        list << describe(row);
    return list;
}

// Lines A (400 lamps), B (300), C (600), an empty line E, a line H on a hidden layer and a line
// of 70000 lamps, each with lamp ids of its own range.
ProjectDocument linesDocument()
{
    // Tests reach these lines by index, where line id 1 sits at index 0. Adding or reordering
    // lines here shifts those lookups; manualAssignment() appends its extra line at the end for
    // that reason.
    ProjectDocument document;
    addLampLayer(document, "hidden", false, false);
    // Each line's lamp ids count up from its third argument, so A owns 100001 to 100400 and Big
    // 500001 to 570000. The ranges must not overlap, since routes hold bare lamp ids and these
    // alone tie a port to a line.
    document.mutableGraphs() = {line(1, 400, 100001, "A"),          line(2, 300, 200001, "B"),
                                line(3, 600, 300001, "C"),          line(4, 0, 1, "E"),
                                line(5, 10, 400001, "H", "hidden"), line(6, 70000, 500001, "Big")};
    return document;
}

} // namespace

// Checks the planners by comparing their messages and rows as text. Qt Test runs each slot ending
// in _data first and then calls the slot of the same name once per table row. Planning returns a
// new controller list and leaves the document as it is, so tests that want to know whether a plan
// can be committed put that list into a copy of the document and validate it.
class TestLineAssignment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeLinesOnAddedControllers()
    {
        const ProjectDocument document = linesDocument();
        // Line C has 600 lamps and a port of this model takes 512. Automatic assignment does not
        // spread a line over two ports, so this one line refuses the whole plan, although A and B
        // would fit.
        const ControllerAssignmentResult refused =
            planLineAssignment(document, {1, 2, 3}, model(4, 512), true, countingKeys());
        QCOMPARE(messageTexts(refused.messages),
                 QStringList{"线路超过所选型号单口或整机容量；请先调整目标设备的端口上限。"});
        QVERIFY(!refused.isValid());

        // The ids are passed as 2, 1 but the rows come back as 1, 2: ports are handed out in
        // document order, whatever the order of the selection.
        const ControllerAssignmentResult plan =
            planLineAssignment(document, {2, 1}, model(4, 512), true, countingKeys());
        QVERIFY(plan.isValid());
        QCOMPARE(describe(plan.rows), (QStringList{"1|A||-1|new-1|0|400|1", "2|B||-1|new-1|1|300|1"}));
        QCOMPARE(plan.newControllerCount, 1u);
        QCOMPARE(plan.preservedLineCount, 0u);
        QCOMPARE(plan.controllers.size(), std::size_t(1));
        // The document starts without controllers, so the one the plan added is at index 0. The
        // reference points into plan and must not outlive it.
        const ControllerRecord& added = plan.controllers[0];
        QCOMPARE(added.portRoutes[0], lampIdsOf((*document.graphs)[0]));
        QCOMPARE(added.portRoutes[1], lampIdsOf((*document.graphs)[1]));
        QVERIFY(added.portRoutes[2].empty());
        QCOMPARE(added.sourceControllerNumber, 0);
        // The plan is a controller list the project accepts as it is.
        ProjectDocument committed = document;
        committed.mutableControllers() = plan.controllers;
        QCOMPARE(committed.validate(), std::vector<std::string>{});
    }

    void preferExistingControllers_data()
    {
        QTest::addColumn<bool>("prefer");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("controllers");
        // The document starts with two controllers. With the preference on, line A fits the
        // released first port of "old" and the count stays 2; with it off, a third controller is
        // added although "old" has room.
        QTest::newRow("existing free ports first") << true << QStringList{"1|A||-1|old|0|400|0"} << 2;
        QTest::newRow("only controllers of this plan") << false << QStringList{"1|A||-1|new-1|0|400|1"} << 3;
    }

    void preferExistingControllers()
    {
        QFETCH(bool, prefer);
        QFETCH(QStringList, rows);
        QFETCH(int, controllers);
        // Line A is wired to P1 of "old" and is released before planning; another model's
        // controller is never used.
        ProjectDocument document = linesDocument();
        ControllerRecord old = existing(model(4, 512), "old");
        old.portRoutes[0] = lampIdsOf((*document.graphs)[0]);
        old.portRoutes[1] = lampIdsOf((*document.graphs)[1]);
        // "other" comes first and is entirely empty, so a search that looked only at free ports
        // would pick it before "old". The expected rows therefore also prove that the model is
        // compared.
        document.mutableControllers() = {existing(model(4, 512, "vq-other"), "other"), old};
        const ControllerAssignmentResult plan =
            planLineAssignment(document, {1}, model(4, 512), prefer, countingKeys());
        QCOMPARE(messageTexts(plan.messages), QStringList{});
        QCOMPARE(describe(plan.rows), rows);
        QCOMPARE(int(plan.controllers.size()), controllers);
        // Index 1 is "old", because "other" was put before it. Line B was not selected, so its
        // route has to come through the release of line A unchanged.
        QCOMPARE(plan.controllers[1].portRoutes[1], old.portRoutes[1]); // other lines stay
        // Here line A moved to the added controller. Its former port must be empty, or the same
        // lamps would be wired twice.
        if (!prefer)
            QVERIFY(plan.controllers[1].portRoutes[0].empty());
    }

    void automaticRefusals_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("nothing selected") << "" << QList<int>{} << QStringList{"请先选择未分配线路。"};
        // The ids are given as 4, 6, 5 and the messages come in document order 4, 5, 6. Checks on
        // single lines are collected, so the user sees every problem at once; the rows below this
        // one stop with a single message.
        QTest::newRow("checks collected") << "" << QList<int>{4, 6, 5}
                                          << QStringList{"E / Line 4：线路为空。", "H / Line 5：所在图层隐藏或锁定。",
                                                         "Big / Line 6：70000 灯 > 单口设置上限 65535"};
        QTest::newRow("missing line") << "" << QList<int>{1, 99} << QStringList{"所选线路已不存在。"};
        QTest::newRow("repeated line id") << "twin" << QList<int>{1} << QStringList{"线路身份重复：1"};
        QTest::newRow("invalid template")
            << "no model id" << QList<int>{1} << QStringList{"目标型号端口或整机容量无效。"};
        QTest::newRow("invalid project") << "broken" << QList<int>{1}
                                         << QStringList{"工程数据无效：Controller port capacity or route count is "
                                                        "invalid."};
        QTest::newRow("lamp without id") << "lamp id 0" << QList<int>{1}
                                         << QStringList{"工程灯点尚未建立稳定 LampId。"};
        QTest::newRow("key taken") << "key taken" << QList<int>{1} << QStringList{"新控制器身份为空或重复。"};
        QTest::newRow("controller limit") << "full" << QList<int>{1} << QStringList{"分配将超过工程控制器数量上限。"};
    }

    void automaticRefusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QList<int>, lines);
        QFETCH(QStringList, messages);
        ProjectDocument document = linesDocument();
        ControllerRecord templateRecord = model(4, 512);
        if (scenario == "twin") {
            // Gives the second line the id of the first, so a selection of id 1 no longer names a
            // single line.
            document.mutableGraphs()[1].id = 1;
        } else if (scenario == "no model id") {
            templateRecord.modelId.clear();
        } else if (scenario == "broken") {
            ControllerRecord broken = existing(model(4, 512), "b");
            // Leaves three routes for four ports, which document validation rejects; the expected
            // message carries its English text behind the planner's own prefix.
            broken.portRoutes.pop_back();
            document.mutableControllers() = {broken};
        } else if (scenario == "lamp id 0") {
            document.mutableGraphs()[2].points[0].lampId = 0;
        } else if (scenario == "key taken") {
            // countingKeys() hands out "new-1" first, so a controller that already has this key
            // makes the first addition collide.
            document.mutableControllers() = {existing(model(2, 10, "vq-other"), "new-1")};
        } else if (scenario == "full") {
            std::vector<ControllerRecord> full;
            for (int i = 0; i < 4096; ++i)
                full.push_back(existing(model(1, 10, "vq-other"), "c" + std::to_string(i)));
            document.mutableControllers() = full;
        }
        const ControllerAssignmentResult plan =
            planLineAssignment(document, {lines.begin(), lines.end()}, templateRecord, true, countingKeys());
        QCOMPARE(messageTexts(plan.messages), messages);
        // An automatic plan is all or nothing: in each of these cases it holds no rows. Manual
        // assignment and model conversion can return rows next to messages.
        QVERIFY(plan.rows.empty());
        QVERIFY(!plan.isValid());
    }

    void manualAssignment_data()
    {
        QTest::addColumn<QList<int>>("lines");
        // Ports count from 0 here as in the records, while messages and comments write P1 for
        // index 0.
        QTest::addColumn<QStringList>("choices"); // "line:key:port"
        QTest::addColumn<QStringList>("added");   // keys of added devices ("other model:" prefix for another model)
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("existing and added device")
            << QList<int>{1, 2} << QStringList{"2:dev:3", "1:old:1"} << QStringList{"dev"}
            << QStringList{"1|A||-1|old|1|400|0", "2|B||-1|dev|3|300|1"} << QStringList{};
        QTest::newRow("unchosen added device still added")
            << QList<int>{1} << QStringList{"1:old:0"} << QStringList{"dev"} << QStringList{"1|A||-1|old|0|400|0"}
            << QStringList{};
        // The first line in document order keeps the port and the second is reported. The row of A
        // stays in the result although there is a message, so having rows does not mean that the
        // plan may be applied.
        QTest::newRow("two lines on one port")
            << QList<int>{1, 2} << QStringList{"1:old:2", "2:old:2"} << QStringList{}
            << QStringList{"1|A||-1|old|2|400|0"} << QStringList{"B / Line 2：目标端口已被另一条线路占用。"};
        // One line for each check: unknown device key, device of another model, 600 lamps on a 512
        // port, no lamps, hidden layer. A line that fails gets no row and does not stop the lines
        // after it.
        QTest::newRow("per-line problems collected")
            << QList<int>{4, 5, 1, 2, 3} << QStringList{"4:old:0", "5:old:0", "1:nobody:0", "2:other:0", "3:old:0"}
            << QStringList{} << QStringList{}
            << QStringList{"A / Line 1：请选择目标设备。", "B / Line 2：目标设备型号或灯型不匹配。",
                           "C / Line 3：超过目标单口或整机容量。", "E / Line 4：线路为空。",
                           "H / Line 5：所在图层隐藏或锁定。"};
        // With four ports the valid indexes are 0 to 3, so 4 is the first one past the end, and -1
        // must not slip through as a "no port" value.
        QTest::newRow("port out of range")
            << QList<int>{1, 2} << QStringList{"1:old:4", "2:old:-1"} << QStringList{} << QStringList{}
            << QStringList{"A / Line 1：目标端口不存在。", "B / Line 2：目标端口不存在。"};
        QTest::newRow("port held by an unselected line")
            << QList<int>{2} << QStringList{"2:busy:0"} << QStringList{} << QStringList{}
            << QStringList{"B / Line 2：目标端口已被另一条线路占用。"};
        QTest::newRow("nothing selected")
            << QList<int>{} << QStringList{} << QStringList{} << QStringList{} << QStringList{"请先选择线路。"};
        QTest::newRow("choice missing") << QList<int>{1, 2} << QStringList{"1:old:0"} << QStringList{} << QStringList{}
                                        << QStringList{"每条所选线路须指定一个设备和端口。"};
        QTest::newRow("line gone") << QList<int>{1, 99} << QStringList{"1:old:0", "99:old:1"} << QStringList{}
                                   << QStringList{} << QStringList{"所选线路已不存在。"};
        QTest::newRow("added device with an existing key")
            << QList<int>{1} << QStringList{"1:old:0"} << QStringList{"old"} << QStringList{}
            << QStringList{"新增设备身份重复或型号 / 灯型不匹配。"};
        QTest::newRow("added device of another model")
            << QList<int>{1} << QStringList{"1:old:0"} << QStringList{"other model:dev"} << QStringList{}
            << QStringList{"新增设备身份重复或型号 / 灯型不匹配。"};
        QTest::newRow("choice repeated") << QList<int>{1, 2} << QStringList{"1:old:0", "1:old:1"} << QStringList{}
                                         << QStringList{} << QStringList{"线路指定重复或包含未选择的线路。"};
        QTest::newRow("choice for an unselected line")
            << QList<int>{1} << QStringList{"2:old:0"} << QStringList{} << QStringList{}
            << QStringList{"线路指定重复或包含未选择的线路。"};
    }

    void manualAssignment()
    {
        QFETCH(QList<int>, lines);
        QFETCH(QStringList, choices);
        QFETCH(QStringList, added);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, messages);
        ProjectDocument document = linesDocument();
        document.mutableGraphs().push_back(line(7, 5, 900001, "Busy"));
        ControllerRecord busy = existing(model(4, 512), "busy");
        // back() is the line pushed just above, so this must run before any further line is
        // appended.
        busy.portRoutes[0] = lampIdsOf(document.graphs->back());
        // Line A starts on "old" P4; releasing it frees that port.
        ControllerRecord old = existing(model(4, 512), "old");
        old.portRoutes[3] = lampIdsOf((*document.graphs)[0]);
        // The order matters to the checks below: index 0 is "old", whose released port is
        // inspected, and added devices raise the count beyond these three.
        document.mutableControllers() = {old, existing(model(4, 512, "vq-other"), "other"), busy};

        std::vector<ControllerRecord> devices;
        for (const QString& key : added) {
            const bool otherModel = key.startsWith("other model:");
            ControllerRecord device = model(4, 512, otherModel ? "vq-other" : "vq-t");
            // section(':', -1) takes the part after the last colon, or the whole text when there
            // is none: "other model:dev" and "dev" both give the key "dev".
            device.key = key.section(':', -1).toStdString();
            devices.push_back(device);
        }
        std::vector<LineDeviceChoice> picked;
        // The device is handed over as a bare model without routes. The validation at the end
        // passes only if the plan has given it one route per port.
        for (const QString& choice : choices)
            picked.push_back({choice.section(':', 0, 0).toInt(), choice.section(':', 1, 1).toStdString(),
                              choice.section(':', 2, 2).toInt()});

        const ControllerAssignmentResult plan =
            planManualLineAssignment(document, {lines.begin(), lines.end()}, model(4, 512), devices, picked);
        QCOMPARE(messageTexts(plan.messages), messages);
        QCOMPARE(describe(plan.rows), rows);
        // Only a plan without messages is meant to be committed, so the counts and the validation
        // are checked for those cases alone.
        if (messages.isEmpty()) {
            QCOMPARE(plan.newControllerCount, std::uint64_t(devices.size()));
            // The three controllers of the document plus each added device, whether or not a line
            // was put on it.
            QCOMPARE(plan.controllers.size(), std::size_t(3 + devices.size()));
            QVERIFY(plan.controllers[0].portRoutes[3].empty()); // released
            ProjectDocument committed = document;
            committed.mutableControllers() = plan.controllers;
            QCOMPARE(committed.validate(), std::vector<std::string>{});
        }
    }

    void convertSixteenPortsToFour()
    {
        ProjectDocument document;
        std::vector<LightGraph> lines;
        ControllerRecord old = existing(model(16, 512, "vq-16"), "old");
        old.sourceControllerNumber = 5;
        for (int port = 0; port < 16; ++port) {
            // Port index 0 gets lamps 1000 to 1009, index 1 gets 2000 to 2009 and so on, so each
            // route can be told apart after the move.
            lines.push_back(line(port + 1, 10, std::uint64_t(port + 1) * 1000));
            old.portRoutes[std::size_t(port)] = lampIdsOf(lines.back());
        }
        document.mutableGraphs() = lines;
        document.mutableControllers() = {old};

        // Sixteen wired ports on a model of four need 16 / 4 = 4 controllers. The converted one
        // counts as the first, so three are added.
        const ControllerAssignmentResult plan =
            convertControllerModels(document, {"old"}, model(4, 512), countingKeys());
        QCOMPARE(messageTexts(plan.messages), QStringList{});
        QCOMPARE(plan.controllers.size(), std::size_t(4));
        QCOMPARE(plan.newControllerCount, 3u);
        // The first controller keeps its key and source number and only changes its model; the
        // added ones start with number 0, so the old number is not used twice.
        QCOMPARE(plan.controllers[0].key, std::string("old"));
        QCOMPARE(plan.controllers[0].sourceControllerNumber, 5);
        QCOMPARE(plan.controllers[0].modelId, std::string("vq-t"));
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(plan.controllers[std::size_t(i)].key, "new-" + std::to_string(i));
            QCOMPARE(plan.controllers[std::size_t(i)].sourceControllerNumber, 0);
        }
        QCOMPARE(plan.rows.size(), std::size_t(16));
        for (int port = 0; port < 16; ++port) {
            // Ports are filled in order, four to a controller. Source port 6 goes to 6 / 4 = 1,
            // which is "new-1", at port 6 % 4 = 2; source port 3 stays on "old" at port 3.
            const std::string key = port < 4 ? "old" : "new-" + std::to_string(port / 4);
            // Conversion moves ports rather than lines, so the line id is -1 and the name is
            // empty, while the source key and port are filled in.
            QCOMPARE(describe(plan.rows[std::size_t(port)]), QStringLiteral("-1||old|%1|%2|%3|10|%4")
                                                                 .arg(port)
                                                                 .arg(QString::fromStdString(key))
                                                                 .arg(port % 4)
                                                                 .arg(port >= 4));
            QCOMPARE(plan.controllers[std::size_t(port / 4)].portRoutes[std::size_t(port % 4)],
                     old.portRoutes[std::size_t(port)]);
        }
        ProjectDocument committed = document;
        committed.mutableControllers() = plan.controllers;
        QCOMPARE(committed.validate(), std::vector<std::string>{});
    }

    void convertKeepsOrPacksPorts_data()
    {
        QTest::addColumn<int>("targetPorts");
        QTest::addColumn<QStringList>("rows");
        // Target indexes of the two wired source ports 0 and 2, in that order.
        QTest::addColumn<QList<int>>("wiredPorts");
        // Eight ports can hold all four old positions, so every port keeps its index and even the
        // empty ones get a row with 0 lamps.
        QTest::newRow("fits: positions kept")
            << 8
            << QStringList{"-1||old|0|old|0|20|0", "-1||old|1|old|1|0|0", "-1||old|2|old|2|30|0", "-1||old|3|old|3|0|0"}
            << QList<int>{0, 2};
        // Two ports cannot hold four positions. Only the wired ports are taken over and closed up,
        // so source port 2 lands on port 1; the two lines still fit on one controller.
        QTest::newRow("fewer ports: packed")
            << 2 << QStringList{"-1||old|0|old|0|20|0", "-1||old|2|old|1|30|0"} << QList<int>{0, 1};
    }

    void convertKeepsOrPacksPorts()
    {
        QFETCH(int, targetPorts);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, wiredPorts);
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 20, 1000), line(2, 30, 2000)};
        ControllerRecord old = existing(model(4, 512, "vq-4"), "old");
        old.portRoutes[0] = lampIdsOf((*document.graphs)[0]);
        old.portRoutes[2] = lampIdsOf((*document.graphs)[1]);
        document.mutableControllers() = {old};
        const ControllerAssignmentResult plan =
            convertControllerModels(document, {"old"}, model(targetPorts, 512), countingKeys());
        QCOMPARE(messageTexts(plan.messages), QStringList{});
        QCOMPARE(describe(plan.rows), rows);
        QCOMPARE(plan.controllers.size(), std::size_t(1));
        // The route list must have the length of the new port count, also where no old port maps
        // to a route.
        QCOMPARE(plan.controllers[0].portRoutes.size(), std::size_t(targetPorts));
        QCOMPARE(plan.controllers[0].portRoutes[std::size_t(wiredPorts[0])], old.portRoutes[0]);
        QCOMPARE(plan.controllers[0].portRoutes[std::size_t(wiredPorts[1])], old.portRoutes[2]);
    }

    void convertRefusesOversizedPortAndGoesOn()
    {
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 100, 1000), line(2, 10, 2000)};
        ControllerRecord old = existing(model(2, 512, "vq-2"), "old");
        old.portRoutes[0] = lampIdsOf((*document.graphs)[0]);
        old.portRoutes[1] = lampIdsOf((*document.graphs)[1]);
        document.mutableControllers() = {old};
        // The 100 lamps of P1 exceed the 50 of the new model and the line is not cut, so the port
        // is reported and left out. Conversion then goes on with the next port. The port counts
        // are equal, yet source port 1 moves to port 0: positions are not kept once a port is
        // refused.
        const ControllerAssignmentResult plan =
            convertControllerModels(document, {"old"}, model(2, 50), countingKeys());
        QCOMPARE(messageTexts(plan.messages), QStringList{"old / P1：100 灯超过目标容量；不拆分线路。"});
        QCOMPARE(describe(plan.rows), QStringList{"-1||old|1|old|0|10|0"});
    }

    void convertCarriesPortLimits_data()
    {
        QTest::addColumn<QList<quint32>>("templateLimits");
        QTest::addColumn<QList<quint32>>("oldLimits");
        QTest::addColumn<QList<quint32>>("resultLimits");
        QTest::addColumn<QStringList>("messages");
        // The old model has two ports and the target three. The limit 15 stays with P2 and the
        // extra port gets 0, which stands for the model's default.
        QTest::newRow("old limits follow their ports")
            << QList<quint32>{} << QList<quint32>{0, 15} << QList<quint32>{0, 15, 0} << QStringList{};
        // A template that brings its own limits replaces the old ones. P2 may now take 5 lamps and
        // has 10, so it is refused although its old limit of 15 would have let it pass.
        QTest::newRow("template limits win")
            << QList<quint32>{0, 5, 0} << QList<quint32>{0, 15} << QList<quint32>{0, 5, 0}
            << QStringList{"old / P2：10 灯超过目标容量；不拆分线路。"};
        // With no limits on either side the list stays empty; it is not filled with zeros.
        QTest::newRow("no limits") << QList<quint32>{} << QList<quint32>{} << QList<quint32>{} << QStringList{};
    }

    void convertCarriesPortLimits()
    {
        QFETCH(QList<quint32>, templateLimits);
        QFETCH(QList<quint32>, oldLimits);
        QFETCH(QList<quint32>, resultLimits);
        QFETCH(QStringList, messages);
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 10, 1000), line(2, 10, 2000)};
        ControllerRecord old = existing(model(2, 20, "vq-2"), "old");
        old.portLampLimits.assign(oldLimits.begin(), oldLimits.end());
        old.portRoutes[0] = lampIdsOf((*document.graphs)[0]);
        old.portRoutes[1] = lampIdsOf((*document.graphs)[1]);
        document.mutableControllers() = {old};
        ControllerRecord target = model(3, 20);
        target.portLampLimits.assign(templateLimits.begin(), templateLimits.end());
        const ControllerAssignmentResult plan = convertControllerModels(document, {"old"}, target, countingKeys());
        QCOMPARE(messageTexts(plan.messages), messages);
        // at(0) is valid in the refused case too, because the converted controller stays in the
        // result when one of its ports is reported.
        const std::vector<std::uint32_t>& limits = plan.controllers.at(0).portLampLimits;
        QCOMPARE(QList<quint32>(limits.begin(), limits.end()), resultLimits);
    }

    void convertRefusals_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("nothing selected")
            << "" << QStringList{} << QStringList{} << QStringList{"请先选择已分配的控制器或端口。"};
        // The missing key is reported and "old" is still converted. It has no wired ports, so four
        // ports shrink to a single row with 0 lamps.
        QTest::newRow("controller gone") << "" << QStringList{"old", "gone"} << QStringList{"-1||old|0|old|0|0|0"}
                                         << QStringList{"所选控制器已不存在。"};
        QTest::newRow("unwired controller")
            << "" << QStringList{"old"} << QStringList{"-1||old|0|old|0|0|0"} << QStringList{};
        // The target has one port, so the second wired port needs an added controller, which would
        // be number 4097. The row for it is still listed; the message is what tells the caller
        // that the plan cannot be used.
        QTest::newRow("over the controller limit")
            << "full" << QStringList{"old"} << QStringList{"-1||old|0|old|0|1|0", "-1||old|1|new-1|0|1|1"}
            << QStringList{"转换将超过工程控制器数量上限。"};
    }

    void convertRefusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, messages);
        ProjectDocument document;
        std::vector<ControllerRecord> controllers{existing(model(4, 512, "vq-4"), "old")};
        if (scenario == "full") {
            document.mutableGraphs() = {line(1, 1, 1000), line(2, 1, 2000)};
            controllers[0].portRoutes[0] = {1000};
            controllers[0].portRoutes[1] = {2000};
            // Starts at 1 because "old" already counts, which makes exactly 4096 controllers.
            for (int i = 1; i < 4096; ++i)
                controllers.push_back(existing(model(1, 10, "vq-other"), "c" + std::to_string(i)));
        }
        document.mutableControllers() = controllers;
        std::vector<std::string> selected;
        for (const QString& key : keys)
            selected.push_back(key.toStdString());
        const ControllerAssignmentResult plan =
            convertControllerModels(document, selected, model(1, 512), countingKeys());
        QCOMPARE(messageTexts(plan.messages), messages);
        QCOMPARE(describe(plan.rows), rows);
    }

    void sharedSteps()
    {
        ControllerRecord a = existing(model(4, 512), "a");
        ControllerRecord b = existing(model(4, 512), "b");
        // Routes, port limits and key differ between a and b and do not matter for being the same
        // model; the timing class set below does.
        b.portRoutes[0] = {1, 2};
        b.portLampLimits = {0, 0, 0, 7};
        QVERIFY(sameControllerModel(a, b));
        b.timingClass = 1;
        QVERIFY(!sameControllerModel(a, b));

        // The lowest empty port with room, within the total.
        ControllerRecord record = existing(model(3, 100), "r");
        // The first port has room for 99 more lamps but already carries one, so it is not free. 5
        // lamps fit the limit of the second port, 6 need the third, and 101 exceed every port.
        record.portLampLimits = {0, 5, 0};
        record.portRoutes[0] = {1};
        QCOMPARE(firstFreePortFor(record, 5), 1);
        QCOMPARE(firstFreePortFor(record, 6), 2);
        QCOMPARE(firstFreePortFor(record, 101), -1);
        // One lamp is wired, so 49 more reach the total of 50 exactly, while 50 more would make
        // 51.
        record.maxPixelsTotal = 50;
        QCOMPARE(firstFreePortFor(record, 49), 2);
        QCOMPARE(firstFreePortFor(record, 50), -1);
        // A default record claims one port but has no routes, so there is no port to offer.
        QCOMPARE(firstFreePortFor(ControllerRecord{}, 1), -1);

        std::vector<ControllerRecord> controllers{b};
        controllers[0].portRoutes = {{1, 7, 2}, {8}};
        const LightGraphList lines{line(1, 2, 1), line(2, 1, 7)};
        unwireLines(controllers, lines, {1});
        QCOMPARE(controllers[0].portRoutes, (std::vector<PortRoute>{{7}, {8}}));

        std::unordered_set<std::string> used{"new-1"};
        // An already used key and an empty one are refused with the same text. An empty function
        // is caught before it is called and has a text of its own.
        QCOMPARE(refusalOf([&] { makeNewController(a, countingKeys(), used); }),
                 QStringLiteral("新控制器身份为空或重复。"));
        QCOMPARE(refusalOf([&] {
                     makeNewController(
                         a, [] { return std::string(); }, used);
                 }),
                 QStringLiteral("新控制器身份为空或重复。"));
        QCOMPARE(refusalOf([&] { makeNewController(a, {}, used); }), QStringLiteral("无法建立新控制器身份。"));
        ControllerRecord numbered = a;
        numbered.sourceControllerNumber = 4;
        // One route on a four-port record: the new controller must get four empty routes from the
        // port count and not copy the routes it was given.
        numbered.portRoutes = {{3}};
        const ControllerRecord made = makeNewController(
            numbered, [] { return std::string("k"); }, used);
        QCOMPARE(made.key, std::string("k"));
        QCOMPARE(made.sourceControllerNumber, 0);
        QCOMPARE(made.portRoutes, std::vector<PortRoute>(4));
        // The key is entered in the set by the call itself, so several controllers made with the
        // same set cannot end up with the same key.
        QVERIFY(used.contains("k"));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included at the end;
// without it the Q_OBJECT code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestLineAssignment)
#include "tst_lineassignment.moc"
