#include "core/geometry/index/ClosestPointInRadiusLookup.hpp"

namespace Kerfa {

Polylines chain_lines(const std::vector<Line> &lines, double tolerance)
{
    Polylines out;
    ClosestPointInRadiusLookup<LineEnd, LineEndAccessor> lookup(tolerance);
    for (const Line &line : lines) {
        lookup.insert(LineEnd{&line, true});
        lookup.insert(LineEnd{&line, false});
    }
    std::vector<bool> used(lines.size(), false);
    const double tolerance2 = tolerance * tolerance;
    auto take = [&](const Line &line) {
        used[size_t(&line - lines.data())] = true;
        lookup.erase(LineEnd{&line, true});
        lookup.erase(LineEnd{&line, false});
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (used[i])
            continue;
        take(lines[i]);
        Polyline pl(lines[i].a, lines[i].b);
        for (int side = 0; side < 2;) {
            const auto [found, d2] = lookup.find(pl.last_point());
            if (found != nullptr && d2 < tolerance2) {
                const LineEnd end = *found;
                Point &last = pl.points.back();
                last = Point(coord_t((double(last.x()) + double(end.point().x())) * 0.5),
                             coord_t((double(last.y()) + double(end.point().y())) * 0.5));
                pl.points.push_back(end.other_point());
                take(*end.line);
            } else {
                pl.reverse();
                ++side;
            }
        }
        out.emplace_back(std::move(pl));
    }
    return out;
}

} // namespace Kerfa
