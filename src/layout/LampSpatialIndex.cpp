// Quadtree of the lamp-drawing wiring and its work allowance.
#include "layout/LampSpatialIndex.h"

#include "layout/DxfLampDrawing.h"
#include "layout/TraversalBudget.h"

#include <algorithm>
#include <string>

namespace orvane {

namespace {

// Finds stored boxes near a query box through a quadtree, and limits the work such searches may
// do. Inserting walks from the root to the smallest node that holds the whole box, splitting full
// leaves on the way. Querying descends through every node that touches the box and charges each
// step to the caller's TraversalBudget, which throws ImportError once its units run out.
constexpr std::size_t SplitThreshold = 8;
constexpr std::int32_t MaxDepth = 32;
constexpr std::uint64_t UnitsPerObject = 8000;
constexpr std::uint64_t MinimumUnits = 100000000;

bool contains(const LampIndexBox& outer, const LampIndexBox& inner)
{
    return inner.minX >= outer.minX && inner.minY >= outer.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

// Touching boundaries count as overlap.
bool overlaps(const LampIndexBox& a, const LampIndexBox& b)
{
    return !(a.minX > b.maxX || a.maxX < b.minX || a.minY > b.maxY || a.maxY < b.minY);
}

} // namespace

// The allowance grows with the drawing but has a floor: 1,000 objects would give 8,000,000 units
// and get 100,000,000 instead, while 20,000 objects get 160,000,000.
TraversalBudget::TraversalBudget(std::uint64_t objectCount)
    : m_total(std::max(UnitsPerObject * objectCount, MinimumUnits))
    , m_remaining(m_total)
    , m_objectCount(objectCount)
{}

void TraversalBudget::spend(std::uint64_t units)
{
    // Testing before subtracting keeps the unsigned remainder from wrapping. Spending exactly what
    // is left is allowed.
    if (units > m_remaining)
        exhausted();
    m_remaining -= units;
}

void TraversalBudget::exhausted() const
{
    throw ImportError("Lamp DXF exceeds the traversal work limit (" + std::to_string(m_total) + " units for " +
                      std::to_string(m_objectCount) +
                      " LINE/CIRCLE objects). This guards against repeated overlapping wiring; check for duplicated "
                      "LINE segments at the same position.");
}

LampSpatialIndex::LampSpatialIndex(const LampIndexBox& bounds)
{
    // The root is always node 0, which lets firstChild == 0 mean a leaf.
    m_nodes.push_back(Node{bounds, 0, 0, {}});
}

LampIndexBox LampSpatialIndex::around(double x, double y)
{
    return {float(x - 0.1), float(y - 0.1), float(x + 0.1), float(y + 0.1)};
}

void LampSpatialIndex::insert(const LampIndexBox& box, std::uint64_t payload, std::uint8_t kind)
{
    std::uint32_t node = 0;
    for (;;) {
        if (m_nodes[node].firstChild == 0) {
            const Node& leaf = m_nodes[node];
            if (leaf.itemCount() < SplitThreshold || leaf.depth >= MaxDepth)
                break;
            // The bounds are copied because the push_backs below may reallocate m_nodes and leave
            // the leaf reference dangling.
            const LampIndexBox b = leaf.bounds;
            const float mx = (b.minX + b.maxX) * 0.5f;
            const float my = (b.minY + b.maxY) * 0.5f;
            // In single precision the midpoint of a very narrow box can round onto one of its
            // sides. Splitting would then yield a child as wide as its parent, so the node stays a
            // leaf and takes more items.
            if (!(b.minX < mx && mx < b.maxX) || !(b.minY < my && my < b.maxY))
                break;
            const std::int32_t depth = leaf.depth + 1;
            const auto first = std::uint32_t(m_nodes.size());
            m_nodes.push_back(Node{{b.minX, b.minY, mx, my}, depth, 0, {}});
            m_nodes.push_back(Node{{mx, b.minY, b.maxX, my}, depth, 0, {}});
            m_nodes.push_back(Node{{b.minX, my, mx, b.maxY}, depth, 0, {}});
            m_nodes.push_back(Node{{mx, my, b.maxX, b.maxY}, depth, 0, {}});
            m_nodes[node].firstChild = first;
        }
        const std::uint32_t first = m_nodes[node].firstChild;
        std::uint32_t target = 0;
        for (std::uint32_t child = first; child < first + 4; ++child) {
            // The bounds are inclusive, so a box lying exactly on a shared side fits more than one
            // child and goes to the first. A box that fits none stays in this node.
            if (contains(m_nodes[child].bounds, box)) {
                target = child;
                break;
            }
        }
        if (target == 0)
            break;
        node = target;
    }
    m_nodes[node].items[kind == CircleKind ? 1 : 0].push_back(Item{box, payload});
}

void LampSpatialIndex::query(std::uint8_t kind, const LampIndexBox& box, TraversalBudget& budget,
                             std::vector<std::uint64_t>& out) const
{
    query(0, kind, box, budget, out);
}

void LampSpatialIndex::query(std::uint32_t node, std::uint8_t kind, const LampIndexBox& box, TraversalBudget& budget,
                             std::vector<std::uint64_t>& out) const
{
    // Entry is charged before the overlap test, so rejected children cost a unit too.
    budget.spend();
    const Node& current = m_nodes[node];
    if (!overlaps(current.bounds, box))
        return;
    // Every item of the node is examined, whatever its kind.
    budget.spend(current.itemCount());
    // Only the requested kind is read, although the charge covers both: a node with 5 segments and
    // 3 circles costs 8 units besides its entry for either kind.
    for (const Item& item : current.items[kind == CircleKind ? 1 : 0]) {
        if (overlaps(item.box, box))
            out.push_back(item.payload);
    }
    if (current.firstChild != 0) {
        for (std::uint32_t child = current.firstChild; child < current.firstChild + 4; ++child)
            query(child, kind, box, budget, out);
    }
}

} // namespace orvane
