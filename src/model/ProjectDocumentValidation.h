// Checks shared by document validation and the readers that build documents.
#pragma once

#include "model/BezierPath.h"
#include "model/LightPoint.h"
#include "model/SamplingProfile.h"

#include <string>
#include <vector>

namespace orvane {

class ProjectDocument;

// True when the profile's rectangle, grid and template mapping are usable (enabled is not examined).
bool isValidSamplingProfile(const SamplingProfile& profile);

// Throws std::invalid_argument with the first fault of the path.
void validateBezierPath(const BezierPath& path, bool allowSingleNode);

// The problems of `edited`, a changed copy of the valid document `base`, exactly as
// `edited.validate()` reports them. When the edit kept every line's lamp identities and left the
// other lamp lists, controllers and layers alone, only the lines it wrote are checked again.
std::vector<std::string> validateEdit(const ProjectDocument& edited, const ProjectDocument& base);

// Appends `label` followed by a fixed suffix to `errors` for every faulty point.
void validateLightPoints(std::vector<std::string>& errors, const std::vector<LightPoint>& points,
                         const std::string& label);

} // namespace orvane
