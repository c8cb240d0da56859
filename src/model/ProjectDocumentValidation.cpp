// The document gate: every edit, load and save runs ProjectDocument::validate, which lists
// every problem in a fixed check order and never repairs or stops early.
#include "model/ProjectDocumentValidation.h"

#include "model/AnimationAuthoring.h"
#include "model/DenseIdSet.h"
#include "model/FlatIdSet.h"
#include "model/ProjectDocument.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

namespace {

// Judges whether a project document is sound and returns the problems as texts, leaving the
// document unchanged. The full check gathers the lamp identities while going through the lines and
// then hands them to the controller check, so that order must stay. The timeline check compares
// the colours of a frame with the number of line points. An edit that keeps lamps, layers and
// controllers as in its base takes a shorter way, and falls back to the full check when it finds a
// problem. The path check throws and the sampling profile check answers true or false instead of
// listing texts.
constexpr std::uint64_t MaxPoints = 2000000;
constexpr std::size_t MaxLayers = 256;
constexpr std::size_t MaxLayerNameBytes = 1024;
constexpr std::int64_t MaxImagePayloadBytes = 33554432;
constexpr std::int32_t MaxImageSide = 16384;
constexpr std::int64_t MaxImagePixels = 32000000;
constexpr std::uint64_t MaxProjectImagePixels = 64000000;
constexpr std::size_t MaxControllers = 4096;
constexpr std::size_t MaxEffects = 128;
constexpr std::size_t MaxFramesPerEffect = 100000;
constexpr std::uint64_t MaxLogicalFrames = 1000000;
constexpr std::uint64_t MaxColorSamples = 16000000000ULL;
constexpr std::uint64_t MaxResidentColorBytes = 250000000;
// One hour in microseconds; the number is too large for a 32-bit signed integer.
constexpr std::int64_t MaxCaptureTimeUs = 3600000000LL;

bool finite(double value)
{
    return std::isfinite(value);
}

bool finiteWithin(double value, double magnitude)
{
    return std::isfinite(value) && std::fabs(value) <= magnitude;
}

// An unsigned sum that wrapped is smaller than its operands, and that is the sign tested here: the
// largest value less 1, plus 5, wraps to 3 and is returned as the largest value.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t sum = a + b;
    return sum < a ? UINT64_MAX : sum;
}

bool isLampLayer(const DesignLayer& layer)
{
    return layer.kind == DesignLayer::LampKind;
}

// The first layer of each id: lines look their layer up here, so a damaged project with many
// layers and many lines stays linear.
class LayerIndex {
public:
    // Keeps views of the id strings and pointers to the layers, not copies, so the vector must
    // outlive the index and stay unchanged meanwhile. emplace ignores an id already present, which
    // is what makes the first layer win.
    explicit LayerIndex(const std::vector<DesignLayer>& layers)
    {
        m_first.reserve(layers.size());
        for (const DesignLayer& layer : layers)
            m_first.emplace(layer.id, &layer);
    }

