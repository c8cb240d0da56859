// What the design canvas shows of a document: lamps, segments, labels, hit grid and selection.
#pragma once

#include "app/canvas/CanvasHitGrid.h"
#include "app/canvas/CanvasLineVertex.h"
#include "app/canvas/CanvasVertex.h"
#include "app/canvas/CanvasWiringIndex.h"
#include "app/canvas/LampIdIndex.h"
#include "app/canvas/LargePageAllocator.h"
#include "model/Color.h"
#include "model/LightPoint.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

class CanvasUploadedVertices;
class ProjectDocument;
class LightGraphList;
struct ControllerRecord;
struct DesignLayer;
struct LayerSettings;

// Display modes of the canvas, passed around as plain ints (values outside are clamped).
namespace CanvasDisplayMode {
inline constexpr int Design = 0;    // layout work: labels, grid, lines, images; hidden layers hidden
inline constexpr int Composite = 1; // effect frames: lamps of hidden layers shown, no labels, grid or lines
inline constexpr int LampsOnly = 2; // like Composite, never reference images
int clamped(int mode);
} // namespace CanvasDisplayMode

// One lamp of the scene. Kept small: a rebuild writes one per lamp of the document, and the
// label is derived on demand from the port map instead of being stored.
struct CanvasLamp {
    PointId id = 0; // lampId when set, else the point id
    double x = 0;
    double y = 0;
    double radius = 0;
    std::uint32_t frameColorIndex = 0; // position in project lamp order (scene indices are 32-bit too)
    Color color;
    bool hasFrameColor = false; // lamps of lines; background lamps have none
    bool selectable = false;    // on a visible, unlocked lamp layer
    bool wired = false;         // on a controller port route
};
static_assert(sizeof(CanvasLamp) == 48, "CanvasLamp stays at 48 bytes; a rebuild writes one per lamp");

// Which parts of a vertex array changed since it was last taken: everything, or vertex ranges
// [first, first + count).
struct CanvasVertexChanges {
    bool all = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    // Lamps only: some vertex may cover other pixels than before (another place, size or opacity:
    // none, part or whole), or there are more or fewer. New colours alone leave it false.
    bool shapeChanged = false;
    bool any() const { return all || !ranges.empty(); }
};

class CanvasScene {
public:
    static constexpr double HitCellSize = CanvasHitGrid::CellSize;

    // Rebuilds everything from `document` (null: empty scene) shown in `mode`.
    // Drops the selection and any drag; frame colours stay while their count still fits.
    void rebuild(const ProjectDocument* document, int mode);
    // A rebuild splits the lines into runs of at least this many lamps and, when there are
    // several, works on them side by side. The result never depends on the split; tests lower it
    // to split small scenes.
    static constexpr std::size_t DefaultMinLampsPerTask = 65536;
    void setMinLampsPerTask(std::size_t lamps) { m_minLampsPerTask = lamps > 0 ? lamps : 1; }

    // Brings the scene to `document` shown in `mode`, ending up exactly where rebuild() would. Lines
    // are told apart by identity: a line whose shared block is the one last shown is unchanged. When
    // only some lines changed, each keeping its lamp count, lamp identities and layer, only those
    // lines are written again (and the segments that end at their moved lamps); anything else
    // (another mode, background, wiring or layer set, lines added or removed) rebuilds everything.
    // Drops the selection and any drag like a rebuild.
    void update(const ProjectDocument* document, int mode);
    // Whether the scene shows exactly these blocks of `document` (the ones a rebuild reads) in
    // `mode`: a scene built elsewhere for the document can then be taken instead of building again.
    bool shows(const ProjectDocument& document, int mode) const;
    // What the last rebuild or update did.
    struct UpdateReport {
        bool rebuilt = true;          // everything was built afresh
        std::size_t linesWritten = 0; // document lines whose lamps were written
    };
    const UpdateReport& lastUpdate() const { return m_lastUpdate; }

