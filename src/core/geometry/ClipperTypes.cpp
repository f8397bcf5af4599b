#include "core/geometry/ClipperTypes.hpp"

namespace Kerfa::ClipperLib {

bool PolyNode::IsHole() const
{
    bool hole = true;
    for (const PolyNode *node = Parent; node != nullptr; node = node->Parent)
        hole = !hole;
    return hole;
}

PolyNode *PolyNode::GetNext() const
{
    return Childs.empty() ? next_sibling_up() : Childs.front();
}

PolyNode *PolyNode::next_sibling_up() const
{
    const PolyNode *node = this;
    while (node->Parent != nullptr) {
        const PolyNode *parent = node->Parent;
        if (node->m_index + 1 < parent->Childs.size())
            return parent->Childs[node->m_index + 1];
        node = parent;
    }
    return nullptr;
}

PolyTree::PolyTree(PolyTree &&other) noexcept
{
    *this = std::move(other);
}

PolyTree &PolyTree::operator=(PolyTree &&other) noexcept
{
    if (this != &other) {
        Contour = std::move(other.Contour);
        Childs  = std::move(other.Childs);
        m_nodes = std::move(other.m_nodes);
        other.Childs.clear();
        other.m_nodes.clear();
        adopt_children();
    }
    return *this;
}

void PolyTree::adopt_children()
{
    for (size_t i = 0; i < Childs.size(); ++i) {
        Childs[i]->Parent  = this;
        Childs[i]->m_index = unsigned(i);
    }
}

void PolyTree::Clear()
{
    Contour.clear();
    Childs.clear();
    m_nodes.clear();
}

PolyNode &PolyTree::add_child(PolyNode &parent, Path contour, bool open)
{
    m_nodes.push_back(std::make_unique<PolyNode>());
    PolyNode &node = *m_nodes.back();
    node.Contour   = std::move(contour);
    node.Parent    = &parent;
    node.m_index   = unsigned(parent.Childs.size());
    node.m_open    = open;
    parent.Childs.push_back(&node);
    return node;
}

} // namespace Kerfa::ClipperLib
