// The first controllers of an imported DXF drawing, made from the C/P labels of its lines.
#include "ControllerFixtures.h"
#include "controllers/DxfControllerAssignment.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// The model that new controllers are made from. It has no key and no routes, as those belong to
// the single controller. The limit of 100 lamps per port is kept low so that short lines can pass
// it.
ControllerRecord eightPortModel()
{
    ControllerRecord record;
    record.modelId = "vq-px-8";
    record.modelName = "VQ-PX-8";
    record.profileId = "vq-px-8/ws2811/legacy";
    record.portCount = 8;
    record.maxPixelsPerPort = 100;
    return record;
}

// Labels as "C-P:lamps", e.g. "3-1:20"; each line gets lamp ids of its own range.
ProjectDocument labelledDocument(const QStringList& labels)
{
    ProjectDocument document;
    std::vector<LightGraph> lines;
    for (int i = 0; i < labels.size(); ++i) {
        const QString& label = labels[i];
        // Line i takes its lamp ids from (i + 1) * 100000 upwards, so ids stay unique as long as a
        // line has no more than 100000 lamps.
        LightGraph graph = line(i + 1, label.section(':', 1).toULongLong(), std::uint64_t(i + 1) * 100000,
                                QStringLiteral("Line %1").arg(i + 1).toStdString());
        // "3-1:20" splits into controller 3, port 1 and 20 lamps. Labels count from 1, and "0-0"
        // makes a line without a label.
        graph.controllerIndex = label.section(':', 0, 0).section('-', 0, 0).toInt();
        graph.portIndex = label.section(':', 0, 0).section('-', 1).toInt();
        lines.push_back(graph);
    }
    document.mutableGraphs() = lines;
    return document;
}

// "source number:wired lamps per port" of each controller, e.g. "3:20,0,0,0,0,0,0,0".
QStringList layout(const std::vector<ControllerRecord>& controllers)
{
    // Turns the plan into short text, so one comparison covers order, numbers and wiring, and a
    // failure prints both sides in readable form.
    QStringList list;
    for (const ControllerRecord& controller : controllers) {
        QStringList ports;
        for (const auto& route : controller.portRoutes)
            ports << QString::number(route.size());
        list << QStringLiteral("%1:%2").arg(controller.sourceControllerNumber).arg(ports.join(','));
    }
    return list;
}

} // namespace

