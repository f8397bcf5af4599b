// Print order of variable-width wall lines.

#include "core/perimeters/ArachneWallOrder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/geometry/primitives/MultiPoint.hpp"
#include "core/perimeters/arachne/RegionOrder.hpp"

namespace Kerfa {

namespace Arachne {

Points to_points(const ExtrusionLine &line)
{
    Points points;
    points.reserve(line.junctions.size());
    for (const ExtrusionJunction &junction : line.junctions)
        points.push_back(junction.position);
    return points;
}

} // namespace Arachne

void bringContoursToFront(PerimeterGeneratorArachneExtrusions &ordered)
{
    std::stable_partition(ordered.begin(), ordered.end(), [](const PerimeterGeneratorArachneExtrusion &e) {
        return e.extrusion->is_contour() && e.extrusion->inset_index == 0;
    });
}

std::vector<int> findAllTouchingPerimeters(const PerimeterGeneratorArachneExtrusions &extrusions,
                                           const tsl::ordered_set<int> &current_indices, uint64_t threshold_external,
                                           uint64_t threshold_internal, uint64_t considered_inset_index)
{
    tsl::ordered_set<int> touching;
    for (const int c : current_indices) {
        const Arachne::ExtrusionLine &current = *extrusions[size_t(c)].extrusion;
        if (current.junctions.empty())
            continue;
        const Points points = Arachne::to_points(current);
        const double threshold = double(current.inset_index == 0 ? threshold_external : threshold_internal);
        for (size_t j = 0; j < extrusions.size(); ++j) {
            const Arachne::ExtrusionLine &other = *extrusions[j].extrusion;
            if (current_indices.count(int(j)) != 0 || other.inset_index != considered_inset_index ||
                other.inset_index == 0 || other.junctions.empty())
                continue;
            if (MultiPoint::minimumDistanceBetweenLinesDefinedByPoints(points, Arachne::to_points(other)) <= threshold)
                touching.insert(int(j));
        }
    }
    return std::vector<int>(touching.begin(), touching.end());
}

PerimeterGeneratorArachneExtrusions reorderPerimetersByProximity(PerimeterGeneratorArachneExtrusions extrusions,
                                                                 uint64_t threshold_external,
                                                                 uint64_t threshold_internal)
{
    PerimeterGeneratorArachneExtrusions result;
    result.reserve(extrusions.size());
    std::vector<bool> placed(extrusions.size(), false);
    auto place = [&](int index) {
        result.push_back(extrusions[size_t(index)]);
        placed[size_t(index)] = true;
    };
    auto longest = [&](const std::vector<int> &indices) {
        size_t best = 0;
        int64_t best_length = -1;
        for (size_t k = 0; k < indices.size(); ++k) {
            const int64_t length = extrusions[size_t(indices[k])].extrusion->getLength();
            if (length > best_length) {
                best_length = length;
                best = k;
            }
        }
        return best;
    };

    for (size_t i = 0; i < extrusions.size(); ++i) {
        if (extrusions[i].extrusion->inset_index != 0 || placed[i])
            continue;
        std::vector<int> touching =
            findAllTouchingPerimeters(extrusions, tsl::ordered_set<int>{ int(i) }, threshold_external, threshold_internal, 1);
        if (!touching.empty())
            std::swap(touching[longest(touching)], touching.back());
        place(int(i));
        for (const int t : touching)
            if (!placed[size_t(t)])
                place(t);

        for (uint64_t level = 2;; ++level) {
            std::vector<int> found =
                findAllTouchingPerimeters(extrusions, tsl::ordered_set<int>(touching.begin(), touching.end()),
                                          threshold_external, threshold_internal, level);
            if (found.empty())
                break;
            std::erase_if(found, [&](int f) { return placed[size_t(f)]; });
            if (found.size() >= 2)
                std::swap(found[longest(found)], found.front());
            for (const int f : found)
                place(f);
            touching = std::move(found);
        }
    }
    for (size_t i = 0; i < extrusions.size(); ++i)
        if (!placed[i])
            place(int(i));
    return result;
}


using Arachne::ExtrusionLine;
using Arachne::VariableWidthLines;

// All lines in print order: neighbours constrained by the region order, the
// nearest free line next.
PerimeterGeneratorArachneExtrusions order_arachne_walls(std::vector<VariableWidthLines> &insets, bool outer_to_inner)
{
    std::vector<ExtrusionLine *> table;
    auto add_inset = [&table](VariableWidthLines &inset) {
        for (ExtrusionLine &line : inset)
            table.push_back(&line);
    };
    if (outer_to_inner)
        for (VariableWidthLines &inset : insets)
            add_inset(inset);
    else
        for (auto it = insets.rbegin(); it != insets.rend(); ++it)
            add_inset(*it);

    std::unordered_map<const ExtrusionLine *, size_t> position_of;
    for (size_t i = 0; i < table.size(); ++i)
        position_of.emplace(table[i], i);

    std::vector<size_t> blocked_count(table.size(), 0);
    std::vector<std::vector<size_t>> blocks(table.size());
    const std::vector<const ExtrusionLine *> const_table(table.begin(), table.end());
    for (const Arachne::LineOrderPair &pair : Arachne::getRegionOrder(const_table, outer_to_inner)) {
        const size_t before = position_of.at(pair.first), after = position_of.at(pair.second);
        ++blocked_count[after];
        blocks[before].push_back(after);
    }

    PerimeterGeneratorArachneExtrusions ordered;
    ordered.reserve(table.size());
    std::vector<bool> placed(table.size(), false);
    Point current = !table.empty() && !table.front()->junctions.empty() ? table.front()->junctions.front().position
                                                                         : Point(0, 0);
    std::vector<size_t> candidates;
    while (ordered.size() < table.size()) {
        candidates.clear();
        for (size_t i = 0; i < table.size(); ++i)
            if (!placed[i] && blocked_count[i] == 0)
                candidates.push_back(i);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](size_t a, size_t b) { return !table[a]->closed && table[b]->closed; });