    const DesignLayer* find(const std::string& id) const
    {
        const auto it = m_first.find(id);
        return it == m_first.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const DesignLayer*> m_first;
};

// The point checks, filling `ids` with every point id of the list (zero and repeats included),
// which the edge check of a line reuses as the line's point-id set.
void checkLightPoints(std::vector<std::string>& errors, const std::vector<LightPoint>& points, const std::string& label,
                      FlatIdSet& ids)
{
    ids.reset(points.size());
    for (const LightPoint& point : points) {
        // Inserted before the tests, so an edge to a point with id 0 or a repeated id still finds
        // its point; the bad id is reported here and not a second time as an orphan edge.
        const bool added = ids.insert(point.id);
        if (point.id == 0)
            errors.push_back(label + " contains point id 0.");
        else if (!added)
            errors.push_back(label + " contains duplicate point ids.");
        if (!(finite(point.x) && finite(point.y) && finite(point.radius) && point.radius > 0))
            errors.push_back(label + " contains a point with invalid geometry.");
    }
}

// Goes on through the list even when its size is wrong, so one pass collects the problems of the
// layers. `index` must be built from the same settings, since the active lamp layer is looked up
// in it.
void validateLayers(const LayerSettings& settings, const LayerIndex& index, std::vector<std::string>& errors)
{
    const std::vector<DesignLayer>& layers = settings.layers;
    if (layers.empty() || layers.size() > MaxLayers)
        errors.emplace_back("Design layer count must be between 1 and 256.");

    std::unordered_set<std::string_view> ids;
    ids.reserve(layers.size());
    bool defaultFound = false;
    std::uint64_t projectPixels = 0;
    for (const DesignLayer& layer : layers) {
        const bool newId = !layer.id.empty() && ids.insert(layer.id).second;
        if (!newId || layer.name.empty() || layer.name.size() > MaxLayerNameBytes)
            errors.emplace_back("Design layer identity or name is invalid.");

        // With repeated default ids the last one decides, since a later layer of another kind
        // clears the flag again.
        if (layer.id == LayerSettings::DefaultLampLayerId) {
            if (!isLampLayer(layer)) {
                errors.emplace_back("Default layer must contain lamps.");
                defaultFound = false;
            } else {
                defaultFound = true;
            }
        }

        // Lamp layers need no image checks and add nothing to the pixel total; the same goes for
        // the unknown kinds below.
        if (layer.kind == DesignLayer::LampKind)
            continue;
        if (layer.kind != DesignLayer::ReferenceImageKind) {
            errors.emplace_back("Unknown design layer kind.");
            continue;
        }

        const bool payloadValid =
            layer.imageData && !layer.imageData->isEmpty() && layer.imageData->size() <= MaxImagePayloadBytes;
        const bool formatValid =
            layer.imageFormat == ".png" || layer.imageFormat == ".jpg" || layer.imageFormat == ".bmp";
        // Both the sides and the area are bounded: 8000 by 4000 is exactly 32,000,000 pixels and
        // passes, while 16384 by 1954 gives 32,014,336 and fails although both sides are allowed.
        const bool sizeValid = layer.pixelWidth >= 1 && layer.pixelWidth <= MaxImageSide && layer.pixelHeight >= 1 &&
                               layer.pixelHeight <= MaxImageSide &&
                               std::int64_t(layer.pixelWidth) * layer.pixelHeight <= MaxImagePixels;
        if (!payloadValid || !formatValid || !sizeValid)
            errors.emplace_back("Reference image payload or dimensions are invalid.");

        // Counted whatever the checks above found: at most 2^62 a layer, so the sum saturates.
        projectPixels = saturatingAdd(projectPixels, std::uint64_t(std::max(layer.pixelWidth, 0)) *
                                                         std::uint64_t(std::max(layer.pixelHeight, 0)));

        // The rotation range is half open: 0 passes and 360 does not, so a full turn has to be
        // stored as 0.
        const bool transformValid = finiteWithin(layer.x, 1e12) && finiteWithin(layer.y, 1e12) && finite(layer.scale) &&
                                    layer.scale >= 1e-6 && layer.scale <= 1e6 && finite(layer.rotation) &&
                                    layer.rotation >= 0 && layer.rotation < 360 && finite(layer.opacity) &&
                                    layer.opacity >= 0 && layer.opacity <= 1;
        if (!transformValid)
            errors.emplace_back("Reference image transform or opacity is invalid.");
    }

    if (!defaultFound)
        errors.emplace_back("Default lamp layer is missing.");
    if (projectPixels > MaxProjectImagePixels)
        errors.emplace_back("Project reference images exceed 64 million pixels.");

    const DesignLayer* active = index.find(settings.activeLampLayerId);
    if (!active || !isLampLayer(*active))
        errors.emplace_back("Active design layer must be a lamp layer.");
}

// The smallest and largest lamp identity of the lines (0 is no identity): the duplicate and route checks
// keep lamp identities in bitmaps over this range.
struct LampIdRange {
    // Starts above `last`, so that the first identity found sets both ends. Without one the range
    // stays reversed, and that is how the identity sets receive it.
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
};

// Identity 0 has to be skipped, or one lamp without an identity would pull the lower end down to
// 0. Identities 0, 40 and 12 give the range 12 to 40.
LampIdRange lampIdRangeOf(const LightGraphList& graphs)
{
    LampIdRange range;
    for (const LightGraph& graph : graphs) {
        for (const LightPoint& point : graph.points) {
            if (point.lampId == 0)
                continue;
            range.first = std::min(range.first, point.lampId);
            range.last = std::max(range.last, point.lampId);
        }
    }
    return range;
}

// The checks of one line that need no other line. `pointIds` is scratch space.
void checkLine(const LightGraph& graph, const LayerIndex& layers, std::vector<std::string>& errors, FlatIdSet& pointIds,
               DenseIdSet* projectLampIds)
{
    const DesignLayer* layer = layers.find(graph.layerId);
    if (!layer || !isLampLayer(*layer))
        errors.emplace_back("Graph refers to a missing or non-lamp design layer.");

    const std::string label = "Graph " + std::to_string(graph.id);
    // Must run before the edge loop, which looks up the ids filled in here.
    checkLightPoints(errors, graph.points, label, pointIds);

    // The path check throws at its first problem, so a line adds at most one path message;
    // catching it here lets the remaining checks go on. Passing false demands two nodes or more.
    if (graph.bezier) {
        try {
            validateBezierPath(*graph.bezier, false);
        } catch (const std::exception& error) {
            errors.emplace_back(error.what());
        }
    }

    // Null when the caller already knows that the lamp identities match the base. The set belongs
    // to the whole project, so a repeat is found within a line and between lines alike; 0 is left
    // out because several lamps may lack an identity.
    if (projectLampIds) {
        for (const LightPoint& point : graph.points) {
            if (point.lampId != 0 && !projectLampIds->insert(point.lampId))
                errors.emplace_back("Project contains duplicate persistent lamp identities.");
        }
    }

    for (const LightEdge& edge : graph.edges) {
        if (!pointIds.contains(edge.from) || !pointIds.contains(edge.to))
            errors.push_back(label + " contains an orphan edge.");
    }
}

// Fills projectLampIds as it goes, which validateControllers then reads to tell known lamps from
// unknown ones. One point-id set is reused from line to line, because point ids need to be unique
// within a line, not across the project.
void validateGraphs(const ProjectDocument& document, const LayerIndex& layers, std::vector<std::string>& errors,
                    DenseIdSet& projectLampIds)
{
    FlatIdSet pointIds;
    for (const LightGraph& graph : *document.graphs)
        checkLine(graph, layers, errors, pointIds, &projectLampIds);
}

// True when `edited` has the lines of `base` in the same places, each either the same shared
// line or one with the same identity, layer and lamp identities in the same order: then lamp
// counts, lamp identities and everything that refers to them are as in `base`.
bool sameLampsAsBase(const LightGraphList& edited, const LightGraphList& base)
{
    if (edited.size() != base.size())
        return false;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (edited.sharesLine(i, base, i))
            continue;
        const LightGraph& now = edited[i];
        const LightGraph& before = base[i];
        if (now.id != before.id || now.layerId != before.layerId || now.points.size() != before.points.size())
            return false;
        // Compared place by place: identities 5, 6 against 6, 5 count as different, although the
        // set is the same. Positions and colours are not compared, which is what lets an edit that
        // moves a lamp take the short way.
        for (std::size_t p = 0; p < now.points.size(); ++p) {
            if (now.points[p].lampId != before.points[p].lampId)
                return false;
        }
    }
    return true;
}

