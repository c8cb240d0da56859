// The whole project as one value; large members are shared blocks copied on write.
#pragma once

#include "model/AnimationAuthoring.h"
#include "model/CanvasSettings.h"
#include "model/ControllerRecord.h"
#include "model/EffectRecord.h"
#include "model/FrameReadCache.h"
#include "model/LayerSettings.h"
#include "model/LightGraph.h"
#include "model/LightGraphList.h"
#include "model/LightPoint.h"
#include "model/SamplingProfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct DocumentMeasures;

struct DesignBounds {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    friend bool operator==(const DesignBounds&, const DesignBounds&) = default;
};

class ProjectDocument {
public:
    // Safety limits of the document operations.
    static constexpr std::size_t MaxEffects = 128;
    static constexpr std::size_t MaxFramesPerEffect = 100000;
    static constexpr std::uint64_t MaxGridPoints = 2000000;
    static constexpr std::uint32_t MinFrameDurationMs = 1;
    static constexpr std::uint32_t MaxFrameDurationMs = 60000;
    static constexpr std::uint64_t MaxColorSamples = 16000000000ULL;

    ProjectDocument();
    ProjectDocument(const ProjectDocument&) = default;
    ProjectDocument(ProjectDocument&&) noexcept = default;
    ProjectDocument& operator=(const ProjectDocument&) = default;
    ProjectDocument& operator=(ProjectDocument&&) noexcept = default;
    ~ProjectDocument();

    // Shared by every copy of the document and never duplicated.
    std::shared_ptr<FrameReadCache> frameReadCache;
    std::shared_ptr<DocumentMeasures> measures; // what was measured of its lines; see DocumentMeasures.h
    std::shared_ptr<const AnimationAuthoring> animationAuthoring;
    CanvasSettings canvas;
    SamplingProfile samplingProfile;
    std::shared_ptr<const std::vector<LightPoint>> backgroundPoints;
    std::shared_ptr<const LightGraphList> graphs; // each line shared on its own as well
    // Inline: every copy copies the list, while each frame's colours stay shared.
    std::vector<EffectRecord> effects;
    std::shared_ptr<const std::vector<ControllerRecord>> controllers;
    std::shared_ptr<const LayerSettings> layerSettings;

    // Write access to the shared members: each returns a block this document alone owns,
    // duplicating it first when another holder still refers to it.
    AnimationAuthoring& mutableAnimationAuthoring();
    std::vector<LightPoint>& mutableBackgroundPoints();
    // The list is this document's own; its lines are duplicated one by one as they are written.
    LightGraphList& mutableGraphs();
    // One line made this document's own; the other lines stay shared. Throws std::out_of_range.
    LightGraph& mutableGraph(std::size_t index);
    std::vector<ControllerRecord>& mutableControllers();
    LayerSettings& mutableLayerSettings();

    // True when a visible, unlocked lamp layer with this id exists.
    bool isLampLayerEditable(const std::string& layerId) const;
    // Background points plus the points of all lamp lines.
    std::uint64_t pointCount() const;
    // Bounds of every point as a disc of radius max(radius, 0); empty without points.
    std::optional<DesignBounds> pointBounds() const;

    // Every problem of the document as English texts, in check order; empty when valid.
    std::vector<std::string> validate() const;

    // Document operations. Each runs all of its checks before its first change and returns
    // the refusal text, or nothing on success.
    void assignPersistentLampIds(); // throws std::overflow_error when the id range is exhausted
    std::optional<std::string> replaceWithGrid(std::int32_t rows, std::int32_t columns, double spacing, double radius);
    std::optional<std::string> addEffect(std::string name);
    std::optional<std::string> removeEffect(std::uint64_t effectIndex);
    std::optional<std::string> addGeneratedEffect(std::string name, std::vector<AnimationFrame> frames);
    std::optional<std::string> captureFrame(std::uint64_t effectIndex, std::int32_t durationMs);
    std::optional<std::string> insertFrames(std::uint64_t effectIndex, std::uint64_t position,
                                            const std::vector<AnimationFrame>& frames);
    std::optional<std::string> duplicateFrameRange(std::uint64_t effectIndex, std::uint64_t firstFrame,
                                                   std::uint64_t lastFrame, std::uint64_t copies);
    // Back to a new project; the frame read cache is kept, the measures of the lines are not.
    void clear();
};

// Bounds of the line points only, each as a disc of its stored radius; empty without line points.
std::optional<DesignBounds> lampBounds(const ProjectDocument& document);

} // namespace orvane
