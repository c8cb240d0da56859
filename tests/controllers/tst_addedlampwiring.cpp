// Wiring of lamps an edit has just created: options from the selection, copied wiring and the
// auto-expansion of drawn shapes.
#include "ControllerFixtures.h"
#include "controllers/AddedLampWiring.h"
#include "controllers/PortCapacity.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

using Routes = std::vector<std::vector<std::uint64_t>>;

// The key is a parameter because controller() derives its key from the first lamp id, so two
// records built with its defaults would both be called key-1000000. P1 takes the first wiredP1 ids
// and P2 the ones after them: fourPorts("a", 100, 100) wires lamps 1..100 to P1 and 101..200 to
// P2.
ControllerRecord fourPorts(const std::string& key, std::uint64_t wiredP1 = 0, std::uint64_t wiredP2 = 0,
                           std::uint64_t firstLampId = 1)
{
    // The list of wired lamps stays empty because the ports are filled below. A total of 0 leaves
    // the sum of the ports, 4 x 512 = 2048 lamps.
    ControllerRecord record = controller(4, 512, 0, {});
    record.key = key;
    for (std::uint64_t i = 0; i < wiredP1; ++i)
        record.portRoutes[0].mutableIds().push_back(firstLampId + i);
    // Counting on from wiredP1 keeps a lamp id from landing on two ports.
    for (std::uint64_t i = 0; i < wiredP2; ++i)
        record.portRoutes[1].mutableIds().push_back(firstLampId + wiredP1 + i);
    return record;
}

} // namespace

