// Rules every layout edit shares: limits, refusal texts, lamp and line identities, and frame re-mapping.
#pragma once

#include "model/Color.h"
#include "model/LightGraph.h"
#include "model/LightGraphList.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvane {

class ProjectDocument;

// Numeric limits of layout edits.
struct LayoutLimits {
    // Lamps of a project, background points included.
    static constexpr std::uint64_t MaxProjectLamps = 2000000;
    // Colour samples of all frames together: frames times line lamps.
    static constexpr std::uint64_t MaxColorSamples = 16000000000ULL;
    // Lamps one shape may hold and one array may add.
    static constexpr std::uint64_t MaxLampsPerOperation = 300000;
    // Largest absolute value of a coordinate or geometric parameter.
    static constexpr double MaxCoordinate = 1e9;
    // Line ids are handed out as signed 32-bit numbers.
    static constexpr std::int32_t MaxLineId = 2147483647;
    // Colour of the edges that chain a line's points in order.
    static constexpr Color ChainEdgeColor{96, 116, 140, 255, 0};
};

// Refusal texts shared by the layout edits. They are Chinese source texts that the work area shows
// through the interface text lookup.
struct LayoutTexts {
    // Numbers.
    static constexpr const char* ArrayCoordinates = "阵列坐标或参数须为有限数，绝对值不超过1e9。";
    static constexpr const char* Coordinates = "坐标或参数必须是有限数值，绝对值不超过 1e9。";

    // Selections.
    static constexpr const char* SelectLamps = "请先选择灯点。";
    static constexpr const char* SelectionUnknownOrRepeated = "选中灯身份不存在或重复。";

    // Identities.
    static constexpr const char* LampIdsExhausted = "灯身份编号已耗尽。";
    static constexpr const char* LineIdsExhausted = "造型编号已耗尽。";

    // Project lamp capacity, by operation.
    static constexpr const char* ArrayLampCapacity = "阵列将超过工程灯数容量。";
    static constexpr const char* ShapeLampCapacity = "工程灯数超过容量。";
    static constexpr const char* CopyLampCapacity = "复制将超过工程容量。";
    static constexpr const char* PasteLampCapacity = "粘贴将超过工程灯数上限。";
    static constexpr const char* CurveLampCapacity = "曲线编辑将超过工程灯数上限。";

    // Animation colour capacity, by operation (shapes, copies, deletions and curve edits share the first).
    static constexpr const char* ColorCapacity = "新造型将超过动画颜色容量，请减少灯数或帧数。";
    static constexpr const char* ArrayColorCapacity = "阵列将超过动画颜色容量，请减少灯数或帧数。";
    static constexpr const char* PasteColorCapacity = "粘贴将超过动画颜色容量。";

    // Design layers that must be editable, by operation (moving and deleting lamps refuse through the
    // document's check of the selected lamps' layers).
    static constexpr const char* ArraySourceLayerLocked = "选中节点包含隐藏或锁定图层。";
    static constexpr const char* ActiveLayerLocked = "当前布灯图层已隐藏或锁定。";
    static constexpr const char* PasteLayerLocked = "粘贴目标图层隐藏或锁定。";
    static constexpr const char* CurveLayerLocked = "曲线所在图层已隐藏或锁定。";
};

// True when `value` is finite with an absolute value of at most 1e9 (inline: paths check every node).
inline bool isLayoutNumber(double value)
{
    return std::isfinite(value) && std::abs(value) <= LayoutLimits::MaxCoordinate;
}

// Throws std::invalid_argument with the array text unless both values are layout numbers.
void checkArrayCoordinates(double x, double y);
// Throws std::invalid_argument with the general text unless both values are layout numbers.
void checkLayoutCoordinates(double x, double y);

// The selection as a set: throws std::invalid_argument for an empty selection, and for an id that no
// line lamp has (background points do not count) or that is listed twice.
std::unordered_set<std::uint64_t> validateSelectedLampIds(const ProjectDocument& document,
                                                          const std::vector<std::uint64_t>& selectedLampIds);

// Lamp ids of the lines [first, last), in line order and point order.
std::vector<std::uint64_t> collectLampIds(LightGraphList::const_iterator first, LightGraphList::const_iterator last);
// Lamp ids of all lines of the document in project lamp order.
std::vector<std::uint64_t> collectLampIds(const ProjectDocument& document);

// Points of all lines together.
std::uint64_t lineLampCount(const ProjectDocument& document);
// Frames of all effects together.
std::uint64_t totalFrameCount(const ProjectDocument& document);
// True when `frames` frames of `lineLamps` colours each would pass the colour-sample limit.
bool exceedsColorCapacity(std::uint64_t lineLamps, std::uint64_t frames);

// Largest point id and lamp id of the line points and largest background point id: new lamps are
// numbered from one above it.
std::uint64_t identityBase(const ProjectDocument& document);
// Id of a new line: one more than the largest line id, 0 in a document without lines. Throws
// std::overflow_error when the largest id is already the last signed 32-bit number.
std::int32_t nextLineId(const ProjectDocument& document);

// Edges from each point to the next in point order, in the chain colour.
std::vector<LightEdge> chainEdges(const std::vector<LightPoint>& points);

// Makes every frame follow a changed lamp layout: a lamp keeps the colours it had under
// `oldLampIds` (the lamp ids before the change, in project lamp order), a new lamp reads opaque
// black and colours of removed lamps are dropped. Frames are re-mapped by reference, never copied.
// Throws std::invalid_argument when the frames would pass the colour capacity.
void remapEffectFramesToLayout(ProjectDocument& document, const std::vector<std::uint64_t>& oldLampIds);

} // namespace orvane
