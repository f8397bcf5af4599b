#include "core/gcode/ExtruderOrder.hpp"

#include "core/Exception.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace Kerfa {

namespace {

// Unreached entries of the search; a path through them never wins.
constexpr float UNREACHED = 2147483648.f;

double path_cost(const FlushMatrix &costs, const std::vector<unsigned int> &path)
{
    double sum = 0;
    for (size_t i = 1; i < path.size(); ++i)
        sum += costs[path[i - 1]][path[i]];
    return sum;
}

// Exact: shortest path from position 0 over every position, by subsets.
// Subsets always hold position 0, so they are stored without that bit.
std::vector<unsigned int> exact_order(const FlushMatrix &costs, const std::vector<unsigned int> &list, bool has_start)
{
    const size_t n = list.size();
    const size_t subsets = size_t(1) << (n - 1);
    std::vector<float> best(subsets * n, UNREACHED);
    std::vector<int8_t> pred(subsets * n, -1);
    auto at = [n](size_t mask, size_t k) { return (mask >> 1) * n + k; };
    best[at(1, 0)] = 0.f;
    const size_t full = (size_t(1) << n) - 1;
    for (size_t mask = 1; mask <= full; mask += 2) {
        for (size_t k = 0; k < n; ++k) {
            if (!(mask & (size_t(1) << k)))
                continue;
            const size_t without = mask & ~(size_t(1) << k);
            if (!(without & 1))
                continue; // only position 0 may be left out last: nothing reaches it
            for (size_t m = 0; m < n; ++m) {
                if (!(without & (size_t(1) << m)))
                    continue;
                const float from = best[at(without, m)];
                if (from >= UNREACHED)
                    continue;
                const float candidate = from + costs[list[m]][list[k]];
                if (candidate < best[at(mask, k)]) {
                    best[at(mask, k)] = candidate;
                    pred[at(mask, k)] = int8_t(m);
                }
            }
        }
    }
    size_t end = 0;
    float end_cost = std::numeric_limits<float>::max();
    for (size_t k = 0; k < n; ++k) {
        if (has_start && list[k] == list[0])
            continue;
        if (best[at(full, k)] < end_cost) {
            end_cost = best[at(full, k)];
            end = k;
        }
    }
    std::vector<unsigned int> out;
    out.reserve(n);
    size_t mask = full;
    int k = int(end);
    while (k >= 0) {
        out.push_back(list[size_t(k)]);
        const int p = pred[at(mask, size_t(k))];
        mask &= ~(size_t(1) << k);
        k = p;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Above the exact limit: nearest neighbour from position 0, then one pass
// moving each later extruder to the place that lowers the total most.
std::vector<unsigned int> approximate_order(const FlushMatrix &costs, std::vector<unsigned int> list)
{
    for (size_t i = 1; i < list.size(); ++i) {
        size_t nearest = i;
        for (size_t j = i + 1; j < list.size(); ++j)
            if (costs[list[i - 1]][list[j]] < costs[list[i - 1]][list[nearest]])
                nearest = j;
        std::swap(list[i], list[nearest]);
    }
    for (size_t i = 1; i < list.size(); ++i) {
        double best_cost = path_cost(costs, list);
        std::vector<unsigned int> best_path;
        for (size_t j = 1; j < list.size(); ++j) {
            if (j == i)
                continue;
            std::vector<unsigned int> moved = list;
            const unsigned int e = moved[i];
            moved.erase(moved.begin() + std::ptrdiff_t(i));
            moved.insert(moved.begin() + std::ptrdiff_t(j), e);
            const double c = path_cost(costs, moved);
            if (c < best_cost) {
                best_cost = c;
                best_path = std::move(moved);
            }
        }
        if (!best_path.empty())
            list = std::move(best_path);
    }
    return list;
}

} // namespace

std::vector<unsigned int> get_extruders_order(const FlushMatrix &costs, std::vector<unsigned int> extruders,
                                              std::optional<unsigned int> start)
{
    if (extruders.empty())
        return {};
    auto check = [&costs](unsigned int e) {
        if (e >= costs.size())
            throw InvalidArgument("extruder order: extruder " + std::to_string(e + 1) + " has no row in a " +
                                  std::to_string(costs.size()) + " x " + std::to_string(costs.size()) + " flush matrix");
    };
    for (unsigned int e : extruders)
        check(e);
    bool inserted = false;
    if (start) {
        check(*start);
        auto it = std::find(extruders.begin(), extruders.end(), *start);
        if (it != extruders.end()) {
            std::iter_swap(extruders.begin(), it);
        } else {
            extruders.insert(extruders.begin(), *start);
            inserted = true;
        }
    }
    std::vector<unsigned int> out;
    if (extruders.size() <= EXACT_EXTRUDER_ORDER_LIMIT) {
        out = exact_order(costs, extruders, start.has_value());
    } else {
        BOOST_LOG_TRIVIAL(info) << "Extruder order: " << extruders.size() << " extruders on one layer exceed the exact search limit of "
                                << EXACT_EXTRUDER_ORDER_LIMIT << "; using a nearest-neighbour order with one improvement pass";
        out = approximate_order(costs, std::move(extruders));
    }
    if (inserted)
        out.erase(out.begin());
    return out;
}

} // namespace Kerfa
