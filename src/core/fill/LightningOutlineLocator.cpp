#include "core/fill/LightningOutlineLocator.hpp"

#include <algorithm>
#include <limits>

#include "core/geometry/index/EdgeGrid.hpp"

namespace Kerfa::FillLightning {

namespace {

struct Nearest
{
    double d2 = std::numeric_limits<double>::max();
    size_t polygon = std::numeric_limits<size_t>::max();
    size_t edge = std::numeric_limits<size_t>::max();
    Point point { 0, 0 };
};

// Edge `i` of a polygon runs from point i - 1 to point i. Equal distances go
// to the edge first in outline order, as in a scan.
void consider(const Vec2d &q, const Points &pts, size_t polygon, size_t i, Nearest &best)
{
    const Point &a = pts[i == 0 ? pts.size() - 1 : i - 1];
    const Point &b = pts[i];
    const Vec2d v = (b - a).cast<double>();
    const double l2 = v.squaredNorm();
    Point closest;
    double d2;
    const double t = l2 == 0. ? 0. : (q - a.cast<double>()).dot(v) / l2;
    if (l2 == 0. || t <= 0.) {
        closest = a;
        d2 = (q - a.cast<double>()).squaredNorm();
    } else if (t >= 1.) {
        closest = b;
        d2 = (q - b.cast<double>()).squaredNorm();
    } else {
        const Vec2d proj = a.cast<double>() + t * v;
        closest = Point(coord_t(proj.x()), coord_t(proj.y()));
        d2 = (q - proj).squaredNorm();
    }
    if (d2 < best.d2 ||
        (d2 == best.d2 && (polygon < best.polygon || (polygon == best.polygon && i < best.edge))))
        best = Nearest { d2, polygon, i, closest };
}

} // namespace

OutlineLocator::OutlineLocator(const Polygons &outlines, const EdgeGrid::Grid *grid) : m_outlines(&outlines)
{
    if (grid == nullptr || grid->resolution() <= 0)
        return;
    // The grid keeps the non-empty polygons in order, pointing at their points.
    size_t p = 0;
    for (const EdgeGrid::Contour &contour : grid->contours()) {
        while (p < outlines.size() && outlines[p].points.data() != contour.begin())
            ++p;
        if (p == outlines.size() || contour.size() != outlines[p].points.size())
            return;
        m_contour_polygon.push_back(p++);
    }
    m_grid = grid;
}

Point OutlineLocator::closest(const Point &q) const
{
    const Vec2d qd = q.cast<double>();
    Nearest best;
    const Polygons &outlines = *m_outlines;
    if (m_grid == nullptr || !m_grid->bbox().contains(q)) {
        for (size_t p = 0; p < outlines.size(); ++p)
            if (outlines[p].points.size() >= 3)
                for (size_t i = 0; i < outlines[p].points.size(); ++i)
                    consider(qd, outlines[p].points, p, i, best);
        return best.point;
    }
    // Rings of cells around q's cell: after ring k every edge not yet seen is
    // at least k cells away, so the search stops once the best is nearer.
    const EdgeGrid::Grid &grid = *m_grid;
    const coord_t cs = grid.resolution();
    const int64_t rows = int64_t(grid.rows()), cols = int64_t(grid.cols());
    const int64_t r0 = std::min(rows - 1, int64_t((q.y() - grid.bbox().min.y()) / cs));
    const int64_t c0 = std::min(cols - 1, int64_t((q.x() - grid.bbox().min.x()) / cs));
    auto visit = [&](int64_t r, int64_t c) {
        if (r < 0 || r >= rows || c < 0 || c >= cols)
            return;
        const auto [begin, end] = grid.cell_edges(size_t(r), size_t(c));
        for (auto it = begin; it != end; ++it) {
            const size_t p = m_contour_polygon[it->first];
            const Points &pts = outlines[p].points;
            if (pts.size() >= 3)
                consider(qd, pts, p, it->second + 1 == pts.size() ? 0 : it->second + 1, best);
        }
    };
    const int64_t max_ring = std::max(rows, cols);
    for (int64_t k = 0; k <= max_ring; ++k) {
        if (k == 0) {
            visit(r0, c0);
        } else {
            for (int64_t c = c0 - k; c <= c0 + k; ++c) {
                visit(r0 - k, c);
                visit(r0 + k, c);
            }
            for (int64_t r = r0 - k + 1; r < r0 + k; ++r) {
                visit(r, c0 - k);
                visit(r, c0 + k);
            }
        }
        const double reach = double(k) * double(cs);
        if (best.polygon != std::numeric_limits<size_t>::max() && best.d2 < reach * reach)
            break;
    }
    return best.point;
}

} // namespace Kerfa::FillLightning