bool portShapeValid(const ControllerRecord& controller)
{
    if (controller.portCount < 1 || controller.portCount > ControllerRecord::MaxPortCount)
        return false;
    if (controller.maxPixelsPerPort < 1 || controller.maxPixelsPerPort > ControllerRecord::MaxPixelsPerPort)
        return false;
    // As an unsigned number a negative value lies far above the limit, so one comparison tests
    // both ends, and 0 stays allowed.
    if (std::uint32_t(controller.maxPixelsTotal) > std::uint32_t(ControllerRecord::MaxPixelsTotal))
        return false;
    if (controller.portRoutes.size() != std::size_t(controller.portCount))
        return false;
    // Port limits are optional as a whole: none at all is accepted, otherwise there must be one
    // for each route.
    if (controller.portLampLimits.empty())
        return true;
    if (controller.portLampLimits.size() != controller.portRoutes.size())
        return false;
    return std::all_of(controller.portLampLimits.begin(), controller.portLampLimits.end(),
                       [](std::uint32_t limit) { return limit <= std::uint32_t(ControllerRecord::MaxPortLampLimit); });
}

void validateControllers(const std::vector<ControllerRecord>& controllers, const DenseIdSet& projectLampIds,
                         LampIdRange lampIds, std::vector<std::string>& errors)
{
    if (controllers.size() > MaxControllers)
        errors.emplace_back("Controller count exceeds project capacity.");

    std::size_t routedTotal = 0;
    for (const ControllerRecord& controller : controllers) {
        for (const auto& route : controller.portRoutes)
            routedTotal += route.size();
    }

    FlatIdSet sourceNumbers(controllers.size());
    std::unordered_set<std::string_view> keys;
    keys.reserve(controllers.size());
    // Routes that pass hold project lamps, so the project's range serves them too.
    DenseIdSet routed(lampIds.first, lampIds.last, routedTotal);
    for (const ControllerRecord& controller : controllers) {
        const std::int32_t number = controller.sourceControllerNumber;
        // Number 0 may occur on several controllers; positive numbers must be unique and negative
        // ones are refused.
        if (number < 0 || (number > 0 && !sourceNumbers.insert(std::uint64_t(number))))
            errors.emplace_back("Source controller number is invalid or duplicated.");

        if (controller.key.empty() || !keys.insert(controller.key).second)
            errors.emplace_back("Controller key is missing or duplicated.");

        if (!portShapeValid(controller))
            errors.emplace_back("Controller port capacity or route count is invalid.");

        for (const std::int32_t byte : {controller.controllerCode, controller.chipCode, controller.timingClass}) {
            if (std::uint32_t(byte) > std::uint32_t(ControllerRecord::MaxProtocolByte))
                errors.emplace_back("Controller protocol snapshot byte is invalid.");
        }

        std::uint64_t controllerRouted = 0;
        // Runs over the routes present and not over portCount, since the two may disagree in a
        // controller that has just failed the shape check.
        for (std::size_t port = 0; port < controller.portRoutes.size(); ++port) {
            const PortRoute& route = controller.portRoutes[port];
            if (route.size() > controller.effectivePortLimit(port))
                errors.emplace_back("Controller route exceeds port capacity.");
            for (const std::uint64_t lampId : route) {
                if (lampId == 0 || !projectLampIds.contains(lampId))
                    errors.emplace_back("Controller route contains an unknown lamp identity.");
                // One set serves the ports of all controllers, so a lamp listed twice is reported
                // wherever the second entry stands, within the same port too.
                if (!routed.insert(lampId))
                    errors.emplace_back("Lamp assigned to more than one physical port.");
            }
            controllerRouted += route.size();
        }

        // Needed besides the port test: ports that keep within their own limits can still add up
        // to more than the controller takes.
        if (controllerRouted > controller.totalCapacity())
            errors.emplace_back("Controller routes exceed total lamp capacity.");
    }
}

