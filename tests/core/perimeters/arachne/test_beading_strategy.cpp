#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/perimeters/arachne/BeadingStrategyFactory.hpp"
#include "core/perimeters/arachne/DistributedBeadingStrategy.hpp"
#include "core/perimeters/arachne/LimitedBeadingStrategy.hpp"
#include "core/perimeters/arachne/OuterWallInsetBeadingStrategy.hpp"
#include "core/perimeters/arachne/RedistributeBeadingStrategy.hpp"
#include "core/perimeters/arachne/WideningBeadingStrategy.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;
using Beading = BeadingStrategy::Beading;
using Widths = std::vector<coord_t>;

namespace {

constexpr coord_t w = 400000; // inner wall width, 0.4 mm
constexpr coord_t W = 450000; // outer wall width, 0.45 mm
constexpr double split = 0.5;
constexpr double add = 0.6;
constexpr coord_t transition = 400000;
constexpr double angle = 0.17453292519943295; // 10 degrees

BeadingStrategyPtr distributed(int distribution_count = 1, coord_t width = w)
{
    return std::make_unique<DistributedBeadingStrategy>(width, transition, angle, split, add, distribution_count);
}

BeadingStrategyPtr redistribute() { return std::make_unique<RedistributeBeadingStrategy>(W, 0.5, distributed()); }

struct ComputeCase
{
    const char *what;
    coord_t thickness;
    coord_t bead_count;
    Widths widths;
    Widths locations;
    coord_t left_over;
};

void expect_beading(const Beading &b, const ComputeCase &c)
{
    SCOPED_TRACE(c.what);
    EXPECT_EQ(b.total_thickness, c.thickness);
    EXPECT_EQ(b.bead_widths, c.widths);
    EXPECT_EQ(b.toolpath_locations, c.locations);
    EXPECT_EQ(b.left_over, c.left_over);
}

} // namespace

TEST(BeadingStrategy, DistributedComputeTable)
{
    const std::vector<std::pair<int, ComputeCase>> cases = {
        {1, {"three optimal beads", 3 * w, 3, {w, w, w}, {w / 2, 3 * w / 2, 5 * w / 2}, 0}},
        {1, {"five beads, only the middle takes the spread", 5 * w + 100, 5, {w, w, w + 100, w, w},
             {200000, 600000, 1000050, 1400100, 1800100}, 0}},
        {1, {"four beads: the two middle ones split the spread, the last takes the rounding", 4 * w + 101, 4,
             {w, w + 50, w + 50, w + 1}, {200000, 600025, 1000075, 1400100}, 0}},
        {1, {"a negative spread narrows the middle bead", 3 * w - 300, 3, {w, w - 300, w}, {200000, 599850, 999700}, 0}},
        {3, {"distribution over three central beads", 5 * w + 1000, 5, {w, w + 300, w + 400, w + 300, w},
             {200000, 600150, 1000500, 1400850, 1801000}, 0}},
        {1, {"two beads of an odd thickness: one unit uncovered, not reported", 2 * w + 1, 2, {w, w},
             {200000, 600001}, 0}},
        {1, {"one bead", 333333, 1, {333333}, {166666}, 0}},
        {1, {"no beads", 250000, 0, {}, {}, 250000}},
        {1, {"a negative count is no beads", 250000, -1, {}, {}, 250000}},
    };
    for (const auto &[count, c] : cases)
        expect_beading(distributed(count)->compute(c.thickness, c.bead_count), c);
}

