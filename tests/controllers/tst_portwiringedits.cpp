// Hand edits of the wiring and of per-port lamp limits.
#include "ControllerFixtures.h"
#include "controllers/PortWiringEdits.h"

#include <QtTest>

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// An accepted edit returns nullopt and becomes an empty string here, so the tests compare with
// QString() for success and with the exact message for a refusal.
QString textOf(const std::optional<std::string>& result)
{
    return QString::fromStdString(result.value_or(""));
}

// Lamps 1..600 on one line; controller "a" (2 × 512) drives 1..500 on P1.
ProjectDocument wiredDocument()
{
    ProjectDocument document;
    document.mutableGraphs() = {line(1, 600, 1)};
    ControllerRecord record = controller(2, 512, 0, {});
    record.key = "a";
    record.modelId = "vq-t";
    // Ports count from 0, so index 0 is the P1 of the messages. With 500 of 512 places used, P1
    // has room for 12 more lamps, and lamps 501..600 stay unwired for tests that need a new one.
    record.portRoutes[0] = idsFrom(1, 500);
    document.mutableControllers() = {record};
    return document;
}

} // namespace

// Checks the wiring and lamp-limit edits on small documents, first by calling the edit functions
// directly and at the end through a ProjectSession with undo. Each test builds its own document,
// so no state passes from one test or data row to the next. QtTest runs the private slots; a slot
// named like a test plus "_data" fills the table whose rows the test reads with QFETCH. Refusals
// are compared as full texts, so a changed message in the edit functions also needs a change here.
class TestPortWiringEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both rows wire lamps 1..N onto the port that already holds 1..500. Adding the counts would
    // give 500 + 512 = 1012 and refuse the first row; counting distinct lamps gives 512, which
    // just fits, and 513 is the first count over the limit.
    void wireCountsLampsOnThePortOnce_data()
    {
        QTest::addColumn<quint64>("lamps");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("500 again plus 12") << quint64(512) << "";
        QTest::newRow("500 again plus 13") << quint64(513) << "接线超过目标端口容量。";
    }

    void wireCountsLampsOnThePortOnce()
    {
        QFETCH(quint64, lamps);
        QFETCH(QString, refusal);
        ProjectDocument document = wiredDocument();
        const std::vector<std::uint64_t> ids = idsFrom(1, lamps);
        // Both indices count from 0: controller 0, then port 0, which is P1.
        QCOMPARE(textOf(wireLampsToPort(document, ids, 0, 0)), refusal);
        if (refusal.isEmpty())
            QCOMPARE((*document.controllers)[0].portRoutes[0], ids);
    }

    // Lamps land on the target port in the order given, not sorted by id, and leave the port they
    // were on. Of 3, 501 and 1, two come from P1, so it drops from 500 to 498 lamps and now starts
    // with lamp 2; lamp 501 was not wired before.
    void wireMovesLampsToTheEnd()
    {
        ProjectDocument document = wiredDocument();
        QCOMPARE(textOf(wireLampsToPort(document, {3, 501, 1}, 0, 1)), QString());
        const auto& routes = (*document.controllers)[0].portRoutes;
        QCOMPARE(routes[1], (std::vector<std::uint64_t>{3, 501, 1}));
        QCOMPARE(routes[0].size(), std::size_t(498));
        QCOMPARE(routes[0].front(), std::uint64_t(2));
    }

    void wireCountsLampsFromAnotherPortOnce()
    {
        // P1's 500 lamps plus one more move to P2 of a controller whose total is 501.
        ProjectDocument document = wiredDocument();
        document.mutableControllers()[0].maxPixelsTotal = 501;
        // Lamps 1..501 also stay under P2's own 512, so only the controller total is at its limit.
        // Adding 500 wired and 501 incoming lamps would give 1001 and a wrong refusal.
        const std::vector<std::uint64_t> ids = idsFrom(1, 501);
        QCOMPARE(textOf(wireLampsToPort(document, ids, 0, 1)), QString());
        QVERIFY((*document.controllers)[0].portRoutes[0].empty());
        QCOMPARE((*document.controllers)[0].portRoutes[1], ids);
    }

    void wireRefusals_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("no lamps") << "none"
                                  << "请先选择灯点。";
        QTest::newRow("controller gone") << "controller"
                                         << "请先选择目标控制器及端口。";
        QTest::newRow("port gone") << "port"
                                   << "目标端口无效。";
        QTest::newRow("total") << "total"
                               << "接线超过整机总容量。";
        QTest::newRow("locked layer") << "locked"
                                      << "接线或编辑范围包含隐藏或锁定图层的灯。";
    }

    // The defaults, lamps 501 and 502 onto the empty P2 of controller 0, are a valid request. Each
    // scenario breaks one condition, so the refusal can only come from that one.
    void wireRefusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, refusal);
        ProjectDocument document = wiredDocument();
        std::vector<std::uint64_t> ids{501, 502};
        std::uint64_t controllerIndex = 0;
        std::uint64_t port = 1;
        if (scenario == "none")
            ids.clear();
        else if (scenario == "controller")
            controllerIndex = 1;
        else if (scenario == "port")
            port = 2;
        else if (scenario == "total")
            document.mutableControllers()[0].maxPixelsTotal = 501;
        else if (scenario == "locked") {
            addLampLayer(document, "l", true, true);
            // The layer takes effect only once the graph refers to it. This graph holds all 600
            // lamps, so the two being wired are on the locked layer as well.
            document.mutableGraphs()[0].layerId = "l";
        }
        QCOMPARE(textOf(wireLampsToPort(document, ids, controllerIndex, port)), refusal);
    }

    // The steps run on one document and build on each other: reversing gives 500..1 on P1,
    // unwiring 500 leaves 499..1, and that route then moves to P2. A change to an early step
    // shifts the numbers expected later.
    void reverseUnwireAndTail()
    {
        ProjectDocument document = wiredDocument();
        QCOMPARE(textOf(reversePortWiring(document, 0, 0)), QString());
        QCOMPARE((*document.controllers)[0].portRoutes[0].front(), std::uint64_t(500));
        QCOMPARE(textOf(reversePortWiring(document, 0, 1)), QString()); // empty stays empty

        // A copy, not a reference, so the later comparison is with the state before the edit.
        const std::vector<ControllerRecord> wired = *document.controllers;
        QCOMPARE(textOf(unwireSelectedLamps(document, {600, 599})), QString()); // not wired: no change
        QCOMPARE(*document.controllers, wired);
        // An unwired lamp in the selection is skipped and does not stop the rest: 600 has no
        // wiring, 500 is removed from the front of the reversed route.
        QCOMPARE(textOf(unwireSelectedLamps(document, {600, 500})), QString());
        QCOMPARE((*document.controllers)[0].portRoutes[0].size(), std::size_t(499));
        QCOMPARE((*document.controllers)[0].portRoutes[0].front(), std::uint64_t(499));

        // The whole route moves when the tail starts at its first lamp.
        QCOMPARE(textOf(transferWiringTail(document, 499, 0, 1)), QString());
        // P2 was empty, so it ends with exactly the 499 lamps that P1 gives up.
        QVERIFY((*document.controllers)[0].portRoutes[0].empty());
        QCOMPARE((*document.controllers)[0].portRoutes[1].size(), std::size_t(499));
        QCOMPARE(textOf(transferWiringTail(document, 600, 0, 0)), QStringLiteral("起点灯尚未接线。"));
        // A tail moved onto its own port ends where it was.
        const auto routeBefore = (*document.controllers)[0].portRoutes[1];
        // The route is 499..1, so index 400 is lamp 99 and the tail is its last 99 lamps. Taking
        // them off and appending them to the same port gives the same order again.
        QCOMPARE(textOf(transferWiringTail(document, routeBefore[400], 0, 1)), QString());
        QCOMPARE((*document.controllers)[0].portRoutes[1], routeBefore);
    }

    void reverseRefusesLockedLamps()
    {
        // The port is valid and wired, so the locked layer is the only ground for refusal.
        // Reversing names no lamps itself; the check covers those already on the port.
        ProjectDocument document = wiredDocument();
        addLampLayer(document, "l", true, true);
        document.mutableGraphs()[0].layerId = "l";
        QCOMPARE(textOf(reversePortWiring(document, 0, 0)), QStringLiteral("接线或编辑范围包含隐藏或锁定图层的灯。"));
    }

    // The limit under test is 300 on P3. A limit equal to the wired count is accepted, so 300
    // lamps pass and 301 do not.
    void sameModelPreset_data()
    {
        QTest::addColumn<quint64>("onP3"); // lamps the second controller of the model holds on P3
        QTest::addColumn<QString>("refusal");
        QTest::newRow("all controllers take it") << quint64(300) << "";
        QTest::newRow("one controller holds more") << quint64(301) << "P3 已有 301 灯，上限不能小于已接灯数。";
    }

    void sameModelPreset()
    {
        QFETCH(quint64, onP3);
        QFETCH(QString, refusal);
        ProjectDocument document;
        document.mutableGraphs() = {line(1, 400, 1)};
        ControllerRecord a = controller(4, 512, 0, {});
        a.key = "a";
        a.modelId = "vq-t";
        ControllerRecord other = a;
        other.key = "o";
        other.modelId = "vq-other";
        ControllerRecord b = a;
        b.key = "b";
        b.portRoutes[2] = idsFrom(1, onP3);
        // The controller of the other model sits between the two matching ones, so the edit has to
        // go through the whole list and pick by model id. The refusing controller comes last,
        // after one that accepts.
        document.mutableControllers() = {a, other, b};

        QCOMPARE(textOf(setSameModelPortLampLimits(document, "vq-t", {0, 0, 300, 0})), refusal);
        const std::vector<std::uint32_t> preset{0, 0, 300, 0};
        const auto& controllers = *document.controllers;
        // Refused as a whole: the first controller, though it accepts, keeps its limits.
        QCOMPARE(controllers[0].portLampLimits, refusal.isEmpty() ? preset : std::vector<std::uint32_t>{});
        QCOMPARE(controllers[2].portLampLimits, refusal.isEmpty() ? preset : std::vector<std::uint32_t>{});
        // The other model keeps its empty limits in both rows, whether the preset is accepted or
        // refused.
        QCOMPARE(controllers[1].portLampLimits, std::vector<std::uint32_t>{});
    }

    // Covers a missing model id, a model the project does not have, an index past the last
    // controller, a limit below the wired count and a wrong number of limits.
    void limitRefusals()
    {
        ProjectDocument document = wiredDocument();
        QCOMPARE(textOf(setSameModelPortLampLimits(document, "", {})),
                 QStringLiteral("控制器缺少型号标识，不能设置同型号预设。"));
        QCOMPARE(textOf(setSameModelPortLampLimits(document, "vq-x", {})), QStringLiteral("工程中没有该型号控制器。"));
        ProjectDocument empty;
        QCOMPARE(textOf(setSameModelPortLampLimits(empty, "vq-t", {})), QStringLiteral("工程中没有该型号控制器。"));
        QCOMPARE(textOf(setControllerPortLampLimits(document, 1, {})), QStringLiteral("请选择有效控制器。"));
        QCOMPARE(textOf(setControllerPortLampLimits(document, 0, {499, 0})),
                 QStringLiteral("P1 已有 500 灯，上限不能小于已接灯数。"));
        // Three limits for a controller with two ports. The values themselves are allowed, since 0
        // stands for the model's default, so only the count is wrong.
        QCOMPARE(textOf(setControllerPortLampLimits(document, 0, {0, 0, 0})),
                 QStringLiteral("每口上限须为0至65535，0表示型号默认；设置数量须与端口数一致。"));
        // Accepted at the edge: P1 holds exactly 500 lamps and P2 none, so 7 is free to set there.
        QCOMPARE(textOf(setControllerPortLampLimits(document, 0, {500, 7})), QString());
        QCOMPARE((*document.controllers)[0].portLampLimits, (std::vector<std::uint32_t>{500, 7}));
    }

    // The limit dialog's edit: a record with a model id sets the whole model; one without sets
    // its own controller, which for a project without controllers is the record just appended
    // (its index was -1 when the dialog opened).
    void dialogLimitsReachTheirController_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<int>("controllers"); // controllers of the project before the edit
        QTest::newRow("empty project, model id") << true << "vq-t" << 0;
        QTest::newRow("empty project, no model id") << true << "" << 0;
        QTest::newRow("existing controller, model id") << false << "vq-t" << 2;
        QTest::newRow("existing controller, no model id") << false << "" << 2;
    }

    void dialogLimitsReachTheirController()
    {
        QFETCH(bool, append);
        QFETCH(QString, modelId);
        QFETCH(int, controllers);
        ProjectDocument document = wiredDocument(); // "a": model vq-t
        ControllerRecord second = (*document.controllers)[0];
        second.key = "b";
        // The copy also took over the route with lamps 1..500; it is emptied so that no lamp is
        // wired on two controllers.
        second.portRoutes = {{}, {}};
        document.mutableControllers().push_back(second);
        if (controllers == 0)
            document.mutableControllers().clear();
        // Both controllers get the row's model id. With an empty id they look alike in that field,
        // and the edit must still change only the one it was called for.
        for (ControllerRecord& record : document.mutableControllers())
            record.modelId = modelId.toStdString();
        ControllerRecord record = controller(2, 512, 0, {});
        record.key = append ? "new" : "b";
        record.modelId = modelId.toStdString();
        if (!append)
            record = (*document.controllers)[1];

        // The index is where the record stands after the edit: 0 when it is appended to the empty
        // list, 1 for "b". The limit 0 on P1 leaves the 500 lamps of "a" valid when the preset
        // reaches it.
        QCOMPARE(textOf(applyPortLampLimits(document, record, append, append ? 0 : 1, {0, 9})), QString());
        const std::vector<ControllerRecord>& result = *document.controllers;
        QCOMPARE(result.size(), std::size_t(append ? 1 : 2));
        // The edited record is last in both cases, as the appended one or as "b".
        QCOMPARE(result.back().key, record.key);
        QCOMPARE(result.back().portLampLimits, (std::vector<std::uint32_t>{0, 9}));
        if (!append) {
            // The model-wide preset reaches "a" too; a controller's own limits do not.
            const std::vector<std::uint32_t> expected =
                modelId.isEmpty() ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{0, 9};
            QCOMPARE(result.front().portLampLimits, expected);
        }
    }

    void newRecordsTakeTheModelPreset()
    {
        ProjectDocument document = wiredDocument(); // "a": model vq-t, 2 ports
        document.mutableControllers()[0].portLampLimits = {0, 7};
        ControllerRecord fresh = controller(2, 512, 0, {});
        fresh.key = "c";
        fresh.modelId = "vq-t";
        // The result is a changed record; the one passed in keeps its own limits, which the checks
        // further down rely on.
        QCOMPARE(applySameModelPortPreset(document, fresh).portLampLimits, (std::vector<std::uint32_t>{0, 7}));

        // The first controller of the model gives the preset; an empty one clears the record's.
        ControllerRecord second = (*document.controllers)[0];
        second.key = "b";
        second.portRoutes = {{}, {}};
        // Differs from the limits of "a", so the next check shows which controller the preset was
        // taken from.
        second.portLampLimits = {9, 9};
        document.mutableControllers().push_back(second);
        fresh.portLampLimits = {3, 3};
        QCOMPARE(applySameModelPortPreset(document, fresh).portLampLimits, (std::vector<std::uint32_t>{0, 7}));
        document.mutableControllers()[0].portLampLimits.clear();
        // "b" still has 9 and 9, but the search ends at the first controller of the model even
        // when that one has no limits.
        QCOMPARE(applySameModelPortPreset(document, fresh).portLampLimits, std::vector<std::uint32_t>{});

        // Another model, or none, is left as it is.
        fresh.modelId = "vq-other";
        QCOMPARE(applySameModelPortPreset(document, fresh).portLampLimits, (std::vector<std::uint32_t>{3, 3}));
        fresh.modelId.clear();
        QCOMPARE(applySameModelPortPreset(document, fresh).portLampLimits, (std::vector<std::uint32_t>{3, 3}));

        // A catalog change gave the model another port count, or the project's preset is broken.
        const QString mismatch = QStringLiteral("工程中同型号预设的端口配置与当前型号不一致，请先检查控制器设置。");
        fresh.modelId = "vq-t";
        ControllerRecord eightPorts = controller(8, 512, 0, {});
        eightPorts.modelId = "vq-t";
        // The function returns a record, so a refusal cannot be its return value; refusalOf takes
        // the call as a lambda and gives back the message. Here "a" has two ports and the new
        // record eight.
        QCOMPARE(refusalOf([&] { applySameModelPortPreset(document, eightPorts); }), mismatch);
        // Now the port counts agree, but the preset of "a" has three limits for two ports.
        document.mutableControllers()[0].portLampLimits = {1, 2, 3};
        QCOMPARE(refusalOf([&] { applySameModelPortPreset(document, fresh); }), mismatch);
    }

    void editsAreOneUndoStep_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("wire") << "wire"
                              << "";
        QTest::newRow("wire over the port") << "wire 513"
                                            << "接线超过目标端口容量。";
        QTest::newRow("reverse") << "reverse"
                                 << "";
        QTest::newRow("reverse a locked port") << "reverse locked"
                                               << "接线或编辑范围包含隐藏或锁定图层的灯。";
        QTest::newRow("unwire") << "unwire"
                                << "";
        QTest::newRow("unwire nothing") << "unwire none"
                                        << "请先选择灯点。";
        QTest::newRow("tail") << "tail"
                              << "";
        QTest::newRow("tail of an unwired lamp") << "tail unwired"
                                                 << "起点灯尚未接线。";
        QTest::newRow("port limits") << "limits"
                                     << "";
        QTest::newRow("port limits below the wired lamps") << "limits low"
                                                           << "P1 已有 500 灯，上限不能小于已接灯数。";
        QTest::newRow("model preset") << "preset"
                                      << "";
        QTest::newRow("model preset refused by the second controller") << "preset low"
                                                                       << "P2 已有 50 灯，上限不能小于已接灯数。";
    }

    // Runs each edit through the session. An accepted edit must add one undo step that restores
    // the controllers; a refused one must leave both the stack and the controllers as they were.
    void editsAreOneUndoStep()
    {
        QFETCH(QString, edit);
        QFETCH(QString, refusal);
        ProjectDocument seed = wiredDocument(); // lamps 1..500 on P1 of "a"
        ControllerRecord second = (*seed.controllers)[0];
        second.key = "b";
        // "b" holds lamps 501..550 on P2, which gives the wire edit a lamp to take from another
        // controller and the refused preset a port with 50 lamps.
        second.portRoutes = {{}, idsFrom(501, 50)}; // 551..600 stay unwired
        seed.mutableControllers().push_back(second);
        // The layer exists in every row but is used by the graph only in the locked row, so the
        // other edits are not refused because of it.
        addLampLayer(seed, "locked", true, true);
        if (edit == "reverse locked")
            seed.mutableGraphs()[0].layerId = "locked";
        ProjectSession session;
        QVERIFY(seedSession(session, seed));
        // Measured after seeding, so steps the seeding may have left on the stack do not count.
        const std::size_t undoSteps = session.undoStack().size();
        const std::vector<ControllerRecord> before = *session.document().controllers;

        QString error;
        // The text the lambda returns is expected in error when the edit is refused; on success
        // error stays empty.
        const bool accepted = session.editDocument(
            QStringLiteral("编辑接线"),
            [&](ProjectDocument& document) -> std::optional<std::string> {
                if (edit == "wire")
                    return wireLampsToPort(document, {600, 501}, 0, 1); // one unwired, one from "b"
                if (edit == "wire 513")
                    return wireLampsToPort(document, idsFrom(1, 513), 0, 0);
                // The prefix matches both reverse rows; they differ only in the layer set on the
                // seed document.
                if (edit.startsWith(QLatin1String("reverse")))
                    return reversePortWiring(document, 0, 0);
                if (edit == "unwire")
                    return unwireSelectedLamps(document, {1, 2});
                if (edit == "unwire none")
                    return unwireSelectedLamps(document, {});
                // Moves lamps 400..500, the last 101 of P1, to P2.
                if (edit == "tail")
                    return transferWiringTail(document, 400, 0, 1);
                if (edit == "tail unwired")
                    return transferWiringTail(document, 600, 0, 1);
                if (edit == "limits")
                    return setControllerPortLampLimits(document, 0, {500, 0});
                if (edit == "limits low")
                    return setControllerPortLampLimits(document, 0, {499, 0});
                // 50 equals what "b" has on P2, so both controllers accept.
                if (edit == "preset")
                    return setSameModelPortLampLimits(document, "vq-t", {0, 50});
                // Reached by the last row only. "a" has no lamps on P2 and accepts 49, so a preset
                // applied controller by controller without a full check would leave "a" changed
                // and fail the comparison below.
                return setSameModelPortLampLimits(document, "vq-t", {0, 49}); // "a" accepts, "b" refuses
            },
            &error);
        QCOMPARE(error, refusal);
        QCOMPARE(accepted, refusal.isEmpty());
        QCOMPARE(session.undoStack().size(), undoSteps + (accepted ? 1 : 0));
        QCOMPARE(*session.document().controllers == before, !accepted);
        if (accepted) {
            // A single undo must bring back the full controller list, including edits that changed
            // two controllers.
            QVERIFY(session.undo(&error));
            QCOMPARE(*session.document().controllers, before);
        }
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
ORVANE_TEST_GUILESS_MAIN(TestPortWiringEdits)
#include "tst_portwiringedits.moc"
