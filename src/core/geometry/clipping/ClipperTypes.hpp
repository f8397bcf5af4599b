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

#include "core/geometry/primitives/Point.hpp"

#include <memory>
#include <vector>

namespace Kerfa {

// Largest |coordinate| the clipping library accepts; beyond it every operation
// throws "Coordinate outside allowed range".
inline constexpr coord_t max_clip_coord = 0x3FFFFFFFFFFFFFFFLL;

} // namespace Kerfa

namespace Kerfa::ClipperLib {

enum ClipType { ctIntersection, ctUnion, ctDifference, ctXor };
enum PolyType { ptSubject, ptClip };
enum PolyFillType { pftEvenOdd, pftNonZero, pftPositive, pftNegative };
enum JoinType { jtSquare, jtRound, jtMiter };
enum EndType { etClosedPolygon, etClosedLine, etOpenButt, etOpenSquare, etOpenRound };

using Path  = Points;
using Paths = std::vector<Points>;

template<class PathT>
class PolyTreeT;

// One outline of a polygon tree. Children of an outer contour are its holes,
// children of a hole are the islands inside it. Nodes are owned by their tree.
// The path type is a parameter so the tagged clipping layer shares the tree.
template<class PathT>
class PolyNodeT
{
public:
    PolyNodeT() = default;
    PolyNodeT(const PolyNodeT &) = delete;
    PolyNodeT &operator=(const PolyNodeT &) = delete;
    virtual ~PolyNodeT() = default;

    PathT                    Contour;
    std::vector<PolyNodeT *> Childs;
    PolyNodeT               *Parent = nullptr;

    // A node is a hole when its depth below the root is even (the root's
    // children are outer contours).
    bool IsHole() const
    {
        bool hole = true;
        for (const PolyNodeT *node = Parent; node != nullptr; node = node->Parent)
            hole = !hole;
        return hole;
    }
    // Nodes made from open paths (polyline clipping) sit directly under the root.
    bool IsOpen() const { return m_open; }
    int  ChildCount() const { return int(Childs.size()); }
    // The next node in depth-first pre-order, nullptr after the last one.
    PolyNodeT *GetNext() const { return Childs.empty() ? next_sibling_up() : Childs.front(); }

private:
    PolyNodeT *next_sibling_up() const
    {
        const PolyNodeT *node = this;
        while (node->Parent != nullptr) {
            const PolyNodeT *parent = node->Parent;
            if (node->m_index + 1 < parent->Childs.size())
                return parent->Childs[node->m_index + 1];
            node = parent;
        }
        return nullptr;
    }

    unsigned m_index = 0; // position in the parent's Childs
    bool     m_open  = false;
    friend class PolyTreeT<PathT>;
};

// Root of a polygon tree; carries no contour and owns every node below it.
// Movable (the children are re-parented), not copyable.
template<class PathT>
class PolyTreeT : public PolyNodeT<PathT>
{
public:
    using Node = PolyNodeT<PathT>;

    PolyTreeT() = default;
    PolyTreeT(PolyTreeT &&other) noexcept { *this = std::move(other); }
    PolyTreeT &operator=(PolyTreeT &&other) noexcept
    {
        if (this != &other) {
            this->Contour = std::move(other.Contour);
            this->Childs  = std::move(other.Childs);
            m_nodes       = std::move(other.m_nodes);
            other.Childs.clear();
            other.m_nodes.clear();
            for (size_t i = 0; i < this->Childs.size(); ++i) {
                this->Childs[i]->Parent  = this;
                this->Childs[i]->m_index = unsigned(i);
            }
        }
        return *this;
    }
    ~PolyTreeT() override = default;

    void Clear()
    {
        this->Contour.clear();
        this->Childs.clear();
        m_nodes.clear();
    }
    int   Total() const { return int(m_nodes.size()); }
    Node *GetFirst() const { return this->Childs.empty() ? nullptr : this->Childs.front(); }

    // Builds the tree: appends a new node as the last child of `parent`
    // (this tree or one of its nodes).
    Node &add_child(Node &parent, PathT contour, bool open = false)
    {
        m_nodes.push_back(std::make_unique<Node>());
        Node &node   = *m_nodes.back();
        node.Contour = std::move(contour);
        node.Parent  = &parent;
        node.m_index = unsigned(parent.Childs.size());
        node.m_open  = open;
        parent.Childs.push_back(&node);
        return node;
    }

private:
    std::vector<std::unique_ptr<Node>> m_nodes;
};

using PolyNode  = PolyNodeT<Path>;
using PolyNodes = std::vector<PolyNode *>;
using PolyTree  = PolyTreeT<Path>;

} // namespace Kerfa::ClipperLib