bool captureSourceValid(const AnimationCaptureSource& source)
{
    // The captured span must have a positive length and end within the hour. The mapping signature
    // is tested for its length of 64, not for its content.
    return !source.compositionId.empty() && source.compositionId.size() <= 128 && source.revision != 0 &&
           source.mappingSignature.size() == 64 && source.firstUs >= 0 && source.endUs > source.firstUs &&
           source.endUs <= MaxCaptureTimeUs && source.fps >= 1 && source.fps <= 120;
}

// Counts resident colour memory once per buffer, however many frames, effects or sources share it.
class ResidentBytes {
public:
    ResidentBytes() = default;
    ResidentBytes(const ResidentBytes&) = delete; // the visitor refers to this object
    ResidentBytes& operator=(const ResidentBytes&) = delete;

    void addFrame(const FrameColorRef& colors)
    {
        if (colors.source) {
            // A source reports the same buffers every time it is asked: ask each one once.
            const FrameSource* source = colors.source.get();
            // The remembered pointer answers for a run of frames with the same source without a
            // set lookup. Addresses serve as identities here, so the sources must stay alive
            // during the count.
            if (source == m_lastSource || !m_visitedSources.insert(static_cast<const void*>(source)))
                return;
            m_lastSource = source;
            source->visitResidentBytes(m_visitor);
        } else if (colors.resident) {
            // Uses capacity and not size, since reserved but unused room takes memory too: 100
            // colours in a buffer with room for 128 count as 128.
            add(colors.resident.get(), std::uint64_t(colors.resident->capacity()) * sizeof(Color));
        }
    }

