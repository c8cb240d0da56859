// Quadtree in single precision over the segments and circles of a lamp drawing. Items stay in
// the node where they were first stored; a leaf splits only from 8 items and never below depth 32,
// and an item that straddles a child boundary stays in the parent.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

class TraversalBudget;

struct LampIndexBox {
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;
};

class LampSpatialIndex {
public:
    static constexpr std::uint8_t SegmentKind = 0;
    static constexpr std::uint8_t CircleKind = 1;

    explicit LampSpatialIndex(const LampIndexBox& bounds);

    void insert(const LampIndexBox& box, std::uint64_t payload, std::uint8_t kind);
    // Appends the payloads of the items of `kind` whose boxes touch or overlap `box`, nodes in
    // depth-first child order and items in storage order. Spends one unit per node entered and
    // one per item examined.
    void query(std::uint8_t kind, const LampIndexBox& box, TraversalBudget& budget,
               std::vector<std::uint64_t>& out) const;

    // The square of half-side 0.1 around a point, each bound rounded to single precision.
    static LampIndexBox around(double x, double y);

private:
    struct Item {
        LampIndexBox box;
        std::uint64_t payload;
    };
    // A node's items are kept apart by kind, each kind in storage order: a query of one kind
    // reads only its own, in the order a single list would give.
    struct Node {
        LampIndexBox bounds;
        std::int32_t depth = 0;
        std::uint32_t firstChild = 0; // 0: no children (the root is never anyone's child)
        std::vector<Item> items[2];

        std::size_t itemCount() const { return items[0].size() + items[1].size(); }
    };

    void query(std::uint32_t node, std::uint8_t kind, const LampIndexBox& box, TraversalBudget& budget,
               std::vector<std::uint64_t>& out) const;

    std::vector<Node> m_nodes;
};

} // namespace orvane
