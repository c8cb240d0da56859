// The lamp lines of a document as a list whose lines are shared between copies. Copying the list
// copies one pointer per line; writing to a line (any non-const access) first duplicates that
// line alone when another list still refers to it, so an edit of one line costs that line. Each
// line carries a stamp that names its content: what was measured of a line can be remembered
// under its stamp without holding the line.
#pragma once

#include "model/LightGraph.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane {

class LightGraphList {
    // A line with the stamp of its content: new for every line made and for every write access.
    struct Entry {
        template<typename... Args>
        explicit Entry(Args&&... args)
            : graph(std::forward<Args>(args)...)
            , stamp(newStamp())
        {}

        LightGraph graph;
        std::uint64_t stamp;
    };
    using Node = std::shared_ptr<Entry>;

    template<bool Writable>
    class Iterator {
        using NodePtr = std::conditional_t<Writable, Node*, const Node*>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LightGraph;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Writable, LightGraph&, const LightGraph&>;
        using pointer = std::conditional_t<Writable, LightGraph*, const LightGraph*>;

        Iterator() = default;
        explicit Iterator(NodePtr node)
            : m_node(node)
        {}
        // A writable position reads as a read-only one.
        operator Iterator<false>() const requires Writable { return Iterator<false>(m_node); }

        reference operator*() const
        {
            if constexpr (Writable)
                return LightGraphList::owned(*m_node);
            else
                return (*m_node)->graph;
        }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        Iterator& operator++()
        {
            ++m_node;
            return *this;
        }
        Iterator operator++(int) { return Iterator(m_node++); }
        Iterator& operator--()
        {
            --m_node;
            return *this;
        }
        Iterator operator--(int) { return Iterator(m_node--); }
        Iterator& operator+=(difference_type n)
        {
            m_node += n;
            return *this;
        }
        Iterator& operator-=(difference_type n)
        {
            m_node -= n;
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.m_node - b.m_node; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_node == b.m_node; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_node <=> b.m_node; }

        NodePtr node() const { return m_node; }

    private:
        NodePtr m_node = nullptr;
    };

public:
    using value_type = LightGraph;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = LightGraph&;
    using const_reference = const LightGraph&;
    using iterator = Iterator<true>;
    using const_iterator = Iterator<false>;

    LightGraphList() = default;
    LightGraphList(std::initializer_list<LightGraph> lines);
    explicit LightGraphList(std::vector<LightGraph> lines);
    LightGraphList& operator=(std::vector<LightGraph> lines);
    LightGraphList& operator=(std::initializer_list<LightGraph> lines);

    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    void reserve(std::size_t count) { m_lines.reserve(count); }

    const LightGraph& operator[](std::size_t index) const { return m_lines[index]->graph; }
    const LightGraph& at(std::size_t index) const { return m_lines.at(index)->graph; }
    const LightGraph& front() const { return m_lines.front()->graph; }
    const LightGraph& back() const { return m_lines.back()->graph; }
    const_iterator begin() const { return const_iterator(m_lines.data()); }
    const_iterator end() const { return const_iterator(m_lines.data() + m_lines.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Write access; each line reached is this list's own from then on.
    LightGraph& operator[](std::size_t index) { return owned(m_lines[index]); }
    LightGraph& at(std::size_t index) { return owned(m_lines.at(index)); }
    LightGraph& front() { return owned(m_lines.front()); }
    LightGraph& back() { return owned(m_lines.back()); }
    iterator begin() { return iterator(m_lines.data()); }
    iterator end() { return iterator(m_lines.data() + m_lines.size()); }

    void push_back(LightGraph line) { m_lines.push_back(std::make_shared<Entry>(std::move(line))); }
    template<typename... Args>
    LightGraph& emplace_back(Args&&... args)
    {
        return m_lines.emplace_back(std::make_shared<Entry>(std::forward<Args>(args)...))->graph;
    }
    iterator insert(const_iterator position, LightGraph line);
    template<typename InputIt>
    iterator insert(const_iterator position, InputIt first, InputIt last)
    {
        std::vector<Node> added;
        for (; first != last; ++first)
            added.push_back(std::make_shared<Entry>(*first));
        const auto at = m_lines.begin() + (position.node() - m_lines.data());
        const auto inserted =
            m_lines.insert(at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        return iterator(m_lines.data() + (inserted - m_lines.begin()));
    }
    iterator erase(const_iterator position);
    iterator erase(const_iterator first, const_iterator last);
    // Removes the lines `remove` (given each line read-only) picks; the kept lines stay shared.
    template<typename Predicate>
    std::size_t eraseIf(Predicate remove)
    {
        return std::erase_if(m_lines, [&remove](const Node& line) { return bool(remove(std::as_const(line->graph))); });
    }
    void pop_back() { m_lines.pop_back(); }
    void clear() { m_lines.clear(); }
    void swap(LightGraphList& other) noexcept { m_lines.swap(other.m_lines); }

    // True when both lists hold the very same line object at `index` (shared, not copied).
    bool sharesLine(std::size_t index, const LightGraphList& other, std::size_t otherIndex) const
    {
        return m_lines[index] == other.m_lines[otherIndex];
    }
    // How many lists refer to the line at `index`.
    long lineUseCount(std::size_t index) const { return m_lines[index].use_count(); }
    // Identity of the line object at `index`, stable while any list holds it.
    const void* lineIdentity(std::size_t index) const { return &m_lines[index]->graph; }
    // The stamp of the line at `index`: never 0, never given to two lines, and new whenever the line
    // is reached for writing. Two lines of equal stamps are one unwritten line object, so a value
    // measured of a line stays true of any line with its stamp (once written through a reference
    // kept from before, a line keeps a stale stamp: take write access afresh for each change).
    std::uint64_t lineStamp(std::size_t index) const { return m_lines[index]->stamp; }

    friend bool operator==(const LightGraphList& a, const LightGraphList& b);

private:
    static std::uint64_t newStamp();

    static LightGraph& owned(Node& node)
    {
        if (node.use_count() != 1)
            node = std::make_shared<Entry>(node->graph);
        else
            node->stamp = newStamp();
        return node->graph;
    }

    std::vector<Node> m_lines; // never holds null
};

} // namespace orvane
