#include "core/Exception.hpp"
#include "core/gcode/ExtruderOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

using namespace Kerfa;

namespace {

using Extruders = std::vector<unsigned int>;

double path_cost(const FlushMatrix &costs, const Extruders &path, std::optional<unsigned int> start)
{
    double sum = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i > 0)
            sum += costs[path[i - 1]][path[i]];
        else if (start && *start != path[0])
            sum += costs[*start][path[0]];
    }
    return sum;
}

// Every order of the layer's extruders (the start, when the layer uses it,
// printed first): the least total cost.
double brute_force_cost(const FlushMatrix &costs, Extruders extruders, std::optional<unsigned int> start)
{
    std::sort(extruders.begin(), extruders.end());
    double best = std::numeric_limits<double>::max();
    do {
        if (start && std::find(extruders.begin(), extruders.end(), *start) != extruders.end() && extruders.front() != *start)
            continue;
        best = std::min(best, path_cost(costs, extruders, start));
    } while (std::next_permutation(extruders.begin(), extruders.end()));
    return best;
}

FlushMatrix random_costs(std::mt19937 &rng, size_t n)
{
    std::uniform_int_distribution<int> dist(0, 500);
    FlushMatrix costs(n, std::vector<float>(n, 0.f));
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            costs[a][b] = a == b ? 0.f : float(dist(rng));
    return costs;
}

} // namespace

TEST(ExtruderOrder, MatchesBruteForceOnRandomCosts)
{
    std::mt19937 rng(20261217);
    for (int round = 0; round < 300; ++round) {
        const size_t filaments = 2 + size_t(round % 7); // 2 .. 8
        const FlushMatrix costs = random_costs(rng, filaments);
        Extruders all(filaments);
        std::iota(all.begin(), all.end(), 0u);
        std::shuffle(all.begin(), all.end(), rng);
        const size_t used = 1 + size_t(rng()) % filaments;
        const Extruders layer(all.begin(), all.begin() + std::ptrdiff_t(used));
        std::optional<unsigned int> start;
        if (round % 3 != 0)
            start = unsigned(rng() % filaments); // in the layer or not
        SCOPED_TRACE("round " + std::to_string(round));

        const Extruders order = get_extruders_order(costs, layer, start);
        Extruders sorted_order = order, sorted_layer = layer;
        std::sort(sorted_order.begin(), sorted_order.end());
        std::sort(sorted_layer.begin(), sorted_layer.end());
        ASSERT_EQ(sorted_order, sorted_layer) << "the order holds exactly the layer's extruders";
        if (start && std::find(layer.begin(), layer.end(), *start) != layer.end()) {
            EXPECT_EQ(order.front(), *start);
        }
        if (!start) {
            EXPECT_EQ(order.front(), layer.front()) << "without a start the first listed extruder begins";
        }
        const std::optional<unsigned int> effective = start ? start : std::optional<unsigned int>(layer.front());
        EXPECT_NEAR(path_cost(costs, order, effective), brute_force_cost(costs, layer, effective), 1e-3);
    }
}

TEST(ExtruderOrder, TieRulesAndStartHandling)
{
    const FlushMatrix equal = uniform_flush_matrix(3, 5.f);
    FlushMatrix cheap_to_1(3, std::vector<float>(3, 0.f));
    cheap_to_1[0][1] = 10;
    cheap_to_1[0][2] = 100;
    cheap_to_1[1][2] = cheap_to_1[2][1] = 10;
    struct Case
    {
        const char *name;
        const FlushMatrix *costs;
        Extruders layer;
        std::optional<unsigned int> start;
        Extruders expected;
    };
    const Case cases[] = {
        { "equal costs, start used", &equal, { 0, 1, 2 }, 1u, { 1, 2, 0 } },
        { "equal costs, no start", &equal, { 0, 1, 2 }, std::nullopt, { 0, 2, 1 } },
        { "unused start left out", &cheap_to_1, { 1, 2 }, 0u, { 1, 2 } },
        { "single extruder keeps it", &equal, { 2 }, 0u, { 2 } },
        { "single extruder, no start", &equal, { 1 }, std::nullopt, { 1 } },
        { "empty layer", &equal, {}, 1u, {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(get_extruders_order(*c.costs, c.layer, c.start), c.expected) << c.name;
}

TEST(ExtruderOrder, AboveTheExactLimitStillOrdersEveryExtruder)
{
    const size_t n = EXACT_EXTRUDER_ORDER_LIMIT + 8;
    // Changing between neighbours costs 1, anything else 100: the cheapest
    // path walks the extruders in sequence.
    FlushMatrix costs(n, std::vector<float>(n, 100.f));
    for (size_t a = 0; a < n; ++a) {
        costs[a][a] = 0.f;
        if (a + 1 < n)
            costs[a][a + 1] = costs[a + 1][a] = 1.f;
    }
    Extruders layer(n);
    std::iota(layer.begin(), layer.end(), 0u);
    std::mt19937 rng(7);
    std::shuffle(layer.begin(), layer.end(), rng);
    const Extruders order = get_extruders_order(costs, layer, 0u);
    Extruders expected(n);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(order, expected);
}

TEST(ExtruderOrder, ExtruderWithoutCostRowIsRejected)
{
    const FlushMatrix costs = uniform_flush_matrix(2, 1.f);
    EXPECT_THROW(get_extruders_order(costs, { 0, 2 }), InvalidArgument);
    EXPECT_THROW(get_extruders_order(costs, { 0, 1 }, 3u), InvalidArgument);
}
