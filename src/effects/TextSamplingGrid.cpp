// Sampling grid of text patterns.
#include "effects/TextSamplingGrid.h"

#include "effects/OutputLamps.h"
#include "model/ProjectDocumentValidation.h"

#include <cmath>

namespace orvane {

namespace {

// Works out the area and cell size in which a text pattern is rasterised over the lamps. It starts
// from the project's sampling profile, or a default one when that is disabled, optionally refits
// the area to the lamp positions, and derives columns and rows from area and step. The result is a
// reduced document plus grid size, or an error text for input it refuses.
constexpr double MaxCellsPerSide = 4096;

TextSamplingGrid failed(const char* message)
{
    TextSamplingGrid grid;
    grid.error = QString::fromUtf8(message);
    return grid;
}

} // namespace

TextSamplingGrid buildTextSamplingGrid(const ProjectDocument& source, bool keepProfileArea)
{
    try {
        TextSamplingGrid grid;
        grid.document.graphs = source.graphs;
        grid.document.canvas = source.canvas;

        SamplingProfile profile = source.samplingProfile;
        if (!profile.enabled) {
            profile = SamplingProfile{};
            profile.enabled = true;
        }
        if (!isValidSamplingProfile(profile) || outputLampCount(source) == 0)
            return failed("请先布灯，并设置有效的采样映射。");
        profile.gridCenter = false;

        if (!keepProfileArea) {
            // The infinities are neutral start values. `closest` stays infinite when no two
            // successive lamps are apart, and the profile's own step then applies.
            double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            double closest = INFINITY;
            const LightPoint* previous = nullptr;
            const bool finite = forEachOutputLamp(source, [&](const LightPoint& lamp) {
                if (!std::isfinite(lamp.x) || !std::isfinite(lamp.y))
                    return false;
                minX = std::min(minX, lamp.x);
                minY = std::min(minY, lamp.y);
                maxX = std::max(maxX, lamp.x);
                maxY = std::max(maxY, lamp.y);
                if (previous) {
                    const double distance = std::hypot(lamp.x - previous->x, lamp.y - previous->y);
                    // Lamps at the same position are skipped, since a distance of 0 would make the
                    // step 0.
                    if (distance > 0)
                        closest = std::min(closest, distance);
                }
                previous = &lamp;
                return true;
            });
            if (!finite)
                return failed("文字采样的灯节点坐标无效。");
            const double step = std::min(closest, profile.gridStep);
            profile.gridStep = step;
            // Half a step of margin puts the outermost lamps in the middle of their cells. Lamps
            // from x 0 to 90 with step 10 give left -5 and width 100, which is 10 columns, the
            // first covering -5 to 5.
            profile.left = minX - step / 2;
            profile.top = minY - step / 2;
            profile.width = maxX - minX + step;
            profile.height = maxY - minY + step;
        }
        // Checked again because the area may have been refitted. The negated comparisons also
        // refuse NaN, and they limit the quotients before these are converted to int.
        if (!isValidSamplingProfile(profile) || !(profile.width / profile.gridStep <= MaxCellsPerSide) ||
            !(profile.height / profile.gridStep <= MaxCellsPerSide))
            return failed("文字采样网格超过4096，请调大格间距。");
        grid.gridSize = QSize(std::max(1, int(std::ceil(profile.width / profile.gridStep))),
                              std::max(1, int(std::ceil(profile.height / profile.gridStep))));
        grid.document.samplingProfile = profile;
        return grid;
    } catch (const std::exception& error) {
        TextSamplingGrid grid;
        grid.error = QString::fromUtf8(error.what());
        return grid;
    }
}

} // namespace orvane