TEST(BeadingStrategy, DistributedCountsAndThresholds)
{
    const BeadingStrategyPtr s = distributed();
    // Even lower counts step up at the add threshold, odd ones at the split threshold.
    const std::vector<std::pair<coord_t, coord_t>> counts = {
        {0, 0}, {239999, 0}, {240000, 1}, {w + 199999, 1}, {w + 200000, 2},
        {2 * w + 239999, 2}, {2 * w + 240000, 3}, {3 * w + 200000, 4},
    };
    for (const auto &[t, n] : counts)
        EXPECT_EQ(s->getOptimalBeadCount(t), n) << "thickness " << t;

    const std::vector<std::pair<coord_t, coord_t>> transitions = {{0, 240000}, {1, 600000}, {2, 1040000}, {3, 1400000}};
    for (const auto &[n, t] : transitions) {
        EXPECT_EQ(s->getTransitionThickness(n), t) << "lower count " << n;
        // The count changes exactly at the transition thickness.
        EXPECT_EQ(s->getOptimalBeadCount(t), n + 1);
        EXPECT_EQ(s->getOptimalBeadCount(t - 1), n);
    }
    for (coord_t n = 0; n < 6; ++n)
        EXPECT_EQ(s->getOptimalThickness(n), n * w);
    EXPECT_FLOAT_EQ(s->getTransitionAnchorPos(0), 0.4f);
    EXPECT_FLOAT_EQ(s->getTransitionAnchorPos(1), 0.5f);
    EXPECT_EQ(s->getTransitioningLength(0), 10000);
    EXPECT_EQ(s->getTransitioningLength(1), transition);
    EXPECT_TRUE(s->getNonlinearThicknesses(2).empty());
    EXPECT_EQ(s->toString(), "DistributedBeadingStrategy");
    EXPECT_EQ(s->getSplitMiddleThreshold(), split);
    EXPECT_EQ(s->getTransitioningAngle(), double(float(angle)));
    // A zero width never divides by zero.
    EXPECT_EQ(distributed(1, 0)->getOptimalBeadCount(w), 0);
}

TEST(BeadingStrategy, RedistributeKeepsOuterBeadsAtOuterWidth)
{
    const BeadingStrategyPtr s = redistribute();
    const std::vector<ComputeCase> cases = {
        {"no beads asked", 3 * W, 0, {}, {}, 3 * W},
        {"thinner than the minimum ratio", 224999, 2, {}, {}, 224999},
        {"two beads of an odd thickness report the uncovered unit", 2 * W + 1, 2, {W, W}, {225000, 675001}, 1},
        {"one bead", w, 1, {w}, {w / 2}, 0},
        {"two outer beads around two inner ones", 2 * W + 2 * w, 4, {W, w, w, W},
         {225000, 650000, 1050000, 1475000}, 0},
        {"three beads with a thin middle one", 2 * W + 100000, 3, {W, 100000, W}, {225000, 500000, 775000}, 0},
        {"three beads asked but no room left inside", 2 * W, 3, {W, W}, {225000, 675000}, 0},
        {"three beads in a region thinner than two outer walls share it", 800000, 3, {400000, 400000}, {200000, 600000}, 0},
    };
    for (const ComputeCase &c : cases)
        expect_beading(s->compute(c.thickness, c.bead_count), c);

    const std::vector<std::pair<coord_t, coord_t>> optimal = {{0, 0}, {1, W}, {2, 2 * W}, {3, w + 2 * W}, {4, 2 * w + 2 * W}};
    for (const auto &[n, t] : optimal)
        EXPECT_EQ(s->getOptimalThickness(n), t) << n;
    const std::vector<std::pair<coord_t, coord_t>> transitions = {{0, 225000}, {1, 675000}, {2, 1140000}, {3, 1500000}};
    for (const auto &[n, t] : transitions)
        EXPECT_EQ(s->getTransitionThickness(n), t) << n;
    const std::vector<std::pair<coord_t, coord_t>> counts = {
        {224999, 0}, {225000, 1}, {675000, 1}, {675001, 2}, {2 * W, 2}, {2 * W + 1, 2}, {1139999, 2}, {1140000, 3},
    };
    for (const auto &[t, n] : counts)
        EXPECT_EQ(s->getOptimalBeadCount(t), n) << t;
    EXPECT_EQ(s->toString(), "RedistributeBeadingStrategy+DistributedBeadingStrategy");
}

