// Output planning: the order of refusals, folder names, slot padding, the frame-length limit, the
// output encodings of the catalog's combinations and the snapshot check against the catalog.
#include "controllers/ControllerOutputPlan.h"

#include "OutputFixtures.h"
#include "model/AnimationCanvasMapping.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace orvane;
using namespace orvane::fixtures;

using Edit = std::function<void(ProjectDocument&)>;
// Lets a data row carry code: each row stores a function that edits the project, and the test slot
// fetches it like any other column.
Q_DECLARE_METATYPE(Edit)

namespace {

// The refusal text of planning `document`; empty when it plans.
QString refusalOfPlan(const ProjectDocument& document)
{
    // Only std::runtime_error counts as a refusal. Another exception type passes through and fails
    // the calling test instead of being compared as a message.
    try {
        planControllerOutput(document);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    // An empty text stands for "planned", which lets callers compare accepted and refused cases in
    // the same way.
    return {};
}

// One VQ-PX-1 / WS2811 controller driving one line of three lamps, and one effect of two frames.
ProjectDocument validProject()
{
    // The starting point of the edit-based tests. Rows below depend on its lamp ids 1 to 3, on all
    // of them being wired to the only port and on its frames holding three colours.
    return singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"));
}

// Needs at least one controller, since front() of an empty list is undefined. The reference goes
// stale once the list grows or is cleared, so the edits call this again instead of keeping it.
ControllerRecord& firstController(ProjectDocument& document)
{
    return document.mutableControllers().front();
}

} // namespace

// Runs planControllerOutput on small in-memory projects. The refusal tests edit a project that
// plans and compare the text of the exception, which pins both the wording and the order of the
// checks. The other tests read the returned plans: folder name, output kind, padded slots per port
// and lamp positions. The slots share no state; each builds its own document, so they can run in
// any order.
class ControllerOutputPlanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Many edits break a second rule on purpose. The expected text belongs to the rule that must
    // be checked first, so moving a check inside the planner shows up here as a wrong message.
    void refusals_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("error");
        // The control row: without an edit the project plans, so the refusals in the other rows
        // come from their edits.
        QTest::newRow("valid") << Edit([](ProjectDocument&) {}) << QString();
        // The effects are removed as well, so the missing controllers must be reported before the
        // missing effects.
        QTest::newRow("no controllers") << Edit([](ProjectDocument& d) {
            d.mutableControllers().clear();
            d.effects.clear();
        }) << QStringLiteral("工程没有控制器。");
        // The added background lamp would be refused too, but the missing effect is reported
        // first.
        QTest::newRow("no effects") << Edit([](ProjectDocument& d) {
            d.effects.clear();
            d.mutableBackgroundPoints().push_back(testing::lamp(1, 77));
        }) << QStringLiteral("请先采集或生成灯光效果。");
        // The effect also gets a capture source that was not given a mapping signature. The
        // unwired background lamp must be reported before captures are compared.
        QTest::newRow("background lamp") << Edit([](ProjectDocument& d) {
            d.mutableBackgroundPoints().push_back(testing::lamp(1, 77));
            d.effects.front().animationSource = AnimationCaptureSource{};
        }) << QStringLiteral("有灯点尚未接线，请完成接线后输出。");
        // The first effect carries the current signature and only the second a wrong one, so
        // looking at the first effect alone would miss it. The lamp id set to 0 at the end shows
        // that captures are checked before lamp identities.
        QTest::newRow("stale capture") << Edit([](ProjectDocument& d) {
            AnimationCaptureSource source;
            // Taken before the lamp id is changed below, while the project is still intact.
            source.mappingSignature = computeAnimationCanvasMapping(d).signature;
            d.effects.front().animationSource = source;
            addEffect(d, 1);
            source.mappingSignature = "0000";
            d.effects.back().animationSource = source;
            d.mutableGraphs().front().points.front().lampId = 0;
        }) << QStringLiteral("灯位或边界已修改，请重新采集动画效果后输出。");
        // 0 is the mark of a lamp without an id. The cleared frames would be refused as well, but
        // only after the identity check.
        QTest::newRow("lamp id 0") << Edit([](ProjectDocument& d) {
            d.mutableGraphs().front().points.back().lampId = 0;
            d.effects.front().frames.clear();
        }) << QStringLiteral("灯点身份缺失或重复，请重新检查工程。");
        // The second line repeats a lamp id of the first, so ids have to be unique across the
        // whole project and not just within a line.
        QTest::newRow("lamp id twice") << Edit([](ProjectDocument& d) {
            d.mutableGraphs().push_back(testing::numberedLine(2, 1, 2));
        }) << QStringLiteral("灯点身份缺失或重复，请重新检查工程。");
        // Effects are numbered from 1 in the message, so the one added here is effect 2. The
        // emptied model name shows that effects are checked before controllers.
        QTest::newRow("effect without frames") << Edit([](ProjectDocument& d) {
            addEffect(d, 0);
            firstController(d).modelName.clear();
        }) << QStringLiteral("效果 2 没有颜色帧或超过协议帧数上限。");
        // The new effect starts with one frame that fits and gets a second one for four lamps,
        // while the project has three. Checking just the first frame of an effect would not find
        // it.
        QTest::newRow("frame of another layout") << Edit([](ProjectDocument& d) {
            addEffect(d, 1);
            d.effects.back().frames.push_back(testing::residentFrame(4));
            firstController(d).modelName.clear();
        }) << QStringLiteral("效果 2 的帧颜色与灯点布局不匹配。");
        // The port count of 0 is wrong too; the name is checked first.
        QTest::newRow("empty model name") << Edit([](ProjectDocument& d) {
            firstController(d).modelName.clear();
            firstController(d).portCount = 0;
        }) << QStringLiteral("控制器型号不能用作文件夹名称。");
        // The model name becomes part of the output folder's name, so a slash in it would name a
        // folder inside another one.
        QTest::newRow("model name with slash")
            << Edit([](ProjectDocument& d) { firstController(d).modelName = "VQ/PX"; })
            << QStringLiteral("控制器型号不能用作文件夹名称。");
        // Two routes against a port count of 1. The number of routes has to match the port count.
        QTest::newRow("routes unlike port count")
            << Edit([](ProjectDocument& d) { firstController(d).portRoutes.emplace_back(); })
            << QStringLiteral("控制器端口数量无效。");
        // Two limits for one port: a list of limits needs one entry per port.
        QTest::newRow("port limits unlike port count") << Edit([](ProjectDocument& d) {
            firstController(d).portLampLimits = {0, 0};
        }) << QStringLiteral("控制器端口数量无效。");
        // 65535 is the largest limit a port may have, the most that fits in 16 bits;
        // frameLengthLimit uses that value and is accepted.
        QTest::newRow("port limit above 65535")
            << Edit([](ProjectDocument& d) { firstController(d).portLampLimits = {65536}; })
            << QStringLiteral("控制器端口数量无效。");
        // The route holds four ids against a limit of 2, and the id 999 belongs to no lamp.
        // Capacity is checked before the ids are looked up. C1-P1 counts from 1, although the
        // route index is 0.
        QTest::newRow("port over its own limit") << Edit([](ProjectDocument& d) {
            firstController(d).portLampLimits = {2};
            firstController(d).portRoutes[0].mutableIds().push_back(999);
        }) << QStringLiteral("C1-P1 超出端口容量。");
        QTest::newRow("unknown lamp") << Edit([](ProjectDocument& d) {
            firstController(d).portRoutes[0].mutableIds().push_back(999);
        }) << QStringLiteral("C1-P1 引用了不存在的灯点。");
        // Lamp 1 is already on the first controller, so the repeat is found across controllers and
        // not only within one port. The added line brings lamp 4. The effects are then rebuilt,
        // because frames for three lamps would be refused as a layout mismatch before the wiring
        // is looked at.
        QTest::newRow("lamp wired twice") << Edit([](ProjectDocument& d) {
            ControllerRecord second = catalogController(QStringLiteral("vq-px-8"), QStringLiteral("WS2811"));
            second.portRoutes[3] = {4, 1};
            d.mutableControllers().push_back(second);
            addLine(d, 1);
            d.effects.clear();
            addEffect(d, 1);
        }) << QStringLiteral("同一个灯点被重复接线。");
        QTest::newRow("model not in catalog")
            << Edit([](ProjectDocument& d) { firstController(d).modelName = "VQ-PX-9"; })
            << QStringLiteral("控制器型号不在当前目录中。");
        QTest::newRow("lamps per port changed")
            << Edit([](ProjectDocument& d) { firstController(d).maxPixelsPerPort = 1024; })
            << QStringLiteral("控制器快照与型号目录不一致，请重新选择型号和芯片。");
        // A route is added along with the port count so that the two agree. Otherwise the simpler
        // port-count refusal would come first and the comparison with the catalog would not be
        // reached.
        QTest::newRow("port count changed") << Edit([](ProjectDocument& d) {
            firstController(d).portCount = 2;
            firstController(d).portRoutes.emplace_back();
        }) << QStringLiteral("控制器快照与型号目录不一致，请重新选择型号和芯片。");
        QTest::newRow("codes changed") << Edit([](ProjectDocument& d) { firstController(d).controllerCode = 32; })
                                       << QStringLiteral("控制器快照与型号目录不一致，请重新选择型号和芯片。");
        // The profile id exists for another model, so finding a profile is not enough; it has to
        // belong to the controller's own model.
        QTest::newRow("profile of another model")
            << Edit([](ProjectDocument& d) { firstController(d).profileId = "vq-px-8/ws2811/legacy"; })
            << QStringLiteral("控制器快照与型号目录不一致，请重新选择型号和芯片。");
        QTest::newRow("VQ-PX-1 LDP6803") << Edit([](ProjectDocument& d) {
            // A copy, not a reference: the next line replaces the whole record, and the old wiring
            // is put back afterwards so that the controller still has lamps.
            const auto routes = firstController(d).portRoutes;
            firstController(d) = catalogController(QStringLiteral("vq-px-1"), QStringLiteral("LDP6803"));
            firstController(d).portRoutes = routes;
        }) << QStringLiteral("VQ-PX-1 / LDP6803：Rarovo 尚未实现此组合的输出编码。");
        // The bad model name goes unreported because a controller without lamps is not looked up
        // in the catalog. What remains is that no port has anything to output.
        QTest::newRow("all controllers empty") << Edit([](ProjectDocument& d) {
            firstController(d).portRoutes[0].clear();
            firstController(d).modelName = "VQ-PX-9";
        }) << QStringLiteral("全部控制器均为空，没有可输出的端口。");
        // The added line is left off the controller. The effect is rebuilt for four lamps so that
        // its frames fit and the wiring check is reached.
        QTest::newRow("unwired lamp") << Edit([](ProjectDocument& d) {
            addLine(d, 1);
            d.effects.clear();
            addEffect(d, 1);
        }) << QStringLiteral("存在尚未接线的灯点。");
    }

    // Each row breaks one rule and, where it can, a later one too: the earlier rule must win.
    void refusals()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, error);
        // A fresh project for each row, so an edit cannot leak into the next one.
        ProjectDocument document = validProject();
        edit(document);
        QCOMPARE(refusalOfPlan(document), error);
    }

    // Shows the translation from wiring to plan: routes hold lamp ids, while the plan holds
    // zero-based lamp positions in document order.
    void planOfValidProject()
    {
        ProjectDocument document;
        document.mutableControllers().push_back(catalogController(QStringLiteral("vq-px-8"), QStringLiteral("WS2811")));
        addLine(document, 2);       // positions 0, 1: wired below in reverse
        addLine(document, 3, 0, 5); // positions 2..4 on port 6
        auto& route = document.mutableControllers()[0].portRoutes[1];
        // Lamp ids 2 and 1 are at positions 1 and 0, so port 2 must come out as {1, 0}: the wiring
        // order is kept, not sorted.
        route = {2, 1};
        addEffect(document, 1);

        const std::vector<ControllerOutputPlan> plans = planControllerOutput(document);
        QCOMPARE(plans.size(), std::size_t(1));
        const ControllerOutputPlan& plan = plans.front();
        // The position counts from 0, while the number at the end of the folder name counts from
        // 1.
        QCOMPARE(plan.controllerPosition, std::uint64_t(0));
        QCOMPARE(plan.folderName, QStringLiteral("VQ-PX-8-1"));
        QCOMPARE(plan.outputKind, 2);
        // The longest port has 3 lamps, which is padded up to one block of 512 slots.
        QCOMPARE(plan.slotsPerPort, 512);
        QCOMPARE(plan.portLampIndexes.size(), std::size_t(8));
        QCOMPARE(plan.portLampIndexes[1], (std::vector<std::uint64_t>{1, 0}));
        QCOMPARE(plan.portLampIndexes[5], (std::vector<std::uint64_t>{2, 3, 4}));
        QVERIFY(plan.portLampIndexes[0].empty());
    }

    // A controller without lamps still gets a plan and uses up its number; otherwise the third
    // folder would end in -2. Its plan has no slots and adds nothing to the frame total.
    void emptyControllerKeepsItsNumber()
    {
        ProjectDocument document;
        auto& controllers = document.mutableControllers();
        controllers.push_back(catalogController(QStringLiteral("vq-px-1"), QStringLiteral("WS2811")));
        controllers.push_back(catalogController(QStringLiteral("vq-px-16"), QStringLiteral("WS2811")));
        controllers.push_back(catalogController(QStringLiteral("vq-rv-1"), QStringLiteral("WS2811")));
        // The empty controller is never checked against the catalog.
        controllers[1].modelName = "NOT-IN-CATALOG";
        // The two lines go to controllers 0 and 2, which leaves the one in the middle empty.
        addLine(document, 2, 0);
        addLine(document, 1, 2);
        addEffect(document, 1);

        const std::vector<ControllerOutputPlan> plans = planControllerOutput(document);
        QCOMPARE(plans.size(), std::size_t(3));
        QCOMPARE(plans[0].folderName, QStringLiteral("VQ-PX-1-1"));
        QCOMPARE(plans[1].folderName, QStringLiteral("NOT-IN-CATALOG-2"));
        QCOMPARE(plans[2].folderName, QStringLiteral("VQ-RV-1-3"));
        QCOMPARE(plans[1].slotsPerPort, 0);
        QCOMPARE(plans[1].outputKind, 0);
        QVERIFY(!plans[1].hasLamps());
        QCOMPARE(plans[2].outputKind, 4);
        // One frame for each of the two controllers with lamps; counting the empty one would give
        // 3.
        QCOMPARE(controllerOutputFrameTotal(document, plans), 2);
    }

    // The longest port sets the slot count for all ports, rounded up to a multiple of 512: 513
    // becomes 1024, while 512 and 1024 stay as they are.
    void slotPadding_data()
    {
        QTest::addColumn<QList<int>>("portLengths");
        QTest::addColumn<int>("slotCount");
        QTest::newRow("1, 512, 513") << QList<int>{1, 512, 513} << 1024;
        QTest::newRow("512") << QList<int>{512} << 512;
        // The longest port is the third one, so the maximum has to be taken over all ports and not
        // read from the first.
        QTest::newRow("1") << QList<int>{0, 0, 1} << 512;
        QTest::newRow("1024") << QList<int>{1024, 3} << 1024;
    }

    void slotPadding()
    {
        QFETCH(QList<int>, portLengths);
        QFETCH(int, slotCount);
        ProjectDocument document;
        document.mutableControllers().push_back(catalogController(QStringLiteral("vq-px-8"), QStringLiteral("WS2811")));
        // The list index is the port number, so each entry becomes one line wired to its own port
        // of controller 0.
        for (int port = 0; port < portLengths.size(); ++port)
            addLine(document, std::uint64_t(portLengths[port]), 0, std::size_t(port));
        addEffect(document, 1);
        QCOMPARE(planControllerOutput(document).front().slotsPerPort, slotCount);
    }

    // The frame length is ports * padded slots * 3 bytes and may not pass 65535. Because of the
    // padding, one lamp beyond a multiple of 512 adds a whole block on every port.
    void frameLengthLimit_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<int>("longestPort");
        QTest::addColumn<bool>("accepted");
        // 21504 is 42 blocks of 512 and takes 64512 bytes, which fits. 21505 pads to 22016 slots
        // and 66048 bytes, which does not.
        QTest::newRow("one port 21504") << QStringLiteral("vq-px-1") << 21504 << true;
        QTest::newRow("one port 21505") << QStringLiteral("vq-px-1") << 21505 << false;
        // 8 * 2560 * 3 = 61440 bytes fits. 2561 pads to 3072 slots, and 8 * 3072 * 3 = 73728 does
        // not.
        QTest::newRow("eight ports 2560") << QStringLiteral("vq-px-8") << 2560 << true;
        QTest::newRow("eight ports 2561") << QStringLiteral("vq-px-8") << 2561 << false;
        // 16 * 1024 * 3 = 49152 bytes fits. 1025 pads to 1536 slots, and 16 * 1536 * 3 = 73728
        // does not.
        QTest::newRow("sixteen ports 1024") << QStringLiteral("vq-px-16") << 1024 << true;
        QTest::newRow("sixteen ports 1025") << QStringLiteral("vq-px-16") << 1025 << false;
    }

    // Whatever the port limits allow, three bytes a slot must fit the 16-bit record length.
    void frameLengthLimit()
    {
        QFETCH(QString, modelId);
        QFETCH(int, longestPort);
        QFETCH(bool, accepted);
        ProjectDocument document;
        ControllerRecord record = catalogController(modelId, QStringLiteral("WS2811"));
        // Raises the limit of each port to the highest allowed value, so that the port capacity
        // check does not refuse the long line before the frame length is computed.
        record.portLampLimits.assign(std::size_t(record.portCount), 65535);
        document.mutableControllers().push_back(record);
        // Only the first port is wired. The empty ports are padded to the same length and count in
        // full.
        addLine(document, std::uint64_t(longestPort), 0, 0);
        addEffect(document, 1);
        QCOMPARE(refusalOfPlan(document), accepted ? QString() : QStringLiteral("控制器帧长度超出协议字段范围。"));
    }

    // The kind depends on the model, but whether there is one at all depends on the chip too:
    // VQ-PX-1 gives 0 for WS2811 and is refused for WS2812.
    void outputKinds_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("kind"); // -1: no encoding
        QTest::newRow("VQ-PX-1 WS2811") << QStringLiteral("vq-px-1") << QStringLiteral("WS2811") << 0;
        QTest::newRow("VQ-PX-1 UCS1903") << QStringLiteral("vq-px-1") << QStringLiteral("UCS1903") << 0;
        QTest::newRow("VQ-PX-1 LDP1109") << QStringLiteral("vq-px-1") << QStringLiteral("LDP1109") << 0;
        QTest::newRow("VQ-PX-1 SM16716") << QStringLiteral("vq-px-1") << QStringLiteral("SM16716") << 0;
        QTest::newRow("VQ-UC-1 WS2801") << QStringLiteral("vq-uc-1") << QStringLiteral("WS2801") << 0;
        QTest::newRow("VQ-PX-8 WS2811") << QStringLiteral("vq-px-8") << QStringLiteral("WS2811") << 2;
        QTest::newRow("VQ-PX-8 TM1914") << QStringLiteral("vq-px-8") << QStringLiteral("TM1914") << 2;
        // The W model gives 3 like VQ-PX-16, not 2 like VQ-PX-8, although the names differ by one
        // letter.
        QTest::newRow("VQ-PX-8W MT1836E") << QStringLiteral("vq-px-8w") << QStringLiteral("MT1836E") << 3;
        QTest::newRow("VQ-PX-8W KXRSL9837B") << QStringLiteral("vq-px-8w") << QStringLiteral("KXRSL9837B") << 3;
        QTest::newRow("VQ-PX-16 WS2811") << QStringLiteral("vq-px-16") << QStringLiteral("WS2811") << 3;
        QTest::newRow("VQ-RV-1 WS2811") << QStringLiteral("vq-rv-1") << QStringLiteral("WS2811") << 4;
        // From here on the pairs are in the catalog, since catalogController supplies their
        // records, but they have no output encoding.
        QTest::newRow("VQ-PX-1 LDP8803") << QStringLiteral("vq-px-1") << QStringLiteral("LDP8803") << -1;
        QTest::newRow("VQ-PX-1 WS2812") << QStringLiteral("vq-px-1") << QStringLiteral("WS2812") << -1;
        QTest::newRow("VQ-PX-1 SK6812") << QStringLiteral("vq-px-1") << QStringLiteral("SK6812") << -1;
        QTest::newRow("VQ-PX-8 LDP6803") << QStringLiteral("vq-px-8") << QStringLiteral("LDP6803") << -1;
        QTest::newRow("VQ-PX-8 TM1913") << QStringLiteral("vq-px-8") << QStringLiteral("TM1913") << -1;
        QTest::newRow("VQ-PX-8W TM1814") << QStringLiteral("vq-px-8w") << QStringLiteral("TM1814") << -1;
    }

    void outputKinds()
    {
        QFETCH(QString, modelId);
        QFETCH(QString, chip);
        QFETCH(int, kind);
        const ProjectDocument document = singleControllerProject(modelId, chip, 1, 1);
        if (kind < 0) {
            // The message names the model in capitals, so the expected text is built the same way
            // from the record.
            const QString model = QString::fromStdString(document.controllers->front().modelName).toUpper();
            QCOMPARE(refusalOfPlan(document),
                     QStringLiteral("%1 / %2：Rarovo 尚未实现此组合的输出编码。").arg(model, chip));
            // Refused rows end here; planning again below would throw out of the test.
            return;
        }
        QCOMPARE(planControllerOutput(document).front().outputKind, kind);
    }

    // Differences from the catalog that must not be refused, the counterpart of the snapshot rows
    // in refusals_data.
    void snapshotMatching_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("model name in lower case")
            << Edit([](ProjectDocument& d) { firstController(d).modelName = "vq-px-1"; });
        // With no profile id the chip name picks the profile, regardless of letter case.
        QTest::newRow("chip name without profile id") << Edit([](ProjectDocument& d) {
            firstController(d).profileId.clear();
            firstController(d).chipName = "ws2811";
        });
        // With neither id nor chip name, the stored codes are enough to find the catalog entry.
        QTest::newRow("codes only") << Edit([](ProjectDocument& d) {
            firstController(d).profileId.clear();
            firstController(d).chipName.clear();
        });
        // These three fields are not compared with the catalog, unlike the lamps per port, whose
        // change is refused above.
        QTest::newRow("timing class, total and revision") << Edit([](ProjectDocument& d) {
            firstController(d).timingClass = 7;
            firstController(d).maxPixelsTotal = 5;
            firstController(d).catalogRevision = "old";
        });
    }

    void snapshotMatching()
    {
        QFETCH(Edit, edit);
        ProjectDocument document = validProject();
        edit(document);
        QCOMPARE(refusalOfPlan(document), QString());
    }

    // Whether the composition changed is the dialog's question; planning only compares the mapping.
    void matchingCaptureIsPlanned()
    {
        ProjectDocument document = validProject();
        AnimationCaptureSource source;
        // Names a composition the project does not have, which planning must not mind.
        source.compositionId = "gone";
        source.mappingSignature = computeAnimationCanvasMapping(document).signature;
        document.effects.front().animationSource = source;
        QCOMPARE(refusalOfPlan(document), QString());
        // Moving one lamp changes the mapping computed during planning, while the effect keeps the
        // old signature. The same document that planned a moment ago is now refused.
        document.mutableGraphs().front().points.front().x += 5;
        QCOMPARE(refusalOfPlan(document), QStringLiteral("灯位或边界已修改，请重新采集动画效果后输出。"));
    }

    // The total is frames times controllers with lamps, and it stops at INT_MAX instead of
    // overflowing the int it is returned in.
    void frameTotalIsCapped()
    {
        ProjectDocument document = validProject();
        std::vector<ControllerOutputPlan> plans = planControllerOutput(document);
        QCOMPARE(controllerOutputFrameTotal(document, plans), 2);
        // 600,000 frames on 4096 controllers pass the int range.
        document.effects.front().frames.resize(600000);
        // The copies of the first plan all have lamps, so each one counts: 600,000 * 4096 =
        // 2,457,600,000, above the int maximum of 2,147,483,647. The plans are only counted here,
        // so the blank frames do not matter.
        plans.resize(4096, plans.front());
        QCOMPARE(controllerOutputFrameTotal(document, plans), INT_MAX);
        // 3579 controllers give 2,147,400,000, the largest multiple of 600,000 that still fits.
        // One more gives 2,148,000,000 and is capped.
        plans.resize(3579);
        QCOMPARE(controllerOutputFrameTotal(document, plans), 2147400000);
        plans.resize(3580, plans.front());
        QCOMPARE(controllerOutputFrameTotal(document, plans), INT_MAX);
    }
};

ORVANE_TEST_GUILESS_MAIN(ControllerOutputPlanTest)
#include "tst_controlleroutputplan.moc"
