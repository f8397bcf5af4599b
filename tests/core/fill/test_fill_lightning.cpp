// Lightning trees: node edits (prune, re-root, weighting, polylines), the
// distance field of a layer's overhang, and one layer's tree growth.

#include <gtest/gtest.h>

#include <cmath>

#include "FillTestShapes.hpp"
#include "core/Exception.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/fill/LightningDistanceField.hpp"
#include "core/fill/LightningLayer.hpp"
#include "core/fill/LightningOutlineLocator.hpp"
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

// The thin-overhang test may only pass where the distance field of the real
// overhang (the area shrunk by the inset, less the covered part) holds no
// sample; it should pass for the slivers along walls and a fully covered area.
TEST(LightningDistanceField, TooThinToSampleOnlyWhereTheFieldHoldsNoSample)
{
    auto disc = [](double r, double cx = 0., double cy = 0., int n = 360) {
        Polygon poly;
        for (int i = 0; i < n; ++i)
            poly.points.push_back(P(cx + r * std::cos(2. * M_PI * i / n), cy + r * std::sin(2. * M_PI * i / n)));
        return poly;
    };
    auto holed = [](Polygon contour, Polygon hole) {
        hole.reverse();
        return Polygons { std::move(contour), std::move(hole) };
    };
    const coord_t radius = coord_t(scale_(3.)), inset = coord_t(scale_(0.2));
    struct Case
    {
        const char *name;
        Polygons area, covered;
        int expect; // 1 thin, 0 not thin, -1 either (only soundness checked)
    };
    const Polygon square = FillTest::rect(0, 0, 20, 20);
    const Polygon l = FillTest::l_shape(20., 6.).contour;
    const std::vector<Case> cases {
        { "fully covered", { square }, { FillTest::rect(-1, -1, 21, 21) }, 1 },
        { "same outline", { square }, { square }, 1 },
        { "nothing above", { square }, {}, 0 },
        { "empty area", {}, { square }, 1 },
        { "sliver 0.1 mm", { disc(10.) }, { disc(9.9) }, 1 },
        { "sliver 0.3 mm", { disc(10.) }, { disc(9.7) }, 1 },
        { "ring 0.6 mm", { disc(10.) }, { disc(9.4) }, -1 },
        { "ring 0.8 mm", { disc(10.) }, { disc(9.2) }, -1 },
        { "ring 1.5 mm", { disc(10.) }, { disc(8.5) }, 0 },
        { "ring 3 mm", { disc(10.) }, { disc(7.) }, 0 },
        { "sliver off centre", { disc(10.) }, { disc(9.8, 0.15, 0.) }, 1 },
        { "crescent", { disc(10.) }, { disc(9.8, 1.5, 0.) }, 0 },
        { "square sliver", { square }, { FillTest::rect(0.2, 0.2, 19.8, 19.8) }, 1 },
        { "square ring 2 mm", { square }, { FillTest::rect(2, 2, 18, 18) }, 0 },
        { "pinhole in the cover", { square }, holed(FillTest::rect(-1, -1, 21, 21), FillTest::rect(9.9, 9.9, 10.1, 10.1)), 1 },
        { "hole in the cover", { square }, holed(FillTest::rect(-1, -1, 21, 21), FillTest::rect(8, 8, 12, 12)), 0 },
        { "hole at the border of reach", { square }, holed(FillTest::rect(-1, -1, 21, 21), FillTest::rect(9.6, 9.6, 10.4, 10.4)), -1 },
        { "l-shape covered", { l }, { l }, 1 },
        { "l-shape under a square", { l }, { FillTest::rect(0, 0, 6, 6) }, 0 },
        { "area with a hole", holed(square, FillTest::rect(5, 5, 15, 15)), { FillTest::rect(0.1, 0.1, 19.9, 19.9) }, 1 },
        { "cover with a narrow gap", { square }, { FillTest::rect(0, 0, 9.9, 20), FillTest::rect(10.1, 0, 20, 20) }, 1 },
        { "cover with a wide gap", { square }, { FillTest::rect(0, 0, 8, 20), FillTest::rect(12, 0, 20, 20) }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool thin = DistanceField::too_thin_to_sample(radius, c.area, inset, c.covered);
        const Polygons overhang = diff(offset(c.area, -float(inset)), c.covered);
        const DistanceField field(radius, get_extents(c.area), overhang);
        if (thin)
            EXPECT_TRUE(field.points().empty()) << "said thin, yet the field holds " << field.points().size();
        if (c.expect >= 0)
            EXPECT_EQ(thin, c.expect == 1);
        if (c.expect == 0)
            EXPECT_FALSE(field.points().empty()) << "the case should hold samples";
    }
    // Too small a radius leaves the decision to the field, which refuses it.
    EXPECT_FALSE(DistanceField::too_thin_to_sample(5, { square }, inset, { square }));
}

// The nearest outline point through the edge grid is the one the scan of
// every edge finds, ties included, inside and outside the grid.
TEST(LightningOutlineLocator, GridLookupFindsWhatTheScanFinds)
{
    Polygon disc;
    for (int i = 0; i < 500; ++i)
        disc.points.push_back(P(20. + 15. * std::cos(2. * M_PI * i / 500), 20. + 15. * std::sin(2. * M_PI * i / 500)));
    Polygon hole = FillTest::rect(14, 14, 26, 26);
    hole.reverse();
    const Polygons outlines { disc, Polygon(), hole, FillTest::rect(50, 0, 52, 40), Polygon({ P(60, 0), P(60, 5) }),
                              FillTest::rect(17, 17, 23, 23) };
    for (const double cell_mm : { 1., 4. }) {
        SCOPED_TRACE(cell_mm);
        EdgeGrid::Grid grid;
        BoundingBox box = get_extents(outlines);
        box.offset(100);
        grid.set_bbox(box);
        grid.create(outlines, coord_t(scale_(cell_mm)));
        const OutlineLocator indexed(outlines, &grid), scan(outlines, nullptr);
        ASSERT_TRUE(indexed.uses_grid());
        for (double x = -5.; x <= 65.; x += 0.73)
            for (double y = -5.; y <= 45.; y += 0.61)
                ASSERT_EQ(indexed.closest(P(x, y)), scan.closest(P(x, y))) << x << ", " << y;
        // Points as far from several edges: the first in outline order wins.
        for (const Point &q : { P(20, 20), P(51, 20), P(20, 14), P(15.5, 15.5) })
            EXPECT_EQ(indexed.closest(q), scan.closest(q));
    }
    // A grid of other outlines (here a copy) is not used.
    const Polygons copy = outlines;
    EdgeGrid::Grid grid;
    grid.set_bbox(get_extents(copy));
    grid.create(copy, coord_t(scale_(4.)));
    EXPECT_FALSE(OutlineLocator(outlines, &grid).uses_grid());
    EXPECT_EQ(OutlineLocator(Polygons {}, nullptr).closest(P(1, 1)), Point(0, 0));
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