TEST(BeadingStrategy, WideningGivesThinFeaturesOneBead)
{
    const BeadingStrategyPtr s = std::make_unique<WideningBeadingStrategy>(redistribute(), 100000, 300000);
    const std::vector<ComputeCase> cases = {
        {"below the minimum feature size", 99999, 1, {}, {}, 99999},
        {"widened to the minimum output width, count ignored", 200000, 5, {300000}, {100000}, 0},
        {"between minimum output and optimal width", 350000, 1, {350000}, {175000}, 0},
        {"at the optimal width the parent answers", 500000, 1, {500000}, {250000}, 0},
    };
    for (const ComputeCase &c : cases)
        expect_beading(s->compute(c.thickness, c.bead_count), c);
    EXPECT_EQ(s->getOptimalBeadCount(99999), 0);
    EXPECT_EQ(s->getOptimalBeadCount(100000), 1);
    EXPECT_EQ(s->getOptimalBeadCount(500000), 1);
    EXPECT_EQ(s->getOptimalBeadCount(1140000), 3);
    EXPECT_EQ(s->getTransitionThickness(0), 100000);
    EXPECT_EQ(s->getTransitionThickness(1), 675000);
    EXPECT_EQ(s->getOptimalThickness(3), w + 2 * W);
    EXPECT_EQ(s->getNonlinearThicknesses(3), Widths{300000});
    EXPECT_EQ(s->toString(), "Widening+RedistributeBeadingStrategy+DistributedBeadingStrategy");
}

TEST(BeadingStrategy, OuterWallInsetMovesOnlyTheFirstOfSeveralBeads)
{
    struct Case
    {
        coord_t offset;
        ComputeCase c;
    };
    const std::vector<Case> cases = {
        {100000, {"a single bead stays centred", w, 1, {w}, {w / 2}, 0}},
        {100000, {"the first of two beads moves in", 2 * W, 2, {W, W}, {325000, 675000}, 0}},
        {500000, {"a large offset stops at the middle", 2 * W, 2, {W, W}, {450000, 675000}, 0}},
    };
    for (const Case &c : cases)
        expect_beading(OuterWallInsetBeadingStrategy(c.offset, redistribute()).compute(c.c.thickness, c.c.bead_count), c.c);

    // A single real bead next to zero-width markers does not move.
    BeadingStrategyPtr marker_chain = std::make_unique<OuterWallInsetBeadingStrategy>(
        100000, std::make_unique<WideningBeadingStrategy>(redistribute(), 100000, 300000));
    EXPECT_EQ(marker_chain->compute(200000, 1).toolpath_locations, Widths{100000});

    const OuterWallInsetBeadingStrategy s(100000, redistribute());
    EXPECT_EQ(s.getOptimalBeadCount(1140000), 3);
    EXPECT_EQ(s.getTransitionThickness(2), 1140000);
    EXPECT_EQ(s.toString(), "OuterWallOfsetBeadingStrategy+RedistributeBeadingStrategy+DistributedBeadingStrategy");
}

TEST(BeadingStrategy, LimitedCapsBeadsAndMarksInnerEdges)
{
    KerfaTest::LogCapture log;
    const LimitedBeadingStrategy s(4, redistribute());
    const std::vector<ComputeCase> cases = {
        {"fewer beads than the cap pass through", w + 2 * W, 3, {W, w, W}, {225000, 650000, 1075000}, 0},
        {"all walls laid: a marker at the inner edge of the second bead", 2 * W + 2 * w, 4, {W, w, 0, w, W},
         {225000, 650000, 850000, 1050000, 1475000}, 0},
        {"thicker than the cap: walls against both sides, markers, the middle left over", 3000000, 5,
         {W, w, 0, 0, w, W}, {225000, 650000, 850000, 2150000, 2350000, 2775000}, 1300000},
    };
    for (const ComputeCase &c : cases)
        expect_beading(s.compute(c.thickness, c.bead_count), c);
    EXPECT_EQ(log.count(boost::log::trivial::warning), 0);

    expect_beading(s.compute(3000000, 6), cases.back());
    EXPECT_EQ(log.count(boost::log::trivial::warning, "Too many beads! 6 != 5"), 1);

    EXPECT_EQ(s.getOptimalThickness(4), 2 * w + 2 * W);
    EXPECT_EQ(s.getOptimalThickness(5), 1000000000);
    EXPECT_EQ(s.getTransitionThickness(3), 1500000);
    EXPECT_EQ(s.getTransitionThickness(4), 3 * w + 2 * W - 10000);
    EXPECT_EQ(s.getTransitionThickness(5), 900000000);
    const std::vector<std::pair<coord_t, coord_t>> counts = {
        {1500000, 4}, {2089999, 4}, {2090000, 5}, {10000000, 5}, {100000000, 5},
    };
    for (const auto &[t, n] : counts)
        EXPECT_EQ(s.getOptimalBeadCount(t), n) << t;
    EXPECT_EQ(s.toString(), "LimitedBeadingStrategy+RedistributeBeadingStrategy+DistributedBeadingStrategy");

    log.clear();
    LimitedBeadingStrategy odd(3, redistribute());
    EXPECT_EQ(log.count(boost::log::trivial::warning, "LimitedBeadingStrategy with odd bead count is odd indeed!"), 1);
}