    std::uint64_t total() const { return m_total; }

private:
    void add(const void* owner, std::uint64_t bytes)
    {
        if (m_owners.insert(owner))
            m_total = saturatingAdd(m_total, bytes);
    }

    FlatIdSet m_owners;
    FlatIdSet m_visitedSources;
    const FrameSource* m_lastSource = nullptr;
    std::uint64_t m_total = 0;
    ByteVisitor m_visitor = [this](const void* owner, std::uint64_t bytes) { add(owner, bytes); };
};

void validateTimeline(const ProjectDocument& document, std::uint64_t linePointCount, std::vector<std::string>& errors)
{
    const std::vector<EffectRecord>& effects = document.effects;
    if (effects.size() > MaxEffects)
        errors.emplace_back("Project exceeds the supported effect-count safety limit.");

    // Needed before the main loop to size the set of frame ids. That set spans the effects: the
    // same frame id in two effects is a duplicate.
    std::size_t frameCount = 0;
    for (const EffectRecord& effect : effects)
        frameCount += effect.frames.size();

    FlatIdSet effectIds(effects.size());
    FlatIdSet frameIds(frameCount);
    ResidentBytes resident;
    std::uint64_t logicalFrames = 0;
    std::uint64_t colorSamples = 0;
    for (const EffectRecord& effect : effects) {
        if (effect.animationSource && !captureSourceValid(*effect.animationSource))
            errors.emplace_back("Invalid animation capture source metadata.");
        if (effect.id == 0 || !effectIds.insert(effect.id))
            errors.emplace_back("Timeline contains a zero or duplicate effect id.");
        if (effect.frames.size() > MaxFramesPerEffect)
            errors.emplace_back("An effect exceeds the supported frame-count safety limit.");

        for (const AnimationFrame& frame : effect.frames) {
            resident.addFrame(frame.colors);
            if (frame.id == 0 || !frameIds.insert(frame.id))
                errors.emplace_back("Timeline contains a zero or duplicate frame id.");
            if (frame.durationMs < 1 || frame.durationMs > 60000)
                errors.emplace_back("Timeline contains a frame with an invalid duration.");
            const std::uint64_t colorCount = frame.colors.colorCount();
            if (colorCount != linePointCount)
                errors.emplace_back("Timeline frame color count does not match graph point count.");
            // Held at one above the limit, which is enough to show the excess: a sum of
            // 20,000,000,000 is kept as 16,000,000,001 and still reported.
            colorSamples = std::min(saturatingAdd(colorSamples, colorCount), MaxColorSamples + 1);
        }
        // Frames count here one by one even when they share colours, unlike the resident bytes.
        // Ten effects with 100,000 frames reach exactly the permitted 1,000,000.
        logicalFrames += effect.frames.size();
    }

    if (logicalFrames > MaxLogicalFrames)
        errors.emplace_back("Timeline exceeds 1,000,000 logical frames.");
    if (resident.total() > MaxResidentColorBytes)
        errors.emplace_back("Resident frame colors exceed 250 MB; use disk frame storage.");
    if (colorSamples > MaxColorSamples)
        errors.emplace_back("Timeline exceeds the supported color-sample safety limit.");
}

} // namespace

