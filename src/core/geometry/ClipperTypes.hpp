#pragma once
// The clipping library's vocabulary as light types of our own.
//
// Code of the slicing core names clip types, fill rules, join and end types,
// paths and polygon trees as `ClipperLib::...`. Inside namespace Kerfa that
// name resolves to this namespace, so callers never include the library's
// header: only the adaptor (ClipperUtils.cpp) talks to the library and
// converts at its door. The enumerators carry the library's values.
//
// A path here is a list of our own `Point`s in scaled units, so results come
// back without a further conversion by the caller.

#include "core/geometry/Point.hpp"

#include <memory>
#include <vector>

namespace Kerfa::ClipperLib {

enum ClipType { ctIntersection, ctUnion, ctDifference, ctXor };
enum PolyType { ptSubject, ptClip };
enum PolyFillType { pftEvenOdd, pftNonZero, pftPositive, pftNegative };
enum JoinType { jtSquare, jtRound, jtMiter };
enum EndType { etClosedPolygon, etClosedLine, etOpenButt, etOpenSquare, etOpenRound };

using Path  = Points;
using Paths = std::vector<Points>;

class PolyNode;
using PolyNodes = std::vector<PolyNode *>;

// One outline of a polygon tree. Children of an outer contour are its holes,
// children of a hole are the islands inside it. Nodes are owned by their tree.
class PolyNode
{
public:
    PolyNode() = default;
    PolyNode(const PolyNode &) = delete;
    PolyNode &operator=(const PolyNode &) = delete;
    virtual ~PolyNode() = default;

    Path      Contour;
    PolyNodes Childs;
    PolyNode *Parent = nullptr;

    // A node is a hole when its depth below the root is even (the root's
    // children are outer contours).
    bool IsHole() const;
    // Nodes made from open paths (polyline clipping) sit directly under the root.
    bool IsOpen() const { return m_open; }
    int  ChildCount() const { return int(Childs.size()); }
    // The next node in depth-first pre-order, nullptr after the last one.
    PolyNode *GetNext() const;

private:
    PolyNode *next_sibling_up() const;

    unsigned m_index = 0; // position in the parent's Childs
    bool     m_open  = false;
    friend class PolyTree;
};

// Root of a polygon tree; carries no contour and owns every node below it.
// Movable (the children are re-parented), not copyable.
class PolyTree : public PolyNode
{
public:
    PolyTree() = default;
    PolyTree(PolyTree &&other) noexcept;
    PolyTree &operator=(PolyTree &&other) noexcept;
    ~PolyTree() override = default;

    void      Clear();
    int       Total() const { return int(m_nodes.size()); }
    PolyNode *GetFirst() const { return Childs.empty() ? nullptr : Childs.front(); }

    // Builds the tree: appends a new node as the last child of `parent`
    // (this tree or one of its nodes).
    PolyNode &add_child(PolyNode &parent, Path contour, bool open = false);

private:
    void adopt_children();

    std::vector<std::unique_ptr<PolyNode>> m_nodes;
};

} // namespace Kerfa::ClipperLib