TEST(BeadingStrategy, FactoryChains)
{
    struct Case
    {
        bool thin_walls;
        coord_t offset;
        coord_t max_beads;
        const char *chain;
    };
    const std::vector<Case> cases = {
        {false, 0, 4, "LimitedBeadingStrategy+RedistributeBeadingStrategy+DistributedBeadingStrategy"},
        {true, 0, 4, "LimitedBeadingStrategy+Widening+RedistributeBeadingStrategy+DistributedBeadingStrategy"},
        {true, 20000, 6,
         "LimitedBeadingStrategy+OuterWallOfsetBeadingStrategy+Widening+RedistributeBeadingStrategy+DistributedBeadingStrategy"},
        {false, 20000, 2, "LimitedBeadingStrategy+OuterWallOfsetBeadingStrategy+RedistributeBeadingStrategy+DistributedBeadingStrategy"},
    };
    for (const Case &c : cases) {
        const BeadingStrategyPtr s = BeadingStrategyFactory::makeStrategy(W, w, transition, float(angle), c.thin_walls, 340000,
                                                                           100000, split, add, c.max_beads, c.offset, 1, 0.5);
        EXPECT_EQ(s->toString(), c.chain);
        EXPECT_EQ(s->getTransitioningLength(0), 10000);
        EXPECT_EQ(s->getTransitioningLength(2), transition);
        EXPECT_EQ(s->getTransitioningAngle(), double(float(angle)));
        EXPECT_EQ(s->getSplitMiddleThreshold(), split);
    }
    // With one wall per side the base lays outer-width beads: the thickness of
    // three beads is then three outer widths.
    EXPECT_EQ(BeadingStrategyFactory::makeStrategy(W, w, transition, float(angle), false, 340000, 100000, split, add, 2, 0, 1, 0.5)
                  ->getTransitionThickness(2),
              3 * W - 10000);
    EXPECT_EQ(BeadingStrategyFactory::makeStrategy(W, w, transition, float(angle), false, 340000, 100000, split, add, 4, 0, 1, 0.5)
                  ->getTransitionThickness(4),
              3 * w + 2 * W - 10000);
}

// Over a sweep of thicknesses the whole chain gives beads that fit the region.
TEST(BeadingStrategy, ChainSweepStaysWithinTheRegion)
{
    for (coord_t max_beads : {2, 4, 6}) {
        const BeadingStrategyPtr s = BeadingStrategyFactory::makeStrategy(W, w, transition, float(angle), true, 340000, 100000,
                                                                           split, add, max_beads, 0, 2, 0.5);
        coord_t previous_count = 0;
        for (coord_t t = 0; t < 5000000; t += 7919) {
            const coord_t n = s->getOptimalBeadCount(t);
            EXPECT_LE(n, max_beads + 1);
            EXPECT_GE(n, previous_count) << "the count never drops as the region thickens, t = " << t;
            previous_count = n;
            const Beading b = s->compute(t, n);
            ASSERT_EQ(b.bead_widths.size(), b.toolpath_locations.size());
            EXPECT_EQ(b.total_thickness, t);
            const coord_t sum = std::accumulate(b.bead_widths.begin(), b.bead_widths.end(), coord_t(0));
            if (t >= w) {
                EXPECT_EQ(sum + b.left_over, t) << "t = " << t;
            }
            for (size_t i = 0; i < b.bead_widths.size(); ++i) {
                EXPECT_GE(b.bead_widths[i], 0);
                EXPECT_GE(b.toolpath_locations[i], 0);
                EXPECT_LE(b.toolpath_locations[i], t);
                if (i > 0) {
                    EXPECT_GE(b.toolpath_locations[i], b.toolpath_locations[i - 1]) << "t = " << t;
                }
            }
            if (n > max_beads) {
                EXPECT_EQ(std::count(b.bead_widths.begin(), b.bead_widths.end(), 0), 2);
            }
        }
    }
}
