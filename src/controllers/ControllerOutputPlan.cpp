// Checking a project for protocol output and planning the files of every controller.
#include "controllers/ControllerOutputPlan.h"

#include "controllers/ControllerCatalog.h"
#include "controllers/ControllerOutputOptions.h"
#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"

#include <QList>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace orvane {

namespace {

// Builds one output plan per controller and stops at the first condition the output cannot serve,
// by throwing its text through refuse, which does not return. planControllerOutput first checks
// the project as a whole, then numbers the lamps by walking the lines in order, and finally turns
// the lamp ids of each port into those numbers. One set of wired flags spans the controllers, so a
// lamp can be used only once in the project. Catalog and encoding lookups are made just for
// controllers with lamps. controllerOutputFrameTotal works on the finished plans.
[[noreturn]] void refuse(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

struct KindRow {
    std::int32_t kind;
    std::initializer_list<const char*> models;
    std::initializer_list<std::int32_t> codes;
};

// Tried in order: the first row naming the model and listing the code decides the encoding.
const KindRow kindRows[] = {
    {0, {"VQ-PX-1", "VQ-UC-1"}, {4, 13, 16, 17, 32, 52, 63}},
    {1, {"VQ-PX-2"}, {200}},
    {2, {"VQ-PX-8"}, {151, 152, 153, 154, 155, 156, 158}},
    {3, {"VQ-PX-8W", "VQ-PX-16"}, {53, 56, 57, 151, 152, 153, 154, 155, 156, 157, 158}},
    {4, {"VQ-RV-1"}, {4, 13, 16, 17, 32, 52, 63}},
};

// The comparison is case-sensitive, so the caller has to pass the name in upper case. "VQ-PX-16"
// with code 156 gives kind 3, while "VQ-PX-8" with code 157 matches no row and yields nullopt,
// which the caller turns into a refusal.
std::optional<std::int32_t> outputKindOf(const QString& upperModelName, std::int32_t controllerCode)
{
    for (const KindRow& row : kindRows) {
        const bool modelMatches = std::any_of(row.models.begin(), row.models.end(),
                                              [&](const char* name) { return upperModelName == QLatin1String(name); });
        if (modelMatches && std::find(row.codes.begin(), row.codes.end(), controllerCode) != row.codes.end())
            return row.kind;
    }
    return std::nullopt;
}

// Effects without an animation source pass unchecked. The signature of the present canvas is
// computed at most once, when the first captured effect turns up, and is then compared with the
// one stored in each captured effect.
void checkCapturedEffects(const ProjectDocument& document)
{
    std::optional<std::string> signature;
    for (const EffectRecord& effect : document.effects) {
        if (!effect.animationSource)
            continue;
        if (!signature)
            signature = computeAnimationCanvasMapping(document).signature;
        if (effect.animationSource->mappingSignature != *signature)
            refuse(QStringLiteral("灯位或边界已修改，请重新采集动画效果后输出。"));
    }
}

// Each effect needs between 1 and 16777215 frames, and each frame exactly one colour per lamp,
// since lamps are later addressed by their position in project order.
void checkEffects(const ProjectDocument& document, std::uint64_t lampCount)
{
    for (std::size_t i = 0; i < document.effects.size(); ++i) {
        const EffectRecord& effect = document.effects[i];
        const QString number = QString::number(i + 1);
        if (effect.frames.empty() || effect.frames.size() > ControllerOutputPlan::MaxFramesPerFile)
            refuse(QStringLiteral("效果 %1 没有颜色帧或超过协议帧数上限。").arg(number));
        for (const AnimationFrame& frame : effect.frames) {
            if (frame.colors.colorCount() != lampCount)
                refuse(QStringLiteral("效果 %1 的帧颜色与灯点布局不匹配。").arg(number));
        }
    }
}

// The snapshot a record keeps must still describe a model and chip of the catalog.
void checkAgainstCatalog(const ControllerCatalog& catalog, const ControllerRecord& record)
{
    const QString modelName = QString::fromStdString(record.modelName);
    const auto model = std::find_if(catalog.models.begin(), catalog.models.end(), [&](const ControllerModel& m) {
        return m.modelName.compare(modelName, Qt::CaseInsensitive) == 0;
    });
    if (model == catalog.models.end())
        refuse(QStringLiteral("控制器型号不在当前目录中。"));

    const QList<ControllerChip> chips = catalog.chipsForModel(model->modelId);
    const QString profileId = QString::fromStdString(record.profileId);
    const QString chipName = QString::fromStdString(record.chipName);
    // The record's profile id decides alone when present; the chip name is tried only without a
    // profile id, and the pair of codes only without both. A profile id that is not listed
    // therefore fails even if the chip name would match.
    const auto chip = std::find_if(chips.begin(), chips.end(), [&](const ControllerChip& c) {
        if (!profileId.isEmpty())
            return c.profileId == profileId;
        if (!chipName.isEmpty())
            return c.chipName.compare(chipName, Qt::CaseInsensitive) == 0;
        return c.controllerCode == record.controllerCode && c.chipCode == record.chipCode;
    });
    // A chip found by profile id or name can still carry other codes, so these are compared again
    // together with the port figures. The end test must stay first, because the later terms
    // dereference the iterator.
    if (chip == chips.end() || chip->controllerCode != record.controllerCode || chip->chipCode != record.chipCode ||
        model->portCount != record.portCount || model->maxPixelsPerPort != record.maxPixelsPerPort)
        refuse(QStringLiteral("控制器快照与型号目录不一致，请重新选择型号和芯片。"));
}

} // namespace

std::vector<ControllerOutputPlan> planControllerOutput(const ProjectDocument& document)
{
    const std::vector<ControllerRecord>& controllers = *document.controllers;
    if (controllers.empty())
        refuse(QStringLiteral("工程没有控制器。"));
    if (document.effects.empty())
        refuse(QStringLiteral("请先采集或生成灯光效果。"));
    if (!document.backgroundPoints->empty())
        refuse(QStringLiteral("有灯点尚未接线，请完成接线后输出。"));
    checkCapturedEffects(document);

    const ControllerCatalog catalog = ControllerCatalog::load(QStringLiteral(":/orvane/controller_catalog.xml"));
    if (!catalog.errorText.isEmpty())
        refuse(catalog.errorText);

    // Counted before anything else because the total sizes the position map and the wired flags
    // and is the colour count expected of each frame.
    std::uint64_t lampCount = 0;
    for (const LightGraph& line : *document.graphs)
        lampCount += line.points.size();
    std::unordered_map<std::uint64_t, std::uint64_t> positionOfLamp;
    positionOfLamp.reserve(lampCount);
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& point : line.points) {
            // The map size is read before the insertion, so lamps get positions 0, 1, 2 and so on
            // in line and point order. Refusing id 0 and repeated ids keeps these positions
            // gapless up to lampCount - 1, as the index into the wired flags requires.
            if (point.lampId == 0 || !positionOfLamp.emplace(point.lampId, positionOfLamp.size()).second)
                refuse(QStringLiteral("灯点身份缺失或重复，请重新检查工程。"));
        }
    }
    checkEffects(document, lampCount);

    std::vector<ControllerOutputPlan> plans;
    plans.reserve(controllers.size());
    std::vector<bool> wired(lampCount, false);
    std::uint64_t wiredCount = 0;
    bool anyLamps = false;
    for (std::size_t index = 0; index < controllers.size(); ++index) {
        const ControllerRecord& record = controllers[index];
        const QString n = QString::number(index + 1);
        ControllerOutputPlan plan;
        plan.controllerPosition = index;
        const QString modelName = QString::fromStdString(record.modelName);
        // The third controller with model "VQ-PX-8" gets "VQ-PX-8-3"; the position at the end
        // keeps controllers of the same model in separate folders.
        plan.folderName = modelName + QLatin1Char('-') + n;
        if (modelName.isEmpty() || !isValidOutputFolderName(plan.folderName))
            refuse(QStringLiteral("控制器型号不能用作文件夹名称。"));

        const std::size_t portCount = record.portRoutes.size();
        const bool limitsValid = std::all_of(record.portLampLimits.begin(), record.portLampLimits.end(),
                                             [](std::uint32_t v) { return v <= 65535; });
        // Port limits are either absent or one per route. The port loop indexes them by route
        // number, so a list of another length must not get past this point.
        if (record.portCount < 1 || record.portCount > ControllerRecord::MaxPortCount ||
            portCount != std::size_t(record.portCount) ||
            (!record.portLampLimits.empty() && record.portLampLimits.size() != portCount) || !limitsValid)
            refuse(QStringLiteral("控制器端口数量无效。"));

        std::size_t longestPort = 0;
        plan.portLampIndexes.resize(portCount);
        for (std::size_t port = 0; port < portCount; ++port) {
            const PortRoute& route = record.portRoutes[port];
            const QString p = QString::number(port + 1);
            const std::int64_t ownLimit = record.portLampLimits.empty() ? 0 : record.portLampLimits[port];
            // An own limit of 0 means none is set: with 0 the port takes the model's maximum, say
            // 1024, with 300 it takes 300.
            const std::int64_t limit = ownLimit >= 1 ? ownLimit : record.maxPixelsPerPort;
            // Values below 1 are caught before the cast, which would turn a negative limit into a
            // huge one.
            if (limit < 1 || route.size() > std::uint64_t(limit))
                refuse(QStringLiteral("C%1-P%2 超出端口容量。").arg(n, p));
            std::vector<std::uint64_t>& positions = plan.portLampIndexes[port];
            positions.reserve(route.size());
            for (const std::uint64_t lampId : route) {
                const auto found = positionOfLamp.find(lampId);
                if (found == positionOfLamp.end())
                    refuse(QStringLiteral("C%1-P%2 引用了不存在的灯点。").arg(n, p));
                // Catches a lamp met twice, whether on one port, on two ports or on two
                // controllers.
                if (wired[found->second])
                    refuse(QStringLiteral("同一个灯点被重复接线。"));
                wired[found->second] = true;
                ++wiredCount;
                positions.push_back(found->second);
            }
            longestPort = std::max(longestPort, route.size());
        }
        const std::size_t block = ControllerOutputPlan::SlotBlock;
        // The longest port sets the length for all ports, rounded up to whole blocks: 700 lamps
        // give (700 + 511) / 512 = 2 blocks, so 1024 slots; 512 lamps stay at 512 and 0 stays 0.
        plan.slotsPerPort = std::int32_t((longestPort + block - 1) / block * block);
        // An empty controller still gets its entry, so plan i belongs to controller i, but it
        // needs neither a catalog match nor an encoding.
        if (plan.slotsPerPort == 0) {
            plans.push_back(std::move(plan));
            continue;
        }
        anyLamps = true;

        checkAgainstCatalog(catalog, record);
        const QString upperModel = modelName.toUpper();
        const std::optional<std::int32_t> kind = outputKindOf(upperModel, record.controllerCode);
        if (!kind)
            refuse(QStringLiteral("%1 / %2：Rarovo 尚未实现此组合的输出编码。")
                       .arg(upperModel, QString::fromStdString(record.chipName)));
        plan.outputKind = *kind;
        // Padding counts towards the limit: 16 ports of 1024 slots make 16384 and pass, 16 ports
        // of 1536 make 24576 and are refused.
        if (std::int64_t(plan.slotsPerPort) * record.portCount > ControllerOutputPlan::MaxSlotsPerFrame)
            refuse(QStringLiteral("控制器帧长度超出协议字段范围。"));
        plans.push_back(std::move(plan));
    }
    if (!anyLamps)
        refuse(QStringLiteral("全部控制器均为空，没有可输出的端口。"));
    // Double wiring was refused above, so each wired lamp was counted once and a smaller count
    // proves that some lamp is on no port.
    if (wiredCount < lampCount)
        refuse(QStringLiteral("存在尚未接线的灯点。"));
    return plans;
}

std::int32_t controllerOutputFrameTotal(const ProjectDocument& document, const std::vector<ControllerOutputPlan>& plans)
{
    std::uint64_t frames = 0;
    for (const EffectRecord& effect : document.effects)
        frames += effect.frames.size();
    const auto controllers = std::uint64_t(
        std::count_if(plans.begin(), plans.end(), [](const ControllerOutputPlan& plan) { return plan.hasLamps(); }));
    // Frames of 128 effects times 4096 controllers can pass the int of a progress display.
    if (controllers != 0 && frames > std::uint64_t(INT_MAX) / controllers)
        return INT_MAX;
    return std::int32_t(frames * controllers);
}

} // namespace orvane
