// Lightning trees: node edits (prune, re-root, weighting, polylines), the
// distance field of a layer's overhang, and one layer's tree growth.

#include <gtest/gtest.h>

#include <cmath>

#include "FillTestShapes.hpp"
#include "core/Exception.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/fill/LightningDistanceField.hpp"
#include "core/fill/LightningLayer.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;
using namespace Kerfa::FillLightning;
using FillTest::P;

namespace {

// A chain root -> a -> b -> ... along x, distances in mm.
NodeSPtr chain(const std::vector<double> &xs)
{
    NodeSPtr root = Node::create(P(xs.front(), 0), P(xs.front(), 0));
    NodeSPtr last = root;
    for (size_t i = 1; i < xs.size(); ++i)
        last = last->addChild(P(xs[i], 0));
    return root;
}

} // namespace

TEST(LightningNode, WeightedDistanceFavoursNodesWithFewConnections)
{
    const coord_t r = 1000;
    NodeSPtr root = Node::create(Point(0, 0));
    EXPECT_EQ(root->getWeightedDistance(Point(3000, 4000), r), 5000) << "a lone root gets no boost";
    NodeSPtr leaf = root->addChild(Point(10, 0));
    EXPECT_EQ(leaf->getWeightedDistance(Point(10, 5000), r), 5000 - 4 * r) << "a leaf has valence 1";
    leaf->addChild(Point(20, 0));
    leaf->addChild(Point(20, 10));
    leaf->addChild(Point(20, 20));
    EXPECT_EQ(leaf->getWeightedDistance(Point(10, 5000), r), 5000) << "valence 4";
}

TEST(LightningNode, PruneShortensEveryTip)
{
    // Segments of 5 then 3 mm from the root; pruning 6 mm removes the tip
    // segment and shortens the next by 3.
    NodeSPtr root = chain({ 0, 5, 8 });
    EXPECT_EQ(root->prune(coord_t(scale_(6.))), coord_t(scale_(6.)));
    ASSERT_EQ(root->children().size(), 1u);
    const NodeSPtr &mid = root->children().front();
    EXPECT_TRUE(mid->children().empty());
    EXPECT_EQ(mid->getLocation(), P(2, 0));

    NodeSPtr untouched = chain({ 0, 5, 8 });
    EXPECT_EQ(untouched->prune(0), 0);
    EXPECT_EQ(untouched->prune(-5), 0);
    EXPECT_EQ(untouched->children().front()->children().front()->getLocation(), P(8, 0));
}

TEST(LightningNode, RerootReversesTheLinks)
{
    NodeSPtr root = chain({ 0, 1, 2 });
    NodeSPtr leaf = root->children().front()->children().front();
    leaf->reroot();
    EXPECT_TRUE(leaf->isRoot());
    ASSERT_EQ(leaf->children().size(), 1u);
    const NodeSPtr &mid = leaf->children().front();
    ASSERT_EQ(mid->children().size(), 1u);
    EXPECT_EQ(mid->children().front(), root);
    EXPECT_FALSE(root->isRoot());
    EXPECT_TRUE(root->children().empty());
    EXPECT_EQ(leaf->closestNode(P(0.1, 0)), root);
}

TEST(LightningNode, PolylinesRunFromLeavesTowardsTheRoot)
{
    struct Case
    {
        double overlap_mm;
        size_t lines;
        double first_end_x;
    };
    for (const Case &c : { Case { 0., 1, 0. }, Case { 0.5, 1, 0.5 }, Case { 3., 0, 0. } }) {
        SCOPED_TRACE(c.overlap_mm);
        NodeSPtr root = chain({ 0, 2 });
        Polylines out;
        root->convertToPolylines(out, coord_t(scale_(c.overlap_mm)));
        ASSERT_EQ(out.size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(out.front().points.front(), P(2, 0));
            EXPECT_EQ(out.front().points.back(), P(c.first_end_x, 0));
        }
    }
    // A junction: every branch becomes a polyline ending at the junction, the
    // same on every call.
    NodeSPtr root = Node::create(P(0, 0));
    NodeSPtr j = root->addChild(P(5, 0));
    j->addChild(P(10, 3));
    j->addChild(P(10, -3));
    j->addChild(P(10, 0));
    Polylines first, second;
    root->convertToPolylines(first, 0);
    root->convertToPolylines(second, 0);
    EXPECT_EQ(first.size(), 3u);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].points, second[i].points);
}