    int mode() const { return m_mode; }
    const LargePageVector<CanvasLamp>& lamps() const { return m_lamps; }
    const LargePageVector<CanvasLineVertex>& lineVertices() const { return m_lineVertices; }
    // Lamp indices of each drawn segment, in the order of the line vertex pairs.
    const LargePageVector<std::pair<std::uint32_t, std::uint32_t>>& segmentEnds() const { return m_segmentEnds; }
    // In Design, the label of a line lamp: "C<controller>-P<port>" for the first lamp of a port
    // route, its route position for later ones, its position in its line when unwired; else empty.
    QString label(std::size_t index) const;
    // Largest lamp radius of the scene (0 without lamps).
    double maxRadius() const { return m_maxRadius; }
    // Number of lamps of all lines of the document, hidden layers included.
    std::uint64_t documentLineLampCount() const { return m_documentLineLamps; }

    // Frame colours: one per line lamp of the document, or none. A list of the wrong length
    // clears them (a stale frame never colours the wrong lamps); returns whether it was taken.
    bool setFrameColors(const std::vector<Color>& colors);
    // Returns false when no colours were held.
    bool clearFrameColors();
    bool hasFrameColors() const { return !m_frameColors.empty(); }
    const std::vector<Color>& frameColors() const { return m_frameColors; }

    // Selected lamps show white; otherwise the frame colour or design colour, white channel added.
    Color displayColor(std::size_t index) const;

    // Selection of scene lamp indices.
    bool isSelected(std::size_t index) const { return m_selected[index] != 0; }
    // One byte per lamp, 1 where it is selected: what the canvas's lamp program reads beside the
    // vertices, which hold the colour a lamp shows when not selected.
    const std::vector<std::uint8_t>& selectionFlags() const { return m_selected; }
    std::size_t selectedCount() const { return m_selectedList.size(); }
    // Returns false when nothing was selected.
    bool clearSelection();
    void toggle(std::size_t index);
    void select(std::size_t index);
    std::vector<std::uint32_t> selectedIndices() const; // scene order
    // The same in no particular order, without a copy.
    const std::vector<std::uint32_t>& selectedUnordered() const { return m_selectedList; }
    // Identities of the selected lamps that belong to lines, in scene order.
    std::vector<PointId> selectedIds() const;
    // Selects exactly the line lamps whose identity is listed; returns the first selected index.
    std::optional<std::size_t> setSelectionByIds(const std::vector<PointId>& ids);
    // Adds the line lamps (in Design only selectable ones) whose centre lies in the world rectangle,
    // edges included; an empty rectangle adds nothing. Returns how many it added.
    std::size_t selectInRect(double left, double top, double right, double bottom);

    // The line lamp nearest to (x, y) within max(6 / zoom, 0.25) world units; among equally near
    // lamps the last one visited wins. In Design only selectable lamps count.
    std::optional<std::size_t> hitTest(double x, double y, double zoom) const;
    static double hitTolerance(double zoom);

    // Calls visit(index) for lamps whose disc may intersect the world rectangle (and never for
    // lamps whose disc certainly does not). Each lamp is visited at most once.
    template<typename Visit>
    void forEachLampNear(double left, double top, double right, double bottom, Visit visit) const;

    // Dragging the selection: the lamps move, the line vertices at their ends follow.
    void beginDrag();
    void moveDragged(double dx, double dy);
    // Puts the lamps back and forgets the drag.
    void endDrag();
    bool isDragging() const { return m_dragging; }

