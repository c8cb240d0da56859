// What a protocol-file output writes for each controller: folder, encoding, padded port length
// and the lamps of every port as positions in project lamp order.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace orvane {

class ProjectDocument;

struct ControllerOutputPlan {
    // Lamp slots per port are padded to a multiple of this.
    static constexpr std::int32_t SlotBlock = 512;
    // Three bytes a slot must fit the 16-bit record length of the file header.
    static constexpr std::int32_t MaxSlotsPerFrame = 21845;
    // Frames of one file fit the 24-bit frame count of the header.
    static constexpr std::uint64_t MaxFramesPerFile = 16777215;

    std::uint64_t controllerPosition = 0;                    // index in the project's controllers
    QString folderName;                                      // model name, "-", 1-based position
    std::int32_t outputKind = 0;                             // encoding 0..4; 0 for a controller without lamps
    std::int32_t slotsPerPort = 0;                           // 0: no lamps, the controller is skipped
    std::vector<std::vector<std::uint64_t>> portLampIndexes; // per port, route order

    bool hasLamps() const { return slotsPerPort > 0; }
};

// One entry per controller, in project order. Throws std::runtime_error with the text of the first
// refusal (no controllers or effects, unwired or stale lamps, a controller the catalog or the
// protocol cannot serve, ...); never returns an empty list.
std::vector<ControllerOutputPlan> planControllerOutput(const ProjectDocument& document);

// Frame records an output of these plans writes: frames of all effects times the controllers with
// lamps, capped at the largest int so a progress display never wraps.
std::int32_t controllerOutputFrameTotal(const ProjectDocument& document,
                                        const std::vector<ControllerOutputPlan>& plans);

} // namespace orvane
