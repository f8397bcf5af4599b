#include "core/fill/FillAdaptiveHookIndex.hpp"

// Boost.Geometry still pulls in a header Boost has deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <iterator>

namespace Kerfa::FillAdaptive {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using RPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using RSegment = bg::model::segment<RPoint>;
using RValue = std::pair<RSegment, size_t>;
using RTree = bgi::rtree<RValue, bgi::rstar<16, 4, 4, 32>>;

RPoint to_rpoint(const Point &p) { return RPoint(float(p.x()), float(p.y())); }
RSegment to_rsegment(const Point &a, const Point &b) { return RSegment(to_rpoint(a), to_rpoint(b)); }

IndexedSegment to_indexed(const RValue &v)
{
    return {Vec2f(v.first.first.get<0>(), v.first.first.get<1>()),
            Vec2f(v.first.second.get<0>(), v.first.second.get<1>()), v.second};
}

RValue to_rvalue(const IndexedSegment &s)
{
    return RValue(RSegment(RPoint(s.a.x(), s.a.y()), RPoint(s.b.x(), s.b.y())), s.id);
}

} // namespace

struct HookSegmentIndex::Tree
{
    RTree rtree;
};

HookSegmentIndex::HookSegmentIndex() : m_tree(std::make_unique<Tree>()) {}
HookSegmentIndex::~HookSegmentIndex() = default;

void HookSegmentIndex::insert(const Point &a, const Point &b, size_t id)
{
    m_tree->rtree.insert(RValue(to_rsegment(a, b), id));
}

void HookSegmentIndex::remove(const IndexedSegment &segment) { m_tree->rtree.remove(to_rvalue(segment)); }

bool HookSegmentIndex::nearest(const Point &p, const Accept &accept, IndexedSegment &out) const
{
    std::vector<RValue> found;
    if (accept)
        m_tree->rtree.query(bgi::nearest(to_rpoint(p), 1) &&
                                bgi::satisfies([&accept](const RValue &rv) { return accept(rv.second); }),
                            std::back_inserter(found));
    else
        m_tree->rtree.query(bgi::nearest(to_rpoint(p), 1), std::back_inserter(found));
    if (found.empty())
        return false;
    out = to_indexed(found.front());
    return true;
}

std::vector<IndexedSegment> HookSegmentIndex::crossing(const Point &a, const Point &b, const Accept &accept) const
{
    std::vector<RValue> hits;
    m_tree->rtree.query(bgi::intersects(to_rsegment(a, b)) &&
                            bgi::satisfies([&accept](const RValue &rv) { return !accept || accept(rv.second); }),
                        std::back_inserter(hits));
    std::vector<IndexedSegment> out;
    out.reserve(hits.size());
    for (const RValue &h : hits)
        out.push_back(to_indexed(h));
    return out;
}

} // namespace Kerfa::FillAdaptive