// The tests build a small project, hand it to one of the wiring calls and read the port routes
// back. applyCopiedWiring() and wireNewLampsWithAutoExpand() both report through an optional
// string: nullopt for success, otherwise the text of a refusal, which has to leave the controllers
// as they were. Lamps must already be in the document's lines when they are wired. Indexes are
// zero-based, so port 2 in a call is P3 in the comments.
class TestAddedLampWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void optionsFollowTheSelection_data()
    {
        QTest::addColumn<QList<quint64>>("selection");
        QTest::addColumn<int>("controller");
        QTest::addColumn<int>("port");
        // 7 and 9 are the indexes the test passes in. They exist nowhere in its project, so seeing
        // them again shows that the options were left alone.
        QTest::newRow("no selection keeps the options") << QList<quint64>{} << 7 << 9;
        QTest::newRow("one port") << QList<quint64>{1, 2} << 0 << 0;
        // Lamp 999 is on no port and is passed over; lamp 3 alone decides and leads to controller
        // 1, port 1.
        QTest::newRow("partly unwired, one port") << QList<quint64>{3, 999} << 1 << 1;
        // Lamps 1 and 3 sit on different controllers, so there is no single port to take over.
        QTest::newRow("two ports keep the options") << QList<quint64>{1, 3} << 7 << 9;
        QTest::newRow("unwired keeps the options") << QList<quint64>{999} << 7 << 9;
    }

    void optionsFollowTheSelection()
    {
        QFETCH(QList<quint64>, selection);
        QFETCH(int, controller);
        QFETCH(int, port);
        ControllerRecord first = fourPorts("a");
        // Lamps 1 and 2 go to P1 of the first controller and lamp 3 to P2 of the second, which
        // gives the index pairs 0/0 and 1/1 of the rows.
        first.portRoutes[0] = {1, 2};
        ControllerRecord second = fourPorts("b");
        second.portRoutes[1] = {3};
        CopiedWiringOptions given;
        given.mode = 1;
        given.controllerIndex = 7;
        given.sourcePortIndex = 9;
        given.expandWithSameModel = true;
        const CopiedWiringOptions result =
            wiringOptionsForSelection(documentWith({first, second}), {selection.begin(), selection.end()}, given);
        QCOMPARE(result.controllerIndex, controller);
        QCOMPARE(result.sourcePortIndex, port);
        // The two indexes may follow the selection, but mode and expansion have to come through as
        // given in each row.
        QCOMPARE(result.mode, 1);
        QVERIFY(result.expandWithSameModel);
    }

    void copiedWiringFillsPlannedPorts_data()
    {
        QTest::addColumn<quint64>("lamps");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<quint64>("onP3");
        QTest::addColumn<quint64>("onP4");
        QTest::addColumn<quint64>("onAddedP1"); // 0: no controller added
        // P3 is the first port without lamps and 300 is within its 512, so the row can leave
        // expansion off.
        QTest::newRow("300 fit on the first free port")
            << quint64(300) << false << quint64(300) << quint64(0) << quint64(0);
        // P3 and P4 take 512 each, and 1200 - 1024 = 176 lamps are left for P1 of a new
        // controller.
        QTest::newRow("1200 spill onto an added controller")
            << quint64(1200) << true << quint64(512) << quint64(512) << quint64(176);
    }

    void copiedWiringFillsPlannedPorts()
    {
        // "Next free port" from P1 of a 4 x 512 controller whose P1 and P2 hold 100 lamps each.
        QFETCH(quint64, lamps);
        QFETCH(bool, expand);
        QFETCH(quint64, onP3);
        QFETCH(quint64, onP4);
        QFETCH(quint64, onAddedP1);
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 200, 1), line(2, lamps, 10001)};
        ControllerRecord source = fourPorts("a", 100, 100);
        // The source gets a number other than 0 so that the check for 0 on the added controller
        // can tell a fresh record from a plain copy.
        source.sourceControllerNumber = 1;
        document.mutableControllers() = {source};
        CopiedWiringOptions options;
        options.mode = CopiedWiringOptions::NextFreePort;
        options.controllerIndex = 0;
        options.sourcePortIndex = 0;
        options.expandWithSameModel = expand;
        const std::vector<std::uint64_t> added = idsFrom(10001, lamps);
        // The source controller exists, so an added one is expected to take its model from there
        // and not from the default record passed here.
        QCOMPARE(applyCopiedWiring(document, added, options, ControllerRecord{}, countingKeys()), std::nullopt);

        const std::vector<ControllerRecord>& controllers = *document.controllers;
        QCOMPARE(controllers.size(), std::size_t(onAddedP1 > 0 ? 2 : 1));
        // P1 and P2 each have 412 places left but must stay at 100: in this mode a port that
        // already holds lamps is not free.
        QCOMPARE(controllers[0].portRoutes[0].size(), std::size_t(100));
        QCOMPARE(controllers[0].portRoutes[1].size(), std::size_t(100));
        // The ids run on from port to port in the order of the added list. With 1200 lamps P3
        // holds 10001..10512, P4 10513..11024 and the added P1 11025..11200. With 300 lamps P4 is
        // compared with an empty list.
        QCOMPARE(controllers[0].portRoutes[2], idsFrom(10001, onP3));
        QCOMPARE(controllers[0].portRoutes[3], idsFrom(10001 + onP3, onP4));
        if (onAddedP1 > 0) {
            const ControllerRecord& addedController = controllers[1];
            QCOMPARE(addedController.key, std::string("new-1"));
            QCOMPARE(addedController.modelId, source.modelId);
            QCOMPARE(addedController.portRoutes[0], idsFrom(10001 + onP3 + onP4, onAddedP1));
            QCOMPARE(addedController.sourceControllerNumber, 0);
            // The added record stores number 0 and is still displayed as 2, so the display numbers
            // are worked out from the list and not read from that field alone.
            QCOMPARE(controllerDisplayNumbers(controllers), (std::vector<int>{1, 2}));
        }
        QCOMPARE(document.validate(), std::vector<std::string>{});
    }

    void copiedWiringRefusals_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("refusal");
        // Lamps 1..10 are on P1 already, yet no refusal is expected: without wiring to do, it
        // doesn't matter that they are taken.
        QTest::newRow("no wiring, already wired") << "mode 3"
                                                  << "";
        QTest::newRow("id repeated") << "repeat"
                                     << "新增灯身份为空或重复。";
        QTest::newRow("id zero") << "zero"
                                 << "新增灯身份为空或重复。";
        QTest::newRow("lamp gone") << "gone"
                                   << "新增灯已不存在。";
        QTest::newRow("already wired") << "wired"
                                       << "新增灯已经接线。";
        QTest::newRow("no key maker") << "no maker"
                                      << "无法建立新控制器身份。";
        QTest::newRow("maker returns an existing key") << "existing key"
                                                       << "新控制器身份为空或重复。";
        QTest::newRow("maker returns one key twice") << "same keys"
                                                     << "新控制器身份为空或重复。";
        QTest::newRow("maker returns an empty key") << "empty key"
                                                    << "新控制器身份为空或重复。";
        QTest::newRow("no added lamps") << "none"
                                        << "";
        QTest::newRow("plan refused") << "gone controller"
                                      << "目标控制器已不存在，请重新选择。";
    }

    void copiedWiringRefusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, refusal);
        ProjectDocument document;
        // 2100 added lamps need two added 4 x 512 controllers.
        document.mutableGraphs() = {line(1, 10, 1), line(2, 2100, 101)};
        // P1 holds lamps 1..10, which the rows about wired lamps draw on.
        ControllerRecord source = fourPorts("a", 10);
        document.mutableControllers() = {source};
        CopiedWiringOptions options;
        // This mode leaves the free places of the source unused. The 2100 lamps therefore fill one
        // added controller with 2048 and put 52 on a second, so two keys are needed; the row with
        // equal keys depends on that.
        options.mode = CopiedWiringOptions::NewController;
        options.controllerIndex = 0;
        options.expandWithSameModel = true;
        std::vector<std::uint64_t> added = idsFrom(101, 2100);
        ControllerKeyMaker keys = countingKeys();
        if (scenario == "mode 3") {
            options.mode = CopiedWiringOptions::NoWiring;
            added = idsFrom(1, 10);
        } else if (scenario == "repeat") {
            // Lamp 105 is now listed twice and 106 not at all, while the length of the list stays
            // the same.
            added[5] = added[4];
        } else if (scenario == "zero") {
            added[0] = 0;
        } else if (scenario == "gone") {
            // The lines hold the ids 1..10 and 101..2200, so 99999 belongs to no lamp.
            added.back() = 99999;
        } else if (scenario == "wired") {
            added[3] = 1;
        } else if (scenario == "no maker") {
            // An empty maker can't be called, so the refusal has to come before the first key is
            // asked for.
            keys = nullptr;
        } else if (scenario == "existing key") {
            keys = [] { return std::string("a"); }; // the source controller's key
        } else if (scenario == "same keys") {
            // The first key is new to the project. The clash arises between the two controllers
            // added by the same call, so comparing with the existing ones wouldn't find it.
            keys = [] { return std::string("dup"); };
        } else if (scenario == "empty key") {
            keys = [] { return std::string(); };
        } else if (scenario == "none") {
            added.clear();
        } else if (scenario == "gone controller") {
            // The project holds controller 0 alone, so index 1 points past the end.
            options.controllerIndex = 1;
        }
        // The copy is taken after the scenario has made its changes, so the comparison below shows
        // just what the call did.
        const ProjectDocument before = document;
        const std::optional<std::string> result = applyCopiedWiring(document, added, options, ControllerRecord{}, keys);
        // nullopt turns into an empty text, which lets one column describe both success and
        // refusal.
        QCOMPARE(QString::fromStdString(result.value_or("")), refusal);
        // A refused call must not leave a controller added or partly wired. The two accepted rows
        // named here have nothing to wire and are held to the same rule.
        if (!refusal.isEmpty() || scenario == "mode 3" || scenario == "none")
            QCOMPARE(*document.controllers, *before.controllers);
    }

    void autoExpansionVisitsPortsRoundFromTheStart()
    {
        // From P3 of a 4 × 512 controller whose P1 and P4 already hold lamps: P3, P4, P1, P2 are
        // filled (P4 and P1 continued), then an added controller from P1.
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 20, 1), line(2, 2100, 1001)};
        ControllerRecord record = fourPorts("a");
        // Ten old lamps each on P1 and P4 leave 502 places there, against 512 on P2 and P3. That
        // makes 2028 places, so 2100 lamps overflow by 72.
        record.portRoutes[0] = idsFrom(1, 10);
        record.portRoutes[3] = idsFrom(11, 10);
        document.mutableControllers() = {record};
        int made = 0;
        // The counter gives each made controller a key of its own, and made-1 below shows that the
        // first one was used.
        const ControllerMaker maker = [&] {
            ControllerRecord added = fourPorts("made-" + std::to_string(++made));
            return added;
        };
        // After the ids come controller 0, starting port 2 (P3), permission to expand, the maker,
        // and false for stopping at the last port. That false is what lets the filling go round
        // from P4 to P1.
        QCOMPARE(wireNewLampsWithAutoExpand(document, idsFrom(1001, 2100), 0, 2, true, maker, false), std::nullopt);
        const std::vector<ControllerRecord>& controllers = *document.controllers;
        QCOMPARE(controllers.size(), std::size_t(2));
        QCOMPARE(controllers[0].portRoutes[2], idsFrom(1001, 512));
        QCOMPARE(controllers[0].portRoutes[3].size(), std::size_t(512));
        // P4 received lamps 1513..2014 behind its ten old ones, so it ends with 2014.
        QCOMPARE(controllers[0].portRoutes[3].back(), std::uint64_t(1001 + 512 + 502 - 1));
        QCOMPARE(controllers[0].portRoutes[0].size(), std::size_t(512));
        // Index 10 is the first place behind the ten old lamps, and lamp 2015 follows directly on
        // the 2014 that closed P4.
        QCOMPARE(controllers[0].portRoutes[0][10], std::uint64_t(1001 + 512 + 502)); // after P4
        // P2 comes last and takes 2517..3028, although it was empty from the start: the order of
        // the ports counts, not how full they are.
        QCOMPARE(controllers[0].portRoutes[1], idsFrom(1001 + 512 + 502 + 502, 512));
        QCOMPARE(controllers[1].key, std::string("made-1"));
        QCOMPARE(controllers[1].portRoutes[0].size(), std::size_t(2100 - 502 - 502 - 512 - 512));
        QCOMPARE(document.validate(), std::vector<std::string>{});
    }

    void wiringSharesTheEditOfTheNewLamps_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("copied wiring") << "copy"
                                       << "";
        QTest::newRow("copied wiring without a key maker") << "copy without keys"
                                                           << "无法建立新控制器身份。";
        QTest::newRow("shape wiring") << "shape"
                                      << "";
        QTest::newRow("shape wiring without expansion") << "shape without expansion"
                                                        << "控制器容量不足；请启用自动增加控制器或手动增加。";
    }

    void wiringSharesTheEditOfTheNewLamps()
    {
        // New lamps are placed and wired in one edit: one undo step, or no trace at all.
        QFETCH(QString, operation);
        QFETCH(QString, refusal);
        ProjectSession session;
        ProjectDocument seed;
        seed.mutableGraphs() = {line(1, 100, 1)};
        seed.mutableControllers() = {fourPorts("a", 100)}; // P1 holds lamps 1..100
        QVERIFY(seedSession(session, seed));
        // Counted after seeding, because seeding is an edit of the session too and must not be
        // mistaken for the step under test.
        const std::size_t undoSteps = session.undoStack().size();
        const std::vector<ControllerRecord> controllersBefore = *session.document().controllers;
        // A fixed key is enough: the first controller has 1948 free places, so the 2100 lamps need
        // one more controller and the maker is not asked twice.
        const ControllerMaker maker = [] { return fourPorts("made"); };

        QString error;
        const bool accepted = session.editDocument(
            QStringLiteral("new lamps"),
            [&](ProjectDocument& document) -> std::optional<std::string> {
                // The line has to go in first, because both wiring calls refuse ids that no line
                // of the document holds. They change the same working document, so lamps and
                // routes are accepted or dropped together.
                document.mutableGraphs().push_back(line(2, 2100, 1001));
                const std::vector<std::uint64_t> added = idsFrom(1001, 2100);
                if (operation.startsWith(QLatin1String("copy"))) {
                    CopiedWiringOptions options;
                    options.mode = CopiedWiringOptions::ContinueAfterLastLamp;
                    options.controllerIndex = 0;
                    options.sourcePortIndex = 0;
                    options.expandWithSameModel = true;
                    // With an empty key maker the wiring fails after the line has been added. That
                    // is the case in which unwired lamps would stay behind if the edit were not
                    // dropped as a whole.
                    return applyCopiedWiring(document, added, options, ControllerRecord{},
                                             operation == "copy" ? countingKeys() : ControllerKeyMaker{});
                }
                // Port 1 is P2, so P2 to P4 take 1536 lamps and P1, reached last, its free 412.
                // Without expansion the other 152 have no place and the call refuses.
                return wireNewLampsWithAutoExpand(document, added, 0, 1, operation == "shape", maker, false);
            },
            &error);
        // The text returned by the callback has to reach the caller of editDocument() unchanged.
        QCOMPARE(error, refusal);
        QCOMPARE(accepted, refusal.isEmpty());
        QCOMPARE(session.undoStack().size(), undoSteps + (accepted ? 1 : 0));
        const ProjectDocument& document = session.document();
        if (!accepted) {
            // The one line left is the seeded one: the line pushed before the refusal has to be
            // gone as well.
            QCOMPARE(document.graphs->size(), std::size_t(1));
            QCOMPARE(*document.controllers, controllersBefore);
            return;
        }
        // 412 continue P1 (copy) or fill P2 to P4 first (shape); 152 reach an added controller.
        QCOMPARE(document.graphs->size(), std::size_t(2));
        QCOMPARE(document.controllers->size(), std::size_t(2));
        QCOMPARE((*document.controllers)[0].wiredLampCount(), std::uint64_t(2048));
        // Either way 1948 lamps are used up before the new controller is reached, so the same ids,
        // 2949..3100, arrive there for both operations.
        QCOMPARE((*document.controllers)[1].portRoutes[0], idsFrom(1001 + 1948, 152));
    }

    void autoExpansion_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("refusal");
        // Rows with a refusal return before these last two columns are compared, so their -1 in
        // firstOn never serves as an index.
        QTest::addColumn<int>("controllers");
        QTest::addColumn<int>("firstOn"); // the controller that receives the first lamp
        QTest::newRow("fits") << ""
                              << "" << 1 << 0;
        QTest::newRow("first controller made") << "empty project"
                                               << "" << 1 << 0;
        QTest::newRow("negative index takes the last controller") << "last"
                                                                  << "" << 2 << 1;
        QTest::newRow("controller limit reached") << "full"
                                                  << "自动增加控制器将超过工程容量。" << 4096 << -1;
        QTest::newRow("without permission") << "no expand"
                                            << "控制器容量不足；请启用自动增加控制器或手动增加。" << 1 << -1;
        QTest::newRow("stop at the last port") << "stop"
                                               << "" << 2 << 0;
        QTest::newRow("no lamps") << "no lamps"
                                  << "请先选择灯点。" << 1 << -1;
        QTest::newRow("unknown lamp") << "unknown"
                                      << "选中灯身份不存在或重复。" << 1 << -1;
        QTest::newRow("already wired") << "wired"
                                       << "自动扩容仅接线尚未分配的新增灯。" << 1 << -1;
        QTest::newRow("controller gone") << "gone"
                                         << "当前控制器或端口已不存在。" << 1 << -1;
        QTest::newRow("negative port") << "negative port"
                                       << "当前控制器或端口已不存在。" << 1 << -1;
        // A port that is too large gets another text than a negative one: 4 counts as an invalid
        // capacity, -1 as a port that is gone.
        QTest::newRow("port past the count") << "port 4"
                                             << "当前控制器端口容量无效。" << 1 << -1;
        QTest::newRow("routes short of the ports") << "short routes"
                                                   << "当前控制器端口容量无效。" << 1 << -1;
        QTest::newRow("bad made record") << "bad maker"
                                         << "自动增加控制器的型号容量无效。" << 1 << -1;
        QTest::newRow("bad limits") << "limits"
                                    << "端口上限设置无效。" << 1 << -1;
        QTest::newRow("over the total") << "over total"
                                        << "已接灯数超过整机容量。" << 1 << -1;
        QTest::newRow("port over its limit") << "over port"
                                             << "当前端口已超过设置容量。" << 1 << -1;
        QTest::newRow("hidden layer") << "hidden"
                                      << "接线或编辑范围包含隐藏或锁定图层的灯。" << 1 << -1;
    }

    void autoExpansion()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, refusal);
        QFETCH(int, controllers);
        QFETCH(int, firstOn);
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 600, 1), line(2, 300, 1001)};
        ControllerRecord record = controller(2, 512, 0, {});
        record.key = "a";
        document.mutableControllers() = {record};
        std::vector<std::uint64_t> ids = idsFrom(1, 600);
        int controllerIndex = 0;
        int port = 0;
        bool expand = true;
        bool stop = false;
        ControllerMaker maker = [] {
            ControllerRecord made = controller(2, 512, 0, {});
            made.key = "made";
            return made;
        };
        if (scenario == "empty project") {
            document.mutableControllers().clear();
            // -1 asks for the last controller. Here there is none, so the maker has to supply the
            // first one.
            controllerIndex = -1;
        } else if (scenario == "last") {
            ControllerRecord second = record;
            second.key = "b";
            document.mutableControllers().push_back(second);
            controllerIndex = -1;
        } else if (scenario == "full") {
            // Together with the first record these reach MaxControllers. The last one, chosen
            // through -1, has 2 x 100 places, so 600 lamps would need a controller more than the
            // project may hold.
            ControllerRecord small = controller(2, 100, 0, {});
            for (int i = 1; i < int(ControllerRecord::MaxControllers); ++i) {
                small.key = "full-" + std::to_string(i);
                document.mutableControllers().push_back(small);
            }
            controllerIndex = -1;
        } else if (scenario == "no expand") {
            port = 1;
            // The ports alone could take 1024 lamps; it is the total of 500 that makes the
            // capacity fall short of 600.
            document.mutableControllers()[0].maxPixelsTotal = 500;
            expand = false;
        } else if (scenario == "stop") {
            port = 1;
            // Starting on P2 without going round, 512 lamps fit there and the other 88 go to an
            // added controller although P1 is empty. Hence the two controllers in the row.
            stop = true;
        } else if (scenario == "no lamps") {
            ids.clear();
        } else if (scenario == "unknown") {
            // The 600 ids before it are valid, so an unchanged project also shows that none of
            // them was wired before the bad one was found.
            ids.push_back(5000);
        } else if (scenario == "wired") {
            document.mutableControllers()[0].portRoutes[1] = {1};
        } else if (scenario == "gone") {
            controllerIndex = 1;
        } else if (scenario == "negative port") {
            port = -1;
        } else if (scenario == "port 4") {
            port = 4;
        } else if (scenario == "short routes") {
            // A damaged record is refused rather than written past its routes.
            port = 1;
            // portCount still says 2 while one route is left, so port 1 is within the count but
            // has no list to write to.
            document.mutableControllers()[0].portRoutes.resize(1);
        } else if (scenario == "bad maker") {
            // Room for 10 lamps forces a call of the maker, whose default record then has to be
            // turned down.
            document.mutableControllers()[0].maxPixelsTotal = 10;
            maker = [] { return ControllerRecord{}; };
        } else if (scenario == "limits") {
            // A single limit stands against two ports here; the row with a port over its limit
            // lists one for each port.
            document.mutableControllers()[0].portLampLimits = {0};
        } else if (scenario == "over total") {
            document.mutableControllers()[0].maxPixelsTotal = 1;
            document.mutableControllers()[0].portRoutes[1] = {1001, 1002};
        } else if (scenario == "over port") {
            document.mutableControllers()[0].portLampLimits = {1, 0};
            document.mutableControllers()[0].portRoutes[0] = {1001, 1002};
        } else if (scenario == "hidden") {
            // The layer is hidden but not locked, so hiding alone has to be enough for the
            // refusal.
            addLampLayer(document, "h", false, false);
            document.mutableGraphs()[0].layerId = "h";
        }
        const ProjectDocument before = document;
        const std::optional<std::string> result =
            wireNewLampsWithAutoExpand(document, ids, controllerIndex, port, expand, maker, stop);
        QCOMPARE(QString::fromStdString(result.value_or("")), refusal);
        if (!refusal.isEmpty()) {
            QCOMPARE(*document.controllers, *before.controllers);
            return;
        }
        QCOMPARE(int(document.controllers->size()), controllers);
        const auto& routes = (*document.controllers)[std::size_t(firstOn)].portRoutes;
        // The row names the controller and not the port, so the search covers all its ports. In
        // the accepted rows they start empty, which puts the first lamp at the front of the port
        // it reaches.
        QVERIFY(std::any_of(routes.begin(), routes.end(),
                            [&](const PortRoute& route) { return !route.empty() && route.front() == ids.front(); }));
        QCOMPARE(document.validate(), std::vector<std::string>{});
    }
};

// The .moc file has to be included below because the Q_OBJECT class is declared in this .cpp and
// not in a header; without it the class's meta-object code would be missing.
ORVANE_TEST_GUILESS_MAIN(TestAddedLampWiring)
#include "tst_addedlampwiring.moc"