    // CPU copies of the vertex arrays, refreshed on take. A lamp's vertex holds its colour when not
    // selected: a selection changes only the selection flags.
    const LargePageVector<CanvasVertex>& lampVertices() const { return m_lampVertices; }
    CanvasVertexChanges takeLampVertexChanges();
    CanvasVertexChanges takeLineVertexChanges();
    // Which selection flags changed since they were last taken. shapeChanged: a lamp that shows
    // less than opaque when not selected was selected or let go (a selected lamp shows opaque white).
    CanvasVertexChanges takeSelectionChanges();
    // Flags the vertex arrays and the selection flags for a full upload (for example after the GPU
    // buffers were recreated).
    void markAllVerticesDirty();
    // OpenGL buffers that already hold the vertices as the last takes left them, made where the
    // scene was built; the canvas that shows the scene takes them instead of uploading.
    void setUploadedVertices(std::shared_ptr<CanvasUploadedVertices> uploaded) { m_uploaded = std::move(uploaded); }
    std::shared_ptr<CanvasUploadedVertices> takeUploadedVertices() { return std::move(m_uploaded); }
    bool hasUploadedVertices() const { return m_uploaded != nullptr; }

private:
    // Items whose vertices must be rewritten; past a quarter of all items it becomes "all".
    struct DirtySet {
        bool all = true;
        std::vector<std::uint32_t> items;
        void mark(std::uint32_t item, std::size_t total);
        void markAll();
    };

    // Flags of a document line in a scene: shown, and whose lamps clicks may pick.
    static constexpr std::uint8_t LineShown = 1;
    static constexpr std::uint8_t LineSelectable = 2;
    static std::uint8_t lineFlagsFor(const DesignLayer* layer, bool design);
    // update()'s work: false (with nothing changed) when the document needs a full rebuild.
    bool updateChangedLines(const ProjectDocument& document);
    // The hit grid over the cells in the scratch arrays; `bounds` covers exactly the indexed ones.
    void buildHitGrid(const CanvasHitGrid::CellBounds& bounds, std::size_t threads);
    // A lamp moved by an update no longer matches its hit grid entry: queries skip the entry and
    // read the lamp itself, until enough have moved that the grid is built again.
    void displace(std::uint32_t index);
    bool isDisplaced(std::uint32_t index) const { return !m_displacedList.empty() && m_displaced[index] != 0; }
    void clearDisplaced();
    // Whether lamp a comes later than lamp b in the order a hit grid visits them (rows, columns,
    // then index): among equally near lamps a hit test picks the later one.
    bool visitedAfter(std::uint32_t a, std::uint32_t b) const;
    // The document line whose lamps include scene lamp `index`, if any.
    std::optional<std::size_t> lineOf(std::uint32_t index) const;
    // Lamp refreshed in place: its vertex is rewritten now or at the next take.
    void refreshLampVertex(std::uint32_t index);
    void writeSegment(std::size_t segment);
    void markLamp(std::uint32_t index);
    void markSelectionChanged(std::uint32_t index);
    // Whether the lamp shows less than opaque when not selected.
    bool translucent(const CanvasLamp& lamp) const;
    // The lamps that do, worked out again after their vertices may have changed.
    const std::vector<std::uint32_t>& translucentLamps();
    // Whether a change of `count` lamps marks every vertex dirty (as DirtySet::mark would end up).
    bool manyLamps(std::size_t count) const;
    // A pass over every lamp is split into at most this many parts, worked on side by side.
    static constexpr std::size_t PassParts = 8;
    void invalidateLampVertices();
    CanvasVertex lampVertex(std::size_t index) const;
    bool isPickable(const CanvasLamp& lamp) const
    {
        return lamp.hasFrameColor && (m_mode != CanvasDisplayMode::Design || lamp.selectable);
    }

