// Port and controller capacity: model checks, filling ports, the plan of ports for added lamps,
// display numbers and per-port lamp limits.
#include "ControllerFixtures.h"
#include "controllers/PortCapacity.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// Given when lamps are left over and no further controller may be added. Tests compare the full
// text, so it must match the planner's message character by character.
const QString ShortOfCapacity = QStringLiteral("后续端口容量不足；请勾选容量不足时增加同型号控制器，或减少新增灯数。");
// Given when the additions needed would take the project past 4096 controllers, even if expansion
// is allowed.
const QString OverLimit = QStringLiteral("新增控制器将超过工程数量上限。");

using Targets = QList<QList<quint64>>; // {controller, port, lamps} per target

// Plain nested lists can be used as a test data column and compared with QCOMPARE. The order of
// the three numbers must match the Targets comment, since the expected rows are written by
// position.
Targets asRows(const std::vector<PortTarget>& targets)
{
    Targets rows;
    for (const PortTarget& target : targets)
        rows.append({target.controllerIndex, target.portIndex, target.lampCount});
    return rows;
}

} // namespace

// Checks the capacity functions on records built by the fixtures. These functions refuse by an
// error, not by a result value; refusalOf() turns it into its text and gives an empty string when
// the call went through. Each table therefore has a refusal column in which "" means accepted.
class TestPortCapacity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultRecordIsInvalidUntilSized()
    {
        // The default record passes the model check, because one port of 1024 is a legal model. It
        // still cannot be filled, since its route list is empty and port 0 does not exist.
        const ControllerRecord record;
        QCOMPARE(record.portCount, 1);
        QCOMPARE(record.maxPixelsPerPort, 1024);
        QVERIFY(record.portRoutes.empty());
        QCOMPARE(refusalOf([&] { checkControllerModelCapacity(record); }), QString());
        // Must be at least 1: with nothing to place the function accepts the call without looking
        // at the ports, as a row of fillPorts_data() shows.
        std::uint64_t remaining = 1;
        std::vector<PortTarget> targets;
        QCOMPARE(refusalOf([&] { fillPortsFrom(remaining, targets, record, 0, 0, false); }),
                 QStringLiteral("目标端口已不存在或容量无效。"));
    }

    void modelChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        // Two expected texts per row, because checkTargetModel() asks for more than
        // checkControllerModelCapacity(). A missing model id or a code outside one byte passes the
        // first check and fails the second.
        QTest::addColumn<QString>("capacityText");
        QTest::addColumn<QString>("targetText");
        const QString capacity = QStringLiteral("控制器型号容量无效。");
        const QString targetCapacity = QStringLiteral("目标型号端口或整机容量无效。");
        const QString targetBytes = QStringLiteral("目标型号协议参数无效。");
        QTest::newRow("valid") << "" << 0 << ""
                               << "";
        QTest::newRow("17 ports") << "ports" << 17 << capacity << targetCapacity;
        QTest::newRow("0 ports") << "ports" << 0 << capacity << targetCapacity;
        QTest::newRow("per port 65536") << "perPort" << 65536 << capacity << targetCapacity;
        QTest::newRow("negative total") << "total" << -1 << capacity << targetCapacity;
        // 1048560 is 16 × 65535, the largest port count times the largest number of lamps per
        // port, and is still accepted.
        QTest::newRow("total at maximum") << "total" << 1048560 << ""
                                          << "";
        QTest::newRow("limit 65536") << "limit" << 65536 << capacity << targetCapacity;
        // One limit for two ports. A list of limits must either be empty or have one entry per
        // port.
        QTest::newRow("limits of wrong size") << "limitCount" << 1 << capacity << targetCapacity;
        // The value is not used here; the field name alone clears the id. The refusal has the same
        // text as one for wrong ports or capacity.
        QTest::newRow("no model id") << "modelId" << 0 << "" << targetCapacity;
        // 256 is the first value that no longer fits a byte. The capacity check does not look at
        // the codes.
        QTest::newRow("controller code 256") << "code" << 256 << "" << targetBytes;
        QTest::newRow("negative chip code") << "chip" << -1 << "" << targetBytes;
        QTest::newRow("timing 255") << "timing" << 255 << ""
                                    << "";
    }

    void modelChecks()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QString, capacityText);
        QFETCH(QString, targetText);
        ControllerRecord record = controller(2, 512);
        // Two limits for the two ports, so that the base record is valid and the "limit" row has
        // an entry at index 1 to overwrite.
        record.portLampLimits = {0, 0};
        // An empty field name matches no branch, so the "valid" row checks the record unchanged.
        if (field == "ports")
            record.portCount = value;
        else if (field == "perPort")
            record.maxPixelsPerPort = value;
        else if (field == "total")
            record.maxPixelsTotal = value;
        else if (field == "limit")
            record.portLampLimits[1] = std::uint32_t(value);
        else if (field == "limitCount")
            record.portLampLimits.resize(std::size_t(value));
        else if (field == "modelId")
            record.modelId.clear();
        else if (field == "code")
            record.controllerCode = value;
        else if (field == "chip")
            record.chipCode = value;
        else if (field == "timing")
            record.timingClass = value;
        QCOMPARE(refusalOf([&] { checkControllerModelCapacity(record); }), capacityText);
        QCOMPARE(refusalOf([&] { checkTargetModel(record); }), targetText);
    }

    void fillPorts_data()
    {
        QTest::addColumn<int>("perPort");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<quint64>>("wired");
        QTest::addColumn<int>("start");
        // Whether the start port may be continued when it already carries lamps. It has no effect
        // on later ports: those are used only when empty.
        QTest::addColumn<bool>("partial");
        QTest::addColumn<quint64>("lamps");
        QTest::addColumn<Targets>("targets");
        QTest::addColumn<quint64>("left");
        QTest::addColumn<QString>("refusal");
        // Port 0 has 512 - 100 = 412 places left, port 1 takes 512, port 2 is skipped because of
        // its 5 lamps, and port 3 gets the rest: 1200 - 412 - 512 = 276.
        QTest::newRow("continue a partly filled port, skip a used one")
            << 512 << 0 << QList<quint64>{100, 0, 5, 0} << 0 << true << quint64(1200)
            << Targets{{7, 0, 412}, {7, 1, 512}, {7, 3, 276}} << quint64(0) << "";
        QTest::newRow("partly filled first port skipped without continuing")
            << 512 << 0 << QList<quint64>{100, 0, 0, 0} << 0 << false << quint64(600)
            << Targets{{7, 1, 512}, {7, 2, 88}} << quint64(0) << "";
        // The total of 700 less 100 wired leaves 600 places: 412 on port 0 and 188 on port 1. The
        // other 1400 lamps stay in the remaining count, which is not an error at this level.
        QTest::newRow("total stops filling") << 512 << 700 << QList<quint64>{100, 0, 0, 0} << 0 << true << quint64(2000)
                                             << Targets{{7, 0, 412}, {7, 1, 188}} << quint64(1400) << "";
        // Port 0 holds 600 lamps, more than its 512, but with 0 lamps to place no port is examined
        // and nothing is refused.
        QTest::newRow("nothing to place")
            << 512 << 0 << QList<quint64>{600, 0, 0, 0} << 0 << true << quint64(0) << Targets{} << quint64(0) << "";
        // Filling runs forward from the start port and does not come back to the empty ports
        // before it, so 600 - 512 = 88 lamps are left.
        QTest::newRow("rest left on the last port") << 512 << 0 << QList<quint64>{0, 0, 0, 0} << 3 << false
                                                    << quint64(600) << Targets{{7, 3, 512}} << quint64(88) << "";
        QTest::newRow("start past the ports") << 512 << 0 << QList<quint64>{} << 4 << true << quint64(1) << Targets{}
                                              << quint64(1) << "目标端口已不存在或容量无效。";
        QTest::newRow("negative start") << 512 << 0 << QList<quint64>{} << -1 << true << quint64(1) << Targets{}
                                        << quint64(1) << "目标端口已不存在或容量无效。";
        // 101 wired lamps against a total of 100: an already overfull controller is refused rather
        // than treated as having no room.
        QTest::newRow("controller over its total") << 512 << 100 << QList<quint64>{101} << 0 << true << quint64(1)
                                                   << Targets{} << quint64(1) << "控制器已超过整机容量。";
        QTest::newRow("first port over its limit") << 512 << 0 << QList<quint64>{513} << 0 << true << quint64(1)
                                                   << Targets{} << quint64(1) << "端口已超过型号容量。";
        // The bad port is only met after two ports were filled. Targets and remaining count keep
        // that progress, 1100 - 1024 = 76, so a caller that wants all or nothing has to drop them
        // when the call refuses.
        QTest::newRow("later port over its limit")
            << 512 << 0 << QList<quint64>{0, 0, 513} << 0 << true << quint64(1100) << Targets{{7, 0, 512}, {7, 1, 512}}
            << quint64(76) << "端口已超过型号容量。";
    }

    void fillPorts()
    {
        QFETCH(int, perPort);
        QFETCH(int, total);
        QFETCH(QList<quint64>, wired);
        QFETCH(int, start);
        QFETCH(bool, partial);
        QFETCH(quint64, lamps);
        QFETCH(Targets, targets);
        QFETCH(quint64, left);
        QFETCH(QString, refusal);
        // The wired list may be shorter than four entries; the ports it does not name are empty.
        const ControllerRecord record = controller(4, perPort, total, {wired.begin(), wired.end()});
        std::uint64_t remaining = lamps;
        std::vector<PortTarget> placed;
        // 7 is just a label for the controller. The function copies it into each target and does
        // not look anything up with it.
        QCOMPARE(refusalOf([&] { fillPortsFrom(remaining, placed, record, 7, start, partial); }), refusal);
        QCOMPARE(asRows(placed), targets);
        QCOMPARE(remaining, left);
    }

    void planCopied_data()
    {
        QTest::addColumn<int>("existing"); // controllers before the planned one
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<quint64>>("wired");
        QTest::addColumn<quint64>("lamps");
        // 0 continues on the given port, 1 starts at the next free port after it, 2 starts on an
        // added controller and 3 leaves the lamps unwired.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("controllerOffset"); // added to `existing`; -99 for -1
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<Targets>("targets");
        QTest::addColumn<quint64>("added");
        QTest::addColumn<QString>("refusal");
        // The planned controller (4 ports of 512) sits at index `existing`; targets name it as 0
        // and added controllers from 1 on (shifted by `existing` when compared).
        QTest::newRow("no lamps, bad controller")
            << 0 << 0 << QList<quint64>{} << quint64(0) << 0 << 50 << 0 << false << Targets{} << quint64(0) << "";
        // Without wiring the controller index is not looked at, so index 50 in a project with one
        // controller does no harm.
        QTest::newRow("no wiring, bad controller")
            << 0 << 0 << QList<quint64>{} << quint64(5) << 3 << 50 << 0 << false << Targets{} << quint64(0) << "";
        QTest::newRow("continue 100 of 512")
            << 0 << 0 << QList<quint64>{100, 0, 7, 0} << quint64(1000) << 0 << 0 << 0 << false
            << Targets{{0, 0, 412}, {0, 1, 512}, {0, 3, 76}} << quint64(0) << "";
        // The search starts behind port 0. Port 1 is in use, so port 2 takes all 300 lamps.
        QTest::newRow("next free port") << 0 << 0 << QList<quint64>{100, 100, 0, 0} << quint64(300) << 1 << 0 << 0
                                        << false << Targets{{0, 2, 300}} << quint64(0) << "";
        // Ports 2 and 3 take 1024 lamps, and the remaining 1200 - 1024 = 176 start at port 0 of
        // the added controller.
        QTest::newRow("next free port with expansion")
            << 0 << 0 << QList<quint64>{100, 100, 0, 0} << quint64(1200) << 1 << 0 << 0 << true
            << Targets{{0, 2, 512}, {0, 3, 512}, {1, 0, 176}} << quint64(1) << "";
        // Ports 0 to 2 are empty, but the search only goes forward from port 3 and finds nothing.
        QTest::newRow("next free port from the last port")
            << 0 << 0 << QList<quint64>{0, 0, 0, 0} << quint64(1) << 1 << 0 << 3 << false << Targets{} << quint64(0)
            << "当前控制器没有后续空闲端口，请选择“新建控制器”。";
        // The total of 600 cuts port 1 off at 600 - 512 = 88 lamps although the port itself has
        // more room; the other 400 go to an added controller.
        QTest::newRow("total stops, expansion takes the rest")
            << 0 << 600 << QList<quint64>{} << quint64(1000) << 0 << 0 << 0 << true
            << Targets{{0, 0, 512}, {0, 1, 88}, {1, 0, 400}} << quint64(1) << "";
        // The same lamps without expansion. The 600 that would fit are not planned either: a plan
        // covers all lamps or has no targets.
        QTest::newRow("total stops without expansion") << 0 << 600 << QList<quint64>{} << quint64(1000) << 0 << 0 << 0
                                                       << false << Targets{} << quint64(0) << ShortOfCapacity;
        // This mode adds its one controller even with expansion off, and the free ports of the
        // existing one are not used.
        QTest::newRow("new controller") << 0 << 0 << QList<quint64>{100} << quint64(700) << 2 << 0 << 0 << false
                                        << Targets{{1, 0, 512}, {1, 1, 188}} << quint64(1) << "";
        // One controller holds 4 × 512 = 2048 lamps, so 2049 would need a second one, and that is
        // only added with expansion on.
        QTest::newRow("new controller needing two") << 0 << 0 << QList<quint64>{} << quint64(2049) << 2 << 0 << 0
                                                    << false << Targets{} << quint64(0) << ShortOfCapacity;
        // 4094 fillers and the planned controller make 4095. Two more would also break the project
        // limit, but without expansion a second one is not considered, so the answer is the
        // capacity text.
        QTest::newRow("new controller needing two at 4095 controllers")
            << 4094 << 0 << QList<quint64>{} << quint64(2049) << 2 << 0 << 0 << false << Targets{} << quint64(0)
            << ShortOfCapacity;
        QTest::newRow("new controller at 4096") << 4095 << 0 << QList<quint64>{} << quint64(1) << 2 << 0 << 0 << false
                                                << Targets{} << quint64(0) << OverLimit;
        // The planned controller and one addition take 2048 lamps each, which brings the project
        // to exactly 4096 controllers, the highest count allowed.
        QTest::newRow("4095 controllers: one added")
            << 4094 << 0 << QList<quint64>{0, 0, 0, 0} << quint64(2048 + 2048) << 0 << 0 << 0 << true
            << Targets{{0, 0, 512}, {0, 1, 512}, {0, 2, 512}, {0, 3, 512},
                       {1, 0, 512}, {1, 1, 512}, {1, 2, 512}, {1, 3, 512}}
            << quint64(1) << "";
        // 6144 lamps need two additions, which would make 4097 controllers.
        QTest::newRow("4095 controllers: two refused") << 4094 << 0 << QList<quint64>{} << quint64(2048 * 3) << 0 << 0
                                                       << 0 << true << Targets{} << quint64(0) << OverLimit;
        QTest::newRow("controller gone") << 0 << 0 << QList<quint64>{} << quint64(1) << 0 << 1 << 0 << false
                                         << Targets{} << quint64(0) << "目标控制器已不存在，请重新选择。";
        // Only -1 means that there is no controller; any other negative index is treated as one
        // that no longer exists.
        QTest::newRow("controller below -1") << 0 << 0 << QList<quint64>{} << quint64(1) << 0 << -2 << 0 << false
                                             << Targets{} << quint64(0) << "目标控制器已不存在，请重新选择。";
        QTest::newRow("source port gone") << 0 << 0 << QList<quint64>{} << quint64(1) << 0 << 0 << 4 << false
                                          << Targets{} << quint64(0) << "原端口已不存在，请重新选择。";
        QTest::newRow("no controller, next free port")
            << 0 << 0 << QList<quint64>{} << quint64(1) << 1 << -99 << 0 << false << Targets{} << quint64(0)
            << "工程尚无控制器，请选择“新建控制器”。";
        // With no controller to continue on, expansion builds the first one from the drawing
        // model, so the targets start at controller 0 and the count is 1.
        QTest::newRow("no controller, continue, expansion")
            << 0 << 0 << QList<quint64>{} << quint64(600) << 0 << -99 << 0 << true << Targets{{0, 0, 512}, {0, 1, 88}}
            << quint64(1) << "";
        QTest::newRow("no controller, continue") << 0 << 0 << QList<quint64>{} << quint64(1) << 0 << -99 << 0 << false
                                                 << Targets{} << quint64(0) << ShortOfCapacity;
    }

    void planCopied()
    {
        QFETCH(int, existing);
        QFETCH(int, total);
        QFETCH(QList<quint64>, wired);
        QFETCH(quint64, lamps);
        QFETCH(int, mode);
        QFETCH(int, controllerOffset);
        QFETCH(int, port);
        QFETCH(bool, expand);
        QFETCH(Targets, targets);
        QFETCH(quint64, added);
        QFETCH(QString, refusal);

        std::vector<ControllerRecord> controllers(std::size_t(existing), controller(1, 1));
        const bool withPlanned = controllerOffset != -99;
        if (withPlanned) {
            ControllerRecord planned = controller(4, 512, total, {wired.begin(), wired.end()});
            // A number and a list of limits that the drawing model lacks. The checks at the end
            // can thus tell that the number is cleared and which of the two models was copied.
            planned.sourceControllerNumber = 9;
            planned.portLampLimits = {0, 0, 0, 0};
            controllers.push_back(planned);
        }
        const ProjectDocument document = documentWith(controllers);
        ControllerRecord drawingModel = controller(4, 512, total);
        drawingModel.key = "drawing";
        const int index = withPlanned ? existing + controllerOffset : -1;

        // Assigned only when planning succeeds. After a refusal it is still the default plan,
        // which is why the refused rows expect no targets and a count of 0.
        CopiedWiringPlan plan;
        QCOMPARE(refusalOf([&] {
                     plan = planCopiedWiring(document, lamps, optionsFor(mode, index, port, expand), drawingModel);
                 }),
                 refusal);
        Targets shifted = targets;
        for (QList<quint64>& row : shifted)
            row[0] += quint64(existing);
        QCOMPARE(asRows(plan.targets), shifted);
        QCOMPARE(plan.newControllerCount, added);
        // The template for additions is filled in whenever there are targets, even if the count of
        // new controllers is 0, so callers must go by the count.
        if (!plan.targets.empty()) {
            // Added controllers copy the source (or drawing) model with a cleared identity.
            QVERIFY(plan.newController.key.empty());
            QCOMPARE(plan.newController.sourceControllerNumber, 0);
            QCOMPARE(plan.newController.portRoutes, std::vector<PortRoute>(4));
            // Four limits show a copy of the planned controller; an empty list shows a copy of the
            // drawing model, used when the project has no controller.
            QCOMPARE(plan.newController.portLampLimits.size(), std::size_t(withPlanned ? 4 : 0));
        }
    }

    void emptyPlanBeforeAnyCheck()
    {
        // Controller 5 and port 9 do not exist and the model has no routes. With 0 lamps the
        // function returns before any of this is checked, so the result equals a default plan.
        const CopiedWiringPlan plan =
            planCopiedWiring(documentWith({}), 0, optionsFor(0, 5, 9, true), ControllerRecord{});
        QVERIFY(plan.targets.empty());
        QCOMPARE(plan.newControllerCount, 0u);
        QCOMPARE(plan.newController, ControllerRecord{});
    }

    void invalidSourceModelRefused()
    {
        ControllerRecord broken = controller(2, 512);
        broken.maxPixelsPerPort = 0;
        // The capacity is checked on both ways to a source model: the controller already in the
        // project, and the model passed in when a new controller is to start an empty project.
        QCOMPARE(refusalOf([&] { planCopiedWiring(documentWith({broken}), 1, optionsFor(0, 0, 0, false), broken); }),
                 QStringLiteral("控制器型号容量无效。"));
        QCOMPARE(refusalOf([&] { planCopiedWiring(documentWith({}), 1, optionsFor(2, -1, 0, false), broken); }),
                 QStringLiteral("控制器型号容量无效。"));
    }

    void displayNumbers_data()
    {
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
        QTest::newRow("all new") << QList<int>{0, 0, 0} << QList<int>{1, 2, 3};
        // 3 and 1 are taken from the start, also the 1 at the end of the list. The two records
        // without a number then get the lowest free ones in order, 2 and 4.
        QTest::newRow("numbers kept, gaps filled") << QList<int>{3, 0, 0, 1} << QList<int>{3, 2, 4, 1};
        // Numbers that are already set are not changed, even if two controllers share one; only
        // the record without a number gets the free 1.
        QTest::newRow("duplicates stay") << QList<int>{2, 2, 0} << QList<int>{2, 2, 1};
        QTest::newRow("negative counts as none") << QList<int>{-4, 1} << QList<int>{2, 1};
    }

    void displayNumbers()
    {
        QFETCH(QList<int>, sources);
        QFETCH(QList<int>, numbers);
        std::vector<ControllerRecord> controllers;
        for (const int source : sources) {
            ControllerRecord record;
            record.sourceControllerNumber = source;
            controllers.push_back(record);
        }
        const std::vector<int> result = controllerDisplayNumbers(controllers);
        QCOMPARE(QList<int>(result.begin(), result.end()), numbers);
    }

    void portLampLimits_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<quint64>>("wired");
        QTest::addColumn<QList<quint32>>("limits");
        QTest::addColumn<QString>("refusal");
        const QString shape = QStringLiteral("每口上限须为0至65535，0表示型号默认；设置数量须与端口数一致。");
        // 300 wired lamps under a limit of 300 are accepted; a limit only has to be no lower than
        // what is wired.
        QTest::newRow("set") << 0 << QList<quint64>{10, 300} << QList<quint32>{0, 300, 5} << "";
        // An empty list is valid for any port count and means the model's default on every port.
        QTest::newRow("empty restores defaults") << 0 << QList<quint64>{10, 300} << QList<quint32>{} << "";
        QTest::newRow("wrong count") << 0 << QList<quint64>{} << QList<quint32>{0, 0} << shape;
        QTest::newRow("above 65535") << 0 << QList<quint64>{} << QList<quint32>{0, 0, 65536} << shape;
        QTest::newRow("below wired lamps")
            << 0 << QList<quint64>{0, 300} << QList<quint32>{0, 299, 0} << "P2 已有 300 灯，上限不能小于已接灯数。";
        // 0 is not a limit of zero lamps: the port falls back to 512, which its 512 wired lamps
        // just fill.
        QTest::newRow("zero keeps the default") << 0 << QList<quint64>{512} << QList<quint32>{0, 0, 0} << "";
        QTest::newRow("wired lamps at the total") << 400 << QList<quint64>{200, 200} << QList<quint32>{0, 0, 0} << "";
        // The limits add up to 599 for 600 wired lamps, so the sum is too small as well. The
        // message names the single port, which helps the user more than a total.
        QTest::newRow("sum below wired") << 0 << QList<quint64>{200, 200, 200} << QList<quint32>{200, 200, 199}
                                         << "P3 已有 200 灯，上限不能小于已接灯数。";
    }

    void portLampLimits()
    {
        QFETCH(int, total);
        QFETCH(QList<quint64>, wired);
        QFETCH(QList<quint32>, limits);
        QFETCH(QString, refusal);
        ControllerRecord record = controller(3, 512, total, {wired.begin(), wired.end()});
        // Old limits of 7 lie below many of the wired counts. They must be replaced without being
        // checked, or the "set" row would be refused.
        record.portLampLimits = {7, 7, 7};
        ControllerRecord result;
        QCOMPARE(refusalOf([&] { result = withPortLampLimits(record, {limits.begin(), limits.end()}); }), refusal);
        if (refusal.isEmpty())
            QCOMPARE(QList<quint32>(result.portLampLimits.begin(), result.portLampLimits.end()), limits);
    }

    void portLampLimitsCheckTheTotal()
    {
        // Without a total of its own the controller's capacity is the sum of the new limits.
        ControllerRecord record = controller(2, 512, 0, {100, 100});
        // The new limits give 100 + 100 = 200 places for 200 wired lamps, which is just enough.
        QCOMPARE(refusalOf([&] { withPortLampLimits(record, {100, 100}); }), QString());
        // With default limits each port could take 512, so only the total of 150 can refuse the
        // 200 wired lamps.
        record.maxPixelsTotal = 150;
        QCOMPARE(refusalOf([&] { withPortLampLimits(record, {}); }), QStringLiteral("已接灯数超过整机总容量。"));
        // An empty list restores the defaults and still checks the wired lamps against them.
        ControllerRecord raised = controller(1, 100, 0, {});
        // A port limit may lie above the model's default: 300 lamps fit under 400, but no longer
        // once the empty list brings back the default of 100.
        raised.portLampLimits = {400};
        // All 300 entries carry the same id, as only the number of lamps on the port counts for
        // this check.
        raised.portRoutes[0].mutableIds().assign(300, 1);
        QCOMPARE(refusalOf([&] { withPortLampLimits(raised, {}); }),
                 QStringLiteral("P1 已有 300 灯，上限不能小于已接灯数。"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPortCapacity)
#include "tst_portcapacity.moc"