// Builds drawings from short label texts, hands them to assignDxfInitialControllers with a
// template model and a key maker, and checks the resulting controllers, rows and messages. Labels
// that cannot be placed are reported while the others are still assigned, but a bad precondition
// stops the whole assignment. The last test goes through applyDxfInitialControllers, which writes
// to the document itself and therefore has to be all or nothing.
class TestDxfControllerAssignment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In the expected layouts the number before the colon is the one from the drawing, followed by
    // the lamps on each of the eight ports.
    void assignment_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("totalCapacity");
        QTest::addColumn<QStringList>("controllers");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("messages");
        // C3 comes first in the drawing, but the controllers are sorted by number. No controller
        // is made up for the missing C2.
        QTest::newRow("controller numbers kept, gaps included")
            << QStringList{"3-1:5", "1-2:20", "1-1:10"} << 0 << QStringList{"1:10,20,0,0,0,0,0,0", "3:5,0,0,0,0,0,0,0"}
            << 3 << QStringList{};
        // The first line with a label keeps the port; the second is reported and gets no row.
        QTest::newRow("duplicate port label")
            << QStringList{"2-4:10", "2-4:7"} << 0 << QStringList{"2:0,0,0,10,0,0,0,0"} << 1
            << QStringList{"C2-P4：端口标记重复。"};
        // The line on port 9 is dropped with a message, and C1-P1 is still assigned.
        QTest::newRow("port beyond the model")
            << QStringList{"1-9:10", "1-1:3"} << 0 << QStringList{"1:3,0,0,0,0,0,0,0"} << 1
            << QStringList{"C1-P9：所选型号 VQ-PX-8 只有 8 个端口，请选择匹配的型号。"};
        // 101 lamps pass the port limit of 100. The controller is created all the same, with empty
        // ports.
        QTest::newRow("line above the port limit") << QStringList{"1-1:101"} << 0 << QStringList{"1:0,0,0,0,0,0,0,0"}
                                                   << 0 << QStringList{"C1-P1：灯数超过所选型号的单口或整机容量。"};
        // 60 lamps fit, and another 60 would make 120 of 100. The third line would fit with 70,
        // but its label was already taken by the refused line, so it is reported as a duplicate.
        QTest::newRow("total reached; the label still counts as used")
            << QStringList{"1-1:60", "1-2:60", "1-2:10"} << 100 << QStringList{"1:60,0,0,0,0,0,0,0"} << 1
            << QStringList{"C1-P2：灯数超过所选型号的单口或整机容量。", "C1-P2：端口标记重复。"};
        // One line without a label stops everything: even the valid C1-P1 gets no controller and
        // no row.
        QTest::newRow("line without label") << QStringList{"1-1:5", "0-0:5"} << 0 << QStringList{} << 0
                                            << QStringList{"DXF线路缺少有效的C/P端口标记。"};
        QTest::newRow("no lines") << QStringList{} << 0 << QStringList{} << 0
                                  << QStringList{"DXF控制器数量无效或超过工程上限。"};
    }

    void assignment()
    {
        QFETCH(QStringList, labels);
        QFETCH(int, totalCapacity);
        QFETCH(QStringList, controllers);
        QFETCH(int, rows);
        QFETCH(QStringList, messages);
        const ProjectDocument document = labelledDocument(labels);
        ControllerRecord templateRecord = eightPortModel();
        // A total of 0 means no limit for the whole controller: the rows that pass 0 still get
        // their lamps assigned.
        templateRecord.maxPixelsTotal = totalCapacity;
        const ControllerAssignmentResult result = assignDxfInitialControllers(document, templateRecord, countingKeys());
        QCOMPARE(messageTexts(result.messages), messages);
        QCOMPARE(layout(result.controllers), controllers);
        QCOMPARE(int(result.rows.size()), rows);
        QCOMPARE(result.newControllerCount, std::uint64_t(controllers.size()));
        QCOMPARE(result.preservedLineCount, 0u);
        // Only a plan without messages is complete enough to install. It goes into a copy, and the
        // project's own validation must then find nothing wrong.
        if (messages.isEmpty()) {
            ProjectDocument committed = document;
            committed.mutableControllers() = result.controllers;
            QCOMPARE(committed.validate(), std::vector<std::string>{});
        }
    }

    // The drawing lists C3-P2 before C1-P1, so document order and controller order differ and
    // mixing them up would be noticed.
    void rowsAndRoutes()
    {
        const ProjectDocument document = labelledDocument({"3-2:4", "1-1:2"});
        const ControllerAssignmentResult result =
            assignDxfInitialControllers(document, eightPortModel(), countingKeys());
        QVERIFY(result.isValid());
        // Keys are handed out in order of the controller number, not of the drawing: C1 gets new-1
        // although its line comes second.
        QCOMPARE(result.controllers[0].key, std::string("new-1"));
        QCOMPARE(result.controllers[1].key, std::string("new-2"));
        // Port P2 is route index 1, and it holds the lamp ids of the first line in the drawing.
        QCOMPARE(result.controllers[1].portRoutes[1], lampIdsOf((*document.graphs)[0]));
        // Rows follow the controller numbers, lines in document order within each.
        QCOMPARE(result.rows.size(), std::size_t(2));
        const LineAssignmentRow& first = result.rows[0];
        QCOMPARE(first.lineId, 2);
        QCOMPARE(first.lineName, std::string("Line 2"));
        QCOMPARE(first.controllerKey, std::string("new-1"));
        QCOMPARE(first.portIndex, 0);
        QCOMPARE(first.lampCount, 2u);
        QVERIFY(first.targetIsNew);
        // The line had no controller before, which is expressed by an empty source key and a
        // source port of -1.
        QVERIFY(first.sourceControllerKey.empty());
        QCOMPARE(first.sourcePortIndex, -1);
        QCOMPARE(result.rows[1].portIndex, 1);
    }

    // Preconditions that concern the whole call. Each gives exactly one message and no rows.
    void refusedBeforeAssigning_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("project has controllers") << "controllers"
                                                 << "DXF初始分配必须使用新导入的工程。";
        QTest::newRow("invalid model") << "model"
                                       << "目标型号端口或整机容量无效。";
        QTest::newRow("lamp without id") << "lamp id"
                                         << "工程灯点尚未建立稳定 LampId。";
        QTest::newRow("no key maker") << "keys"
                                      << "无法建立新控制器身份。";
    }

    void refusedBeforeAssigning()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        ProjectDocument document = labelledDocument({"1-1:3"});
        ControllerRecord templateRecord = eightPortModel();
        ControllerKeyMaker keys = countingKeys();
        if (scenario == "controllers") {
            // A complete controller with key and eight routes, so that its mere presence is the
            // reason for the refusal.
            ControllerRecord present = templateRecord;
            present.key = "k";
            present.portRoutes.assign(8, {});
            document.mutableControllers() = {present};
        } else if (scenario == "model") {
            templateRecord.portCount = 17;
        } else if (scenario == "lamp id") {
            // The second of three lamps loses its id; checking only the first lamp of a line would
            // miss it.
            document.mutableGraphs()[0].points[1].lampId = 0;
        } else if (scenario == "keys") {
            // Leaves the key maker empty, so it has to be tested before the first key is asked
            // for.
            keys = nullptr;
        }
        const ControllerAssignmentResult result = assignDxfInitialControllers(document, templateRecord, keys);
        QCOMPARE(messageTexts(result.messages), QStringList{message});
        QVERIFY(result.rows.empty());
    }

    void controllerCountLimit_data()
    {
        QTest::addColumn<int>("numbers");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("4096") << 4096 << true;
        QTest::newRow("4097") << 4097 << false;
    }

    void controllerCountLimit()
    {
        QFETCH(int, numbers);
        QFETCH(bool, accepted);
        ProjectDocument document;
        std::vector<LightGraph> lines;
        for (int n = 1; n <= numbers; ++n) {
            // One lamp per line with the line number as its id, so ids stay unique without
            // separate ranges.
            LightGraph graph = line(n, 1, std::uint64_t(n));
            // The numbers reach 8192 in the accepted case, so the limit of 4096 applies to the
            // count of controllers and not to the highest number.
            graph.controllerIndex = n * 2; // gaps are fine
            graph.portIndex = 1;
            lines.push_back(graph);
        }
        document.mutableGraphs() = lines;
        const ControllerAssignmentResult result =
            assignDxfInitialControllers(document, eightPortModel(), countingKeys());
        QCOMPARE(result.messages.empty(), accepted);
        // Over the limit nothing is created at all; the list is not cut to the first 4096.
        QCOMPARE(result.controllers.size(), accepted ? std::size_t(numbers) : 0);
        if (accepted)
            QCOMPARE(result.controllers.back().sourceControllerNumber, numbers * 2);
        else
            QCOMPARE(messageTexts(result.messages), QStringList{"DXF控制器数量无效或超过工程上限。"});
    }

    // The import's wiring step installs the plan or leaves the drawing alone with every reason.
    void wiringStep_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("controllers");
        QTest::newRow("wired") << QStringList{"2-1:3", "1-2:2"} << QString()
                               << QStringList{"1:0,2,0,0,0,0,0,0", "2:3,0,0,0,0,0,0,0"};
        // Both reasons come back in one text, in drawing order and separated by a line break, and
        // the document is left without controllers.
        QTest::newRow("reasons one per line")
            << QStringList{"1-9:3", "1-1:101"}
            << "C1-P9：所选型号 VQ-PX-8 只有 8 个端口，请选择匹配的型号。\nC1-P1：灯数超过所选型号的单口或整机容量。"
            << QStringList{};
    }

    void wiringStep()
    {
        QFETCH(QStringList, labels);
        QFETCH(QString, refusal);
        QFETCH(QStringList, controllers);
        ProjectDocument document = labelledDocument(labels);
        // Counts the keys handed out. The lambda holds it by reference, so it has to outlive the
        // call.
        int keys = 0;
        const std::optional<QString> result = applyDxfInitialControllers(
            document, eightPortModel(), [&keys] { return QStringLiteral("uuid-%1").arg(++keys); });
        QCOMPARE(result.value_or(QString()), refusal);
        // No value means wired. It is checked separately because value_or above would make a
        // present but empty text look the same as success.
        QCOMPARE(result.has_value(), !refusal.isEmpty());
        // Reads the document and not a result, which shows whether the plan was installed or the
        // drawing left as it was.
        QCOMPARE(layout(*document.controllers), controllers);
        if (!controllers.isEmpty())
            QCOMPARE(document.controllers->front().key, std::string("uuid-1"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestDxfControllerAssignment)
#include "tst_dxfcontrollerassignment.moc"