namespace {

// The checks of the animation data, canvas and sampling profile.
void validateSettings(const ProjectDocument& document, std::vector<std::string>& errors)
{
    if (std::optional<std::string> animationError = document.animationAuthoring->validate())
        errors.push_back(std::move(*animationError));

    const CanvasSettings& canvas = document.canvas;
    if (!(finite(canvas.width) && finite(canvas.height) && canvas.width > 0 && canvas.height > 0))
        errors.emplace_back("Canvas width and height must be finite and positive.");
    if (!(finite(canvas.pointDiameter) && finite(canvas.spacing) && canvas.pointDiameter > 0 && canvas.spacing > 0))
        errors.emplace_back("Point diameter and spacing must be finite and positive.");
    if (!(finite(canvas.gridSpacing) && canvas.gridSpacing >= 0.000001))
        errors.emplace_back("Grid spacing must be finite and at least 0.000001.");
    // A switched-off profile is not examined, so bad values in it are reported once it is enabled.
    if (document.samplingProfile.enabled && !isValidSamplingProfile(document.samplingProfile))
        errors.emplace_back("Sampling profile is invalid.");
}

} // namespace

std::vector<std::string> ProjectDocument::validate() const
{
    std::vector<std::string> errors;
    validateSettings(*this, errors);

    std::uint64_t linePointCount = 0;
    for (const LightGraph& graph : *graphs)
        linePointCount += graph.points.size();
    // Grid and line points share one allowance: 1,500,000 grid points leave 500,000 for the lines.
    if (backgroundPoints->size() + linePointCount > MaxPoints)
        errors.emplace_back("Project exceeds the supported point-count safety limit.");

    const LayerIndex layerIndex(layerSettings->layers);
    validateLayers(*layerSettings, layerIndex, errors);

    FlatIdSet scratchIds;
    checkLightPoints(errors, *backgroundPoints, "Background grid", scratchIds);

    const LampIdRange lampIds = lampIdRangeOf(*graphs);
    DenseIdSet projectLampIds(lampIds.first, lampIds.last, linePointCount);
    validateGraphs(*this, layerIndex, errors, projectLampIds);
    validateControllers(*controllers, projectLampIds, lampIds, errors);
    validateTimeline(*this, linePointCount, errors);
    return errors;
}

// Relies on `base` having passed the whole check: lines still shared with it are not looked at
// again, so an old problem in one would go unreported. When one line out of a hundred has a lamp
// moved, that line is rechecked, together with the settings and the timeline.
std::vector<std::string> validateEdit(const ProjectDocument& edited, const ProjectDocument& base)
{
    // The lamp lists, controllers and layers are checked as a whole unless the edit left them
    // alone apart from where some lines' lamps lie.
    if (edited.backgroundPoints != base.backgroundPoints || edited.controllers != base.controllers ||
        edited.layerSettings != base.layerSettings || !edited.graphs || !base.graphs ||
        !sameLampsAsBase(*edited.graphs, *base.graphs))
        return edited.validate();

    std::vector<std::string> errors;
    validateSettings(edited, errors);
    const LayerIndex layerIndex(edited.layerSettings->layers);
    FlatIdSet pointIds;
    std::uint64_t linePointCount = 0;
    for (std::size_t i = 0; i < edited.graphs->size(); ++i) {
        const LightGraph& line = (*edited.graphs)[i];
        // Summed again for the timeline check. The point limit needs no new test, as the same grid
        // and equally long lines leave the total as in the base.
        linePointCount += line.points.size();
        // Null because sameLampsAsBase has already matched the identities, so the edit cannot have
        // added a duplicate.
        if (!edited.graphs->sharesLine(i, *base.graphs, i))
            checkLine(line, layerIndex, errors, pointIds, nullptr);
    }
    validateTimeline(edited, linePointCount, errors);
    // A problem is reported as the whole check reports it, first things first.
    return errors.empty() ? errors : edited.validate();
}