TEST(LightningDistanceField, SamplesTheOverhangAndErasesSupportedPoints)
{
    const coord_t radius = coord_t(scale_(3.));
    const Polygons overhang { FillTest::rect(0, 0, 20, 20) };
    const BoundingBox box = get_extents(overhang);
    DistanceField field(radius, box, overhang);
    EXPECT_EQ(field.cell_size(), 500000);
    ASSERT_FALSE(field.points().empty());
    // Nearer the boundary first, by bands one radius wide.
    for (size_t i = 1; i < field.points().size(); ++i)
        EXPECT_LE(field.points()[i - 1].boundary_distance / radius, field.points()[i].boundary_distance / radius);

    auto next = field.getNextUnsupportedPoint(0);
    ASSERT_TRUE(next);
    field.update(next->second, next->second);
    EXPECT_TRUE(field.erased(next->first));
    for (size_t i = 0; i < field.points().size(); ++i) {
        const double d = (field.points()[i].location - next->second).cast<double>().norm();
        if (d <= double(radius) - 1.)
            EXPECT_TRUE(field.erased(i)) << "within the radius of the leaf";
        if (d > double(radius) + 1.)
            EXPECT_FALSE(field.erased(i));
    }
    auto after = field.getNextUnsupportedPoint(next->first);
    ASSERT_TRUE(after);
    EXPECT_GT(after->first, next->first);

    EXPECT_TRUE(DistanceField(radius, box, Polygons {}).points().empty());
    EXPECT_TRUE(DistanceField(radius, box, Polygons { FillTest::rect(0, 0, 20, 0.3) }).points().empty())
        << "narrower than a cell";
    EXPECT_THROW(DistanceField(5, box, overhang), InvalidArgument);
}

// One layer: new trees support the whole overhang, grounded on the outline,
// and the same trees come out on one and on eight threads.
TEST(LightningLayer, NewTreesSupportTheOverhang)
{
    const Polygons outlines { FillTest::rect(0, 0, 30, 30) };
    const Polygons overhang { FillTest::rect(5, 5, 25, 25) };
    const coord_t radius = coord_t(scale_(2.)), wall = coord_t(scale_(0.2));
    auto grow = [&] {
        EdgeGrid::Grid grid;
        BoundingBox box = get_extents(outlines);
        box.offset(100);
        grid.set_bbox(box);
        grid.create(outlines, 4000000);
        auto layer = std::make_unique<FillLightning::Layer>();
        layer->generateNewTrees(overhang, outlines, get_extents(outlines), grid, radius, wall, [] {});
        return layer;
    };
    const auto layer = grow();
    ASSERT_FALSE(layer->tree_roots.empty());
    // Every sample of the overhang lies within the radius of some node.
    std::vector<Point> nodes;
    for (const NodeSPtr &root : layer->tree_roots) {
        root->visitNodes([&nodes](NodeSPtr n) { nodes.push_back(n->getLocation()); });
        EXPECT_TRUE(root->getLastGroundingLocation().has_value());
        const double x = unscale(double(root->getLocation().x())), y = unscale(double(root->getLocation().y()));
        EXPECT_NEAR(std::min({ x, y, 30. - x, 30. - y }), 0., 1e-3) << "roots stand on the outline";
    }
    DistanceField field(radius, get_extents(outlines), overhang);
    for (const auto &cell : field.points()) {
        double best = 1e18;
        for (const Point &n : nodes)
            best = std::min(best, (n - cell.location).cast<double>().norm());
        EXPECT_LE(best, double(radius));
    }
    const Polylines lines = layer->convertToLines(outlines, 0);
    EXPECT_FALSE(lines.empty());

    Polylines single, many;
    run_with_threads(1, [&] { single = grow()->convertToLines(outlines, 0); });
    run_with_threads(8, [&] { many = grow()->convertToLines(outlines, 0); });
    ASSERT_EQ(single.size(), many.size());
    for (size_t i = 0; i < single.size(); ++i)
        EXPECT_EQ(single[i].points, many[i].points);
}

TEST(LightningFiller, FailsClearlyWithoutItsGenerator)
{
    FillLightning::Filler filler;
    filler.spacing = 0.45;
    filler.layer_id = 0;
    Surface surface(SurfaceType::Internal, FillTest::square(10.));
    EXPECT_THROW(filler.fill_surface(&surface, FillParams()), RuntimeError);
}
