#pragma once
// Joins the short pieces the skeleton emits for one inset into long open
// lines and closed loops. Works on lists of wall lines and of polygons.
//
// Distances are scaled. Even wall lines keep their direction (they are only
// attached end to start); odd lines and polygons may be reversed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "core/perimeters/arachne/PathsPointIndex.hpp"
#include "core/perimeters/arachne/SparseGrid.hpp"

namespace Kerfa::Arachne {

namespace stitch_detail {

inline ExtrusionJunctions &junctions(ExtrusionLine &line) { return line.junctions; }
inline const ExtrusionJunctions &junctions(const ExtrusionLine &line) { return line.junctions; }
inline Points &junctions(Polygon &polygon) { return polygon.points; }
inline const Points &junctions(const Polygon &polygon) { return polygon.points; }
inline const Point &position(const ExtrusionJunction &junction) { return junction.position; }
inline const Point &position(const Point &point) { return point; }

inline int64_t trunc_distance(const Point &a, const Point &b)
{
    const Point d = a - b;
    return int64_t(std::sqrt(double(d.x() * d.x() + d.y() * d.y())));
}
inline int64_t length2(const Point &v) { return v.x() * v.x() + v.y() * v.y(); }

inline int64_t open_length(const ExtrusionLine &line) { return line.getLength(); }
inline int64_t open_length(const Polygon &polygon)
{
    int64_t len = 0;
    for (size_t i = 1; i < polygon.points.size(); ++i)
        len += trunc_distance(polygon.points[i - 1], polygon.points[i]);
    return len;
}

template<class Paths> struct PathsPointIndexLocator
{
    Point operator()(const PathsPointIndex<Paths> &index) const { return index.p(); }
};

} // namespace stitch_detail

template<class Paths, class Path, class Junction>
class PolylineStitcher
{
public:
    using Index = PathsPointIndex<Paths>;

    static bool canReverse(const Index &index);
    static bool canConnect(const Path &a, const Path &b);
    static bool isOdd(const Path &path);

    // Open results go to `result_lines`, closed ones to `result_polygons`.
    // Pieces without points take no part.
    static void stitch(const Paths &lines, Paths &result_lines, Paths &result_polygons, coord_t max_stitch_distance = 10,
                       coord_t snap_distance = 10)
    {
        using namespace stitch_detail;
        if (lines.empty())
            return;

        SparsePointGrid<Index, PathsPointIndexLocator<Paths>> grid(max_stitch_distance, lines.size() * 2, 1.f);
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t n = junctions(lines[i]).size();
            if (n == 0)
                continue;
            grid.insert(Index(&lines, uint32_t(i), 0));
            grid.insert(Index(&lines, uint32_t(i), uint32_t(n - 1)));
        }

        std::vector<bool> processed(lines.size(), false);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (processed[i] || junctions(lines[i]).empty())
                continue;
            processed[i] = true;
            Path chain = lines[i];
            bool should_close = isOdd(lines[i]);
            bool closing = false;

            for (const bool reverse_pass : {false, true}) {
                if (reverse_pass)
                    std::reverse(junctions(chain).begin(), junctions(chain).end());
                int64_t chain_length = open_length(chain);

                while (true) {
                    const Point from = position(junctions(chain).back());
                    Index best;
                    int64_t best_distance = std::numeric_limits<int64_t>::max();
                    grid.processNearby(from, max_stitch_distance, [&](const Index &nearby) {
                        const Point p = nearby.p();
                        int64_t dist = trunc_distance(p, from);
                        if (dist > max_stitch_distance)
                            return true;
                        bool is_closing = false;
                        if (length2(p - position(junctions(chain).front())) < snap_distance * snap_distance) {
                            // Too small a loop to close yet.
                            if (chain_length + dist < 3 * max_stitch_distance || junctions(chain).size() <= 2)
                                return true;
                            is_closing = true;
                            // Prefer closing what should be a loop, else prefer going on.
                            dist += should_close ? -10000 : 10000;
                        }
                        if (!is_closing && processed[nearby.path_index])
                            return true;
                        const bool reverses = reverse_pass ? nearby.point_index == 0 : nearby.point_index != 0;
                        if (reverses && !canReverse(nearby))
                            return true;
                        if (!canConnect(chain, lines[nearby.path_index]))
                            return true;
                        if (dist < best_distance) {
                            best_distance = dist;
                            best = nearby;
                            closing = is_closing;
                        }
                        return dist >= snap_distance;
                    });

                    if (!best.initialized() || closing)
                        break;

                    const Path &piece = lines[best.path_index];
                    const auto &piece_junctions = junctions(piece);
                    auto &chain_junctions = junctions(chain);
                    const Point old_end = position(chain_junctions.back());
                    const bool skip_first = trunc_distance(old_end, best.p()) < snap_distance;
                    const size_t old_size = chain_junctions.size();
                    if (best.point_index == 0)
                        chain_junctions.insert(chain_junctions.end(), piece_junctions.begin() + (skip_first ? 1 : 0),
                                               piece_junctions.end());
                    else
                        chain_junctions.insert(chain_junctions.end(), piece_junctions.rbegin() + (skip_first ? 1 : 0),
                                               piece_junctions.rend());
                    for (size_t k = old_size; k < chain_junctions.size(); ++k)
                        chain_length += trunc_distance(position(chain_junctions[k - 1]), position(chain_junctions[k]));
                    if (isOdd(piece))
                        should_close = false;
                    processed[best.path_index] = true;
                }

                if (closing) {
                    if (reverse_pass)
                        std::reverse(junctions(chain).begin(), junctions(chain).end());
                    break;
                }
            }

            if (closing) {
                result_polygons.push_back(std::move(chain));
            } else {
                if (!canReverse(Index(&lines, uint32_t(i), 0)))
                    std::reverse(junctions(chain).begin(), junctions(chain).end());
                result_lines.push_back(std::move(chain));
            }
        }
    }
};

using ExtrusionLineStitcher = PolylineStitcher<VariableWidthLines, ExtrusionLine, ExtrusionJunction>;
using PolygonStitcher = PolylineStitcher<Polygons, Polygon, Point>;

template<> inline bool ExtrusionLineStitcher::canReverse(const Index &index) { return (*index.paths)[index.path_index].odd; }
template<> inline bool ExtrusionLineStitcher::canConnect(const ExtrusionLine &a, const ExtrusionLine &b) { return a.odd == b.odd; }
template<> inline bool ExtrusionLineStitcher::isOdd(const ExtrusionLine &line) { return line.odd; }
template<> inline bool PolygonStitcher::canReverse(const Index &) { return true; }
template<> inline bool PolygonStitcher::canConnect(const Polygon &, const Polygon &) { return true; }
template<> inline bool PolygonStitcher::isOdd(const Polygon &) { return false; }

} // namespace Kerfa::Arachne