void validateLightPoints(std::vector<std::string>& errors, const std::vector<LightPoint>& points,
                         const std::string& label)
{
    FlatIdSet ids;
    checkLightPoints(errors, points, label, ids);
}

bool isValidSamplingProfile(const SamplingProfile& profile)
{
    constexpr double Bound = 1e12;
    for (const double value : {profile.left, profile.top, profile.width, profile.height, profile.gridOriginX,
                               profile.gridOriginY, profile.gridStep}) {
        if (!finiteWithin(value, Bound))
            return false;
    }
    if (!(profile.width > 0 && profile.height > 0 && profile.gridStep >= 1e-6))
        return false;

    const TemplateMapping* mapping = profile.templateMapping.get();
    if (!mapping)
        return true;
    if (mapping->version != 1 && mapping->version != 2)
        return false;
    if (mapping->pixelWidth < 1 || mapping->pixelWidth > TemplateMapping::MaxPixelSide || mapping->pixelHeight < 1 ||
        mapping->pixelHeight > TemplateMapping::MaxPixelSide)
        return false;
    if (mapping->positions.empty() || mapping->positions.size() > TemplateMapping::MaxPositions)
        return false;
    const bool wholePixels = mapping->version == 1;
    for (const TemplateMapping::Position& position : mapping->positions) {
        if (position.lampId == 0 || !finite(position.designX) || !finite(position.designY))
            return false;
        if (!finite(position.pixelX) || !finite(position.pixelY))
            return false;
        // Pixels count from 0, so the width itself lies outside: with a width of 100, 99.5 passes
        // this test and 100 does not.
        if (!(position.pixelX >= 0 && position.pixelX < mapping->pixelWidth && position.pixelY >= 0 &&
              position.pixelY < mapping->pixelHeight))
            return false;
        // Version 1 takes whole pixels: 12.5 differs from its floor of 12 and is refused, whereas
        // version 2 accepts it.
        if (wholePixels &&
            (position.pixelX != std::floor(position.pixelX) || position.pixelY != std::floor(position.pixelY)))
            return false;
    }
    return true;
}

// Throws std::invalid_argument at the first problem and returns quietly otherwise, so a caller
// that collects errors has to catch it, as checkLine does.
void validateBezierPath(const BezierPath& path, bool allowSingleNode)
{
    const std::size_t nodes = path.nodes.size();
    // allowSingleNode lifts the lower bound for open paths; a closed path needs two nodes either
    // way.
    if (nodes > 2048 || (nodes < 2 && (!allowSingleNode || path.closed)))
        throw std::invalid_argument("连续贝塞尔须包含2到2048个节点。");

    const bool radiusValid = finite(path.lampRadius) && path.lampRadius > 0 && path.lampRadius <= 5e8;
    const bool gapValid = finite(path.edgeGap) && path.edgeGap >= 0;
    // fma forms the lamp diameter plus the gap with one rounding, and this sum has its own limit:
    // radius 5e8 with gap 0 gives exactly 1e9 and passes, while a gap of 1 goes over.
    if (!radiusValid || !gapValid || std::fma(2.0, path.lampRadius, path.edgeGap) > 1e9 ||
        path.fixedLampCount > 2000000)
        throw std::invalid_argument("贝塞尔灯半径、间距或保持灯数超出范围。");

    constexpr double Bound = 1e9;
    for (const BezierNode& node : path.nodes) {
        for (const double value : {node.x, node.y, node.inX, node.inY, node.outX, node.outY}) {
            if (!finiteWithin(value, Bound))
                throw std::invalid_argument("贝塞尔控制点坐标超出允许范围。");
        }
        if (node.kind > 1)
            throw std::invalid_argument("无效的贝塞尔节点类型。");
    }
}

} // namespace orvane