    // Where a lamp identity first appears on a controller port route.
    struct WireInfo {
        std::int32_t controller;
        std::int32_t port;
        std::int32_t position;
    };
    // Working storage of a rebuild, kept so that rebuilding a large scene reuses its memory.
    struct RebuildScratch {
        LargePageVector<std::int32_t> cellColumns;
        LargePageVector<std::int32_t> cellRows;
        std::vector<PointId> lineLampIds;     // identities of the line lamps, in scene order
        std::vector<std::uint8_t> lineFlags;  // per line of the document: shown, selectable
        std::vector<LampIdIndex> lineIndexes; // per worker thread: point id -> scene index within a line
    };
    RebuildScratch m_scratch;
    // Port map of the last rebuild (identity -> first route naming it); labels are read from it.
    std::vector<WireInfo> m_wires;
    LampIdIndex m_wireById;
    // Design only: scene index of the first lamp of each shown line, ascending.
    std::vector<std::uint32_t> m_lineStarts;
    // Where each document line sits in the scene: its first lamp (where it would be when hidden)
    // and its run of edge segments. Wiring segments follow all edge segments.
    struct LineSpan {
        std::uint32_t firstLamp = 0;
        std::uint32_t firstSegment = 0;
        std::uint32_t segments = 0;
    };
    std::vector<LineSpan> m_lineSpans;
    // The wiring segments (those after the edge segments) at each lamp.
    CanvasWiringIndex m_wiringAtLamp;
    // The blocks of the document shown, held so that an update can tell the changed ones by identity
    // (a block held here cannot be freed and its address reused by another).
    struct ShownBlocks {
        std::shared_ptr<const std::vector<LightPoint>> background;
        std::shared_ptr<const LightGraphList> graphs;
        std::shared_ptr<const std::vector<ControllerRecord>> controllers;
        std::shared_ptr<const LayerSettings> layers;
    };
    ShownBlocks m_shown;
    UpdateReport m_lastUpdate;
    std::vector<std::uint8_t> m_displaced; // per lamp once any is displaced
    std::vector<std::uint32_t> m_displacedList;

    std::size_t m_minLampsPerTask = DefaultMinLampsPerTask;
    int m_mode = CanvasDisplayMode::Design;
    LargePageVector<CanvasLamp> m_lamps;
    LargePageVector<CanvasLineVertex> m_lineVertices;
    LargePageVector<std::pair<std::uint32_t, std::uint32_t>> m_segmentEnds;
    CanvasHitGrid m_hitGrid;
    LampIdIndex m_indexById;     // identity of a line lamp -> first scene index
    bool m_duplicateIds = false; // some identity names more than one scene lamp
    double m_maxRadius = 0;
    std::uint64_t m_documentLineLamps = 0;
    bool m_hasDocument = false;

    std::vector<Color> m_frameColors;

    std::vector<std::uint8_t> m_selected;
    std::vector<std::uint32_t> m_selectedList; // unordered
    DirtySet m_dirtySelection;
    std::vector<std::uint8_t> m_takenSelection;              // the flags as last taken
    std::optional<std::vector<std::uint32_t>> m_translucent; // none until worked out

    struct DragStart {
        std::uint32_t index;
        double x;
        double y;
    };
    bool m_dragging = false;
    std::vector<DragStart> m_dragStarts;
    std::vector<std::uint32_t> m_dragSegments; // segments with a dragged end
    double m_dragDx = 0;
    double m_dragDy = 0;

    LargePageVector<CanvasVertex> m_lampVertices;
    bool m_lampVerticesCurrent = false; // filled by the rebuild and unchanged since
    DirtySet m_dirtyLamps;
    DirtySet m_dirtySegments;
    std::shared_ptr<CanvasUploadedVertices> m_uploaded;
};

template<typename Visit>
void CanvasScene::forEachLampNear(double left, double top, double right, double bottom, Visit visit) const
{
    const double reach = m_maxRadius;
    const double l = left - reach, t = top - reach, r = right + reach, b = bottom + reach;
    if (m_hitGrid.cellCount(l, t, r, b) < double(m_lamps.size())) {
        // Dragged lamps left their cells: visit them on their own and skip them in the grid.
        m_hitGrid.visit(l, t, r, b, [&](std::uint32_t index) {
            if ((!m_dragging || !m_selected[index]) && !isDisplaced(index))
                visit(std::size_t(index));
        });
        if (m_dragging) {
            for (const DragStart& start : m_dragStarts)
                visit(std::size_t(start.index));
        }
        for (const std::uint32_t index : m_displacedList) {
            const CanvasLamp& lamp = m_lamps[index];
            if ((!m_dragging || !m_selected[index]) && lamp.x >= l && lamp.x <= r && lamp.y >= t && lamp.y <= b)
                visit(std::size_t(index));
        }
        return;
    }
    for (std::size_t i = 0; i < m_lamps.size(); ++i)
        visit(i);
}

} // namespace orvane
