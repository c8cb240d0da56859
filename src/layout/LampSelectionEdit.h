// Moving, turning, mirroring, copying and deleting the selected lamps.
#pragma once

#include "model/BezierPath.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

class ProjectDocument;

// The transform of a selection: mirrored across the vertical line through the centre, turned about
// the centre, then moved by the offset.
struct LampTransform {
    QPointF center;
    bool mirror = false;
    double cos = 1; // of the turning angle
    double sin = 0;
    QPointF offset;

    // The transformed point; throws std::invalid_argument when it leaves the coordinate range.
    QPointF apply(double x, double y) const;
};

// Moves the selected lamps by the transform about their mean centre (angle in degrees), or with `copy`
// appends one new line "副本" holding transformed copies of them. Returns the refusal text.
std::optional<std::string> transformSelectedLamps(ProjectDocument& document,
                                                  const std::vector<std::uint64_t>& selectedLampIds, bool mirror,
                                                  bool copy, double dx, double dy, double angle);

// Removes the selected lamps from their lines and from every port route, removes lines left empty and
// re-maps the frames. Ids that name no lamp are ignored. Returns the refusal text.
std::optional<std::string> deleteSelectedLamps(ProjectDocument& document,
                                               const std::vector<std::uint64_t>& selectedLampIds);

// Applies the transform to every node and both of its handles, in order. Throws std::invalid_argument
// when a result leaves the coordinate range; the nodes before stay transformed.
void transformBezierNodes(const LampTransform& transform, std::span<BezierNode> nodes);

} // namespace orvane