        constexpr double unset = std::numeric_limits<double>::max();
        size_t best = table.size();
        double best_distance = unset;
        bool best_closed = false;
        for (const size_t c : candidates) {
            const ExtrusionLine &line = *table[c];
            if (line.junctions.empty()) {
                if (best_distance == unset) {
                    best = c;
                    best_closed = line.closed;
                }
                continue;
            }
            const double distance = (line.junctions.front().position - current).cast<double>().norm();
            if (distance < best_distance && (line.closed || best_distance != unset || !best_closed)) {
                best = c;
                best_distance = distance;
                best_closed = line.closed;
            }
        }
        if (best == table.size()) // the constraints form a cycle
            best = size_t(std::find(placed.begin(), placed.end(), false) - placed.begin());

        ExtrusionLine &line = *table[best];
        ordered.push_back({ &line, line.is_contour() });
        placed[best] = true;
        for (const size_t after : blocks[best])
            --blocked_count[after];
        if (!line.junctions.empty())
            current = line.closed ? line.junctions.front().position : line.junctions.back().position;
    }
    return ordered;
}

// Within each run starting at an outer wall: the walls from the innermost
// back to the second inset first, then the outer wall and the first inset.
void rewrite_inner_outer_inner(PerimeterGeneratorArachneExtrusions &ordered)
{
    const PerimeterGeneratorArachneExtrusions snapshot = ordered;
    const long size = long(snapshot.size());
    long position = 0;
    while (position < size) {
        long outer = -1, first_internal = -1, second_internal = -1, last = size - 1;
        long i = position;
        for (; i < size; ++i) {
            const size_t index = snapshot[size_t(i)].extrusion->inset_index;
            if (index == 0) {
                if (outer == -1)
                    outer = i;
                if (first_internal != -1) {
                    last = i - 1;
                    --i;
                    break;
                }
            } else if (index == 1) {
                if (first_internal == -1 && outer != -1 && i > outer)
                    first_internal = i;
            } else if (index == 2) {
                if (second_internal == -1 && outer != -1 && i > first_internal)
                    second_internal = i;
            }
        }
        if (outer != -1 && first_internal != -1 && second_internal != -1) {
            long out = position;
            for (long k = last; k >= second_internal; --k)
                ordered[size_t(out++)] = snapshot[size_t(k)];
            for (long k = position; k < second_internal; ++k)
                ordered[size_t(out++)] = snapshot[size_t(k)];
        }
        position = i + 1;
    }
}

} // namespace Kerfa
