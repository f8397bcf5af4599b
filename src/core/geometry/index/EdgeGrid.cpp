#include "core/geometry/index/EdgeGrid.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/Exception.hpp"
#include "core/utils/PNG.hpp"

namespace Kerfa::EdgeGrid {

Lines Contour::get_segments() const
{
    Lines out;
    if (num_segments() < 3)
        return out;
    out.reserve(num_segments());
    for (const Point *p = m_begin; p + 1 != m_end; ++p)
        out.emplace_back(p[0], p[1]);
    if (closed())
        out.emplace_back(m_end[-1], m_begin[0]);
    return out;
}

namespace {

// An open list whose last point repeats its first is registered closed without the repeat.
void add_open_or_closed(std::vector<Contour> &contours, const Points &pts)
{
    if (pts.front() == pts.back())
        contours.emplace_back(pts.data(), pts.size() - 1, false);
    else
        contours.emplace_back(pts, true);
}

} // namespace

void Grid::create(const Polygons &polygons, coord_t resolution)
{
    m_contours.clear();
    m_contours.reserve(polygons.size());
    for (const Polygon &p : polygons)
        if (!p.points.empty())
            m_contours.emplace_back(p.points, false);
    create_from_m_contours(resolution);
}

void Grid::create(const std::vector<const Polygon *> &polygons, coord_t resolution)
{
    m_contours.clear();
    m_contours.reserve(polygons.size());
    for (const Polygon *p : polygons)
        if (!p->points.empty())
            m_contours.emplace_back(p->points, false);
    create_from_m_contours(resolution);
}

void Grid::create(const std::vector<Points> &polygons, coord_t resolution, bool open)
{
    m_contours.clear();
    m_contours.reserve(polygons.size());
    for (const Points &p : polygons)
        if (p.size() > 1) {
            if (open)
                add_open_or_closed(m_contours, p);
            else
                m_contours.emplace_back(p, false);
        }
    create_from_m_contours(resolution);
}

void Grid::create(const Polygons &polygons, const Polylines &polylines, coord_t resolution)
{
    m_contours.clear();
    m_contours.reserve(polygons.size() + polylines.size());
    for (const Polyline &pl : polylines)
        if (pl.points.size() > 1)
            add_open_or_closed(m_contours, pl.points);
    for (const Polygon &p : polygons)
        if (p.points.size() > 1)
            m_contours.emplace_back(p.points, false);
    create_from_m_contours(resolution);
}

void Grid::create(const ExPolygon &expoly, coord_t resolution)
{
    m_contours.clear();
    m_contours.reserve(expoly.holes.size() + 1);
    if (!expoly.contour.points.empty())
        m_contours.emplace_back(expoly.contour.points, false);
    for (const Polygon &hole : expoly.holes)
        if (!hole.points.empty())
            m_contours.emplace_back(hole.points, false);
    create_from_m_contours(resolution);
}

void Grid::create(const ExPolygons &expolygons, coord_t resolution)
{
    m_contours.clear();
    size_t n = 0;
    for (const ExPolygon &e : expolygons)
        n += e.holes.size() + 1;
    m_contours.reserve(n);
    for (const ExPolygon &expoly : expolygons) {
        if (!expoly.contour.points.empty())
            m_contours.emplace_back(expoly.contour.points, false);
        for (const Polygon &hole : expoly.holes)
            if (!hole.points.empty())
                m_contours.emplace_back(hole.points, false);
    }
    create_from_m_contours(resolution);
}

void Grid::create_from_m_contours(coord_t resolution)
{
    if (resolution <= 0)
        throw InvalidArgument("EdgeGrid: the cell size must be positive, got " + std::to_string(resolution));

    for (const Contour &c : m_contours)
        for (const Point *p = c.begin(); p != c.end(); ++p)
            m_bbox.merge(*p);
    // Keeps every contour point at least 16 units inside the grid.
    m_bbox.min -= Point(16, 16);
    m_bbox.max += Point(16, 16);

    m_resolution = resolution;
    m_cols = size_t((m_bbox.max.x() - m_bbox.min.x() + resolution - 1) / resolution);
    m_rows = size_t((m_bbox.max.y() - m_bbox.min.y() + resolution - 1) / resolution);
    m_cells.assign(m_rows * m_cols, Cell());
    m_signed_distance_field.clear();

    auto for_each_visit = [this](auto &&on_cell) {
        for (size_t ci = 0; ci < m_contours.size(); ++ci) {
            const Contour &c = m_contours[ci];
            for (size_t si = 0; si < c.num_segments(); ++si)
                walk_segment(c.segment_start(si), c.segment_end(si), [&](size_t row, size_t col) {
                    on_cell(m_cells[row * m_cols + col], ci, si);
                    return true;
                });
        }
    };

    for_each_visit([](Cell &cell, size_t, size_t) { ++cell.end; });
    size_t total = 0;
    for (Cell &cell : m_cells) {
        const size_t count = cell.end;
        cell.begin = total;
        total += count;
        cell.end = cell.begin;
    }
    m_cell_data.assign(total, CellEntry(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max()));
    for_each_visit([this](Cell &cell, size_t ci, size_t si) { m_cell_data[cell.end++] = CellEntry(ci, si); });
}

namespace {

struct SearchResult
{
    bool found = false;
    double distance = 0.;
    double sign = 0.;
    bool on_segment = false;
    size_t contour_idx = 0;
    size_t segment_idx = 0;
    double t = 0.;
};

} // namespace

// The window search shared by both distance queries.
static SearchResult search_closest(const Grid &grid, const Point &pt, coord_t radius)
{
    SearchResult res;
    const BoundingBox &bbox = grid.bbox();
    const coord_t r = grid.resolution();
    const coord_t px = pt.x() - bbox.min.x();
    const coord_t py = pt.y() - bbox.min.y();
    if (px + radius < 0 || py + radius < 0 || grid.rows() == 0 || grid.cols() == 0)
        return res;
    const coord_t c_lo = std::max<coord_t>(0, px - radius) / r;
    const coord_t c_hi = std::min<coord_t>((px + radius) / r, coord_t(grid.cols()) - 1);
    const coord_t r_lo = std::max<coord_t>(0, py - radius) / r;
    const coord_t r_hi = std::min<coord_t>((py + radius) / r, coord_t(grid.rows()) - 1);
    if (c_lo > c_hi || r_lo > r_hi)
        return res;

    double best = double(radius);
    for (coord_t row = r_lo; row <= r_hi; ++row)
        for (coord_t col = c_lo; col <= c_hi; ++col) {
            auto [it, end] = grid.cell_edges(size_t(row), size_t(col));
            for (; it != end; ++it) {
                const Contour &contour = grid.contours()[it->first];
                const size_t seg = it->second;
                const Point &a = contour.segment_start(seg);
                const Point &b = contour.segment_end(seg);
                const int64_t vx = b.x() - a.x(), vy = b.y() - a.y();
                const int64_t wx = pt.x() - a.x(), wy = pt.y() - a.y();
                const int64_t dot = wx * vx + wy * vy;
                const int64_t l2 = vx * vx + vy * vy;
                if (dot < 0) {
                    const double d = std::sqrt(double(wx * wx + wy * wy));
                    if (d < best) {
                        const Point &prev = contour.segment_prev(seg);
                        const int64_t ux = a.x() - prev.x(), uy = a.y() - prev.y();
                        if (wx * ux + wy * uy > 0) {
                            best = d;
                            res.found = true;
                            res.distance = d;
                            res.sign = (ux * vy <= uy * vx) ? -1. : 1.;
                            res.on_segment = false;
                            res.contour_idx = it->first;
                            res.segment_idx = seg;
                            res.t = 0.;
                        }
                    }
                } else if (dot <= l2 && l2 > 0) {
                    const int64_t c = wx * vy - wy * vx;
                    const double d = std::abs(double(c)) / std::sqrt(double(l2));
                    if (d < best) {
                        best = d;
                        res.found = true;
                        res.distance = d;
                        res.sign = c < 0 ? -1. : (c > 0 ? 1. : 0.);
                        res.on_segment = true;
                        res.contour_idx = it->first;
                        res.segment_idx = seg;
                        res.t = double(dot) / double(l2);
                    }
                }
            }
        }
    return res;
}

Grid::ClosestPointResult Grid::closest_point_signed_distance(const Point &pt, coord_t search_radius) const
{
    ClosestPointResult out;
    const SearchResult res = search_closest(*this, pt, search_radius);
    if (!res.found || res.distance > double(search_radius))
        return out;
    out.contour_idx = res.contour_idx;
    out.start_point_idx = res.segment_idx;
    out.distance = res.distance * res.sign;
    out.t = res.on_segment ? res.t : 0.;
    return out;
}

bool Grid::signed_distance_edges(const Point &pt, coord_t search_radius, double &result_min_dist,
                                 bool *on_segment) const
{
    const SearchResult res = search_closest(*this, pt, search_radius);
    if (!res.found || !(res.distance < double(search_radius)))
        return false;
    result_min_dist = res.distance * res.sign;
    if (on_segment != nullptr)
        *on_segment = res.on_segment;
    return true;
}

} // namespace Kerfa::EdgeGrid

namespace Kerfa::EdgeGrid {

void Grid::calculate_sdf()
{
    const size_t ncols = m_cols + 1;
    const size_t nrows = m_rows + 1;
    const size_t nodes = ncols * nrows;
    const float fmax = std::numeric_limits<float>::max();
    constexpr uint8_t undetermined = 4, direct = 2, negative = 1;
    std::vector<Vec2f32> L(nodes, Vec2f32(fmax, fmax));
    std::vector<uint8_t> flags(nodes, undetermined);
    m_signed_distance_field.assign(nodes, float(2 * m_resolution));

    // Direct distances from the edges of each cell to the 4x4 block of nodes around it.
    for (size_t row = 0; row < m_rows; ++row)
        for (size_t col = 0; col < m_cols; ++col) {
            auto [it, end] = cell_edges(row, col);
            for (; it != end; ++it) {
                const Contour &contour = m_contours[it->first];
                const Point &a = contour.segment_start(it->second);
                const Point &b = contour.segment_end(it->second);
                const int64_t vx = b.x() - a.x(), vy = b.y() - a.y();
                const int64_t l2 = vx * vx + vy * vy;
                for (int64_t i = int64_t(row) - 1; i <= int64_t(row) + 2; ++i) {
                    if (i < 0 || i >= int64_t(nrows))
                        continue;
                    for (int64_t j = int64_t(col) - 1; j <= int64_t(col) + 2; ++j) {
                        if (j < 0 || j >= int64_t(ncols))
                            continue;
                        const size_t node = size_t(i) * ncols + size_t(j);
                        const int64_t nx = m_bbox.min.x() + j * m_resolution;
                        const int64_t ny = m_bbox.min.y() + i * m_resolution;
                        const int64_t wx = nx - a.x(), wy = ny - a.y();
                        const int64_t dot = wx * vx + wy * vy;
                        if (dot < 0) {
                            const double d = std::sqrt(double(wx * wx + wy * wy));
                            if (d < double(m_signed_distance_field[node])) {
                                const Point &prev = contour.segment_prev(it->second);
                                const int64_t ux = a.x() - prev.x(), uy = a.y() - prev.y();
                                if (wx * ux + wy * uy > 0) {
                                    m_signed_distance_field[node] = float(d);
                                    flags[node] = direct | ((ux * vy < uy * vx) ? negative : 0);
                                    L[node] = Vec2f32(float(std::abs(wx)), float(std::abs(wy)));
                                }
                            }
                        } else if (dot <= l2 && l2 > 0) {
                            const int64_t c = wx * vy - wy * vx;
                            const double d = std::abs(double(c)) / std::sqrt(double(l2));
                            if (d < double(m_signed_distance_field[node])) {
                                m_signed_distance_field[node] = float(d);
                                flags[node] = direct | (c < 0 ? negative : 0);
                                const float k = float(c) / float(l2);
                                L[node] = Vec2f32(std::abs(float(vy) * k), std::abs(float(vx) * k));
                            }
                        }
                    }
                }
            }
        }

    const float r = float(m_resolution);
    auto take_sign = [&](size_t node, size_t from) {
        if ((flags[node] & undetermined) && !(flags[from] & undetermined))
            flags[node] = flags[from] & negative;
    };
    auto take_distance = [&](size_t node, size_t from, const Vec2f32 &step) {
        if (flags[node] & direct)
            return;
        const Vec2f32 candidate = L[from] + step;
        if (candidate.squaredNorm() < L[node].squaredNorm())
            L[node] = candidate;
    };
    // Forward rows 0..m_rows, then backward rows m_rows-1..0; each row: from the
    // vertical neighbour, left to right, right to left.
    auto sweep = [&](auto &&take, const Vec2f32 &vstep, const Vec2f32 &hstep) {
        auto do_row = [&](size_t i, int64_t from_row) {
            if (from_row >= 0 && from_row < int64_t(nrows))
                for (size_t j = 0; j < ncols; ++j)
                    take(i * ncols + j, size_t(from_row) * ncols + j, vstep);
            for (size_t j = 1; j < ncols; ++j)
                take(i * ncols + j, i * ncols + j - 1, hstep);
            for (size_t j = ncols - 1; j-- > 0;)
                take(i * ncols + j, i * ncols + j + 1, hstep);
        };
        for (size_t i = 0; i < nrows; ++i)
            do_row(i, int64_t(i) - 1);
        for (size_t i = nrows - 1; i-- > 0;)
            do_row(i, int64_t(i) + 1);
    };
    sweep([&](size_t n, size_t f, const Vec2f32 &) { take_sign(n, f); }, Vec2f32::Zero(), Vec2f32::Zero());
    sweep(take_distance, Vec2f32(0.f, r), Vec2f32(r, 0.f));

    for (size_t node = 0; node < nodes; ++node) {
        const float d = std::sqrt(L[node].x() * L[node].x() + L[node].y() * L[node].y());
        m_signed_distance_field[node] = (flags[node] & negative) ? -d : d;
    }
}

float Grid::signed_distance_bilinear(const Point &pt) const
{
    const coord_t r = m_resolution;
    const coord_t px = pt.x() - m_bbox.min.x(), py = pt.y() - m_bbox.min.y();
    const coord_t W = coord_t(m_cols) * r, H = coord_t(m_rows) * r;
    const coord_t cx = px < 0 ? 0 : (px >= W ? W - 1 : px);
    const coord_t cy = py < 0 ? 0 : (py >= H ? H - 1 : py);
    const coord_t ix = cx / r, iy = cy / r;
    const float fx = float(cx - ix * r) / float(r);
    const float fy = float(cy - iy * r) / float(r);
    const size_t ncols = m_cols + 1;
    const float f00 = m_signed_distance_field[size_t(iy) * ncols + size_t(ix)];
    const float f10 = m_signed_distance_field[size_t(iy) * ncols + size_t(ix) + 1];
    const float f01 = m_signed_distance_field[size_t(iy + 1) * ncols + size_t(ix)];
    const float f11 = m_signed_distance_field[size_t(iy + 1) * ncols + size_t(ix) + 1];
    const float lower = (1.f - fx) * f00 + fx * f10;
    const float upper = (1.f - fx) * f01 + fx * f11;
    const float value = (1.f - fy) * lower + fy * upper;
    if (px >= 0 && px < W && py >= 0 && py < H)
        return value;
    const float outside = float(std::abs(px - cx)) + float(std::abs(py - cy));
    return value <= 0.f ? value - outside : value + outside;
}

bool Grid::signed_distance(const Point &pt, coord_t search_radius, double &result_min_dist) const
{
    if (signed_distance_edges(pt, search_radius, result_min_dist))
        return true;
    if (m_signed_distance_field.empty())
        return false;
    result_min_dist = double(signed_distance_bilinear(pt));
    return true;
}

Polygons Grid::contours_simplified(coord_t offset, bool fill_holes) const
{
    const size_t W = m_cols + 2, H = m_rows + 2;
    std::vector<char> occupied(W * H, 0);
    for (size_t row = 0; row < m_rows; ++row)
        for (size_t col = 0; col < m_cols; ++col) {
            const Cell &cell = m_cells[row * m_cols + col];
            bool occ = cell.begin != cell.end;
            if (!occ && !m_signed_distance_field.empty())
                occ = m_signed_distance_field[row * (m_cols + 1) + col] <= 0.f;
            occupied[(row + 1) * W + col + 1] = occ;
        }
    if (fill_holes) {
        const std::vector<char> copy = occupied;
        for (size_t row = 1; row <= m_rows; ++row)
            for (size_t col = 1; col <= m_cols; ++col) {
                const size_t i = row * W + col;
                if ((copy[i - 1] && copy[i + 1]) || (copy[i - W] && copy[i + W]))
                    occupied[i] = 1;
            }
    }
    // Cell (row, col) of the real grid; outside is empty.
    auto occ = [&](int64_t row, int64_t col) -> bool {
        if (row < 0 || col < 0 || row >= int64_t(m_rows) || col >= int64_t(m_cols))
            return false;
        return occupied[size_t(row + 1) * W + size_t(col + 1)];
    };

    // Unit boundary segments in node coordinates, occupied cell on the right.
    struct Seg { Vec2i64 a, b; };
    std::vector<Seg> segs;
    std::unordered_multimap<Vec2i64, size_t, PointHash> by_start;
    for (int64_t i = 0; i <= int64_t(m_rows); ++i)
        for (int64_t j = 0; j <= int64_t(m_cols); ++j) {
            const bool lc = occ(i, j - 1), rc = occ(i, j), dc = occ(i - 1, j);
            if (lc != rc) {
                if (lc)
                    segs.push_back({Vec2i64(j, i + 1), Vec2i64(j, i)});
                else
                    segs.push_back({Vec2i64(j, i), Vec2i64(j, i + 1)});
                by_start.emplace(segs.back().a, segs.size() - 1);
            }
            if (rc != dc) {
                if (dc)
                    segs.push_back({Vec2i64(j, i), Vec2i64(j + 1, i)});
                else
                    segs.push_back({Vec2i64(j + 1, i), Vec2i64(j, i)});
                by_start.emplace(segs.back().a, segs.size() - 1);
            }
        }

    Polygons out;
    std::vector<bool> used(segs.size(), false);
    for (size_t first = 0; first < segs.size(); ++first) {
        if (used[first])
            continue;
        used[first] = true;
        Points pts{Point(segs[first].b.x(), segs[first].b.y())};
        size_t cur = first;
        for (;;) {
            const Vec2i64 node = segs[cur].b;
            const Vec2i64 dir = segs[cur].b - segs[cur].a;
            size_t next = std::numeric_limits<size_t>::max();
            bool closed = false;
            auto [it, end] = by_start.equal_range(node);
            for (; it != end; ++it) {
                const size_t cand = it->second;
                if (cand == first) {
                    closed = true;
                    break;
                }
                if (used[cand])
                    continue;
                if (next == std::numeric_limits<size_t>::max())
                    next = cand;
                else {
                    // Two ways on: take the left turn.
                    const Vec2i64 d = segs[cand].b - segs[cand].a;
                    if (dir.x() * d.y() - dir.y() * d.x() > 0)
                        next = cand;
                }
            }
            if (closed || next == std::numeric_limits<size_t>::max())
                break;
            used[next] = true;
            pts.emplace_back(segs[next].b.x(), segs[next].b.y());
            cur = next;
        }
        for (Point &p : pts)
            p = Point(m_bbox.min.x() + p.x() * m_resolution, m_bbox.min.y() + p.y() * m_resolution);
        // Drop vertices within straight runs, move corners by offset.
        Polygon poly;
        const size_t n = pts.size();
        for (size_t k = 0; k < n; ++k) {
            const Point &prev = pts[(k + n - 1) % n];
            const Point &next = pts[(k + 1) % n];
            const Point s = next - prev;
            if (s.x() == 0 || s.y() == 0)
                continue;
            poly.points.emplace_back(pts[k].x() + (s.y() > 0 ? -offset : offset),
                                     pts[k].y() + (s.x() < 0 ? -offset : offset));
        }
        out.emplace_back(std::move(poly));
    }
    return out;
}

namespace {

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

bool segments_intersect(const Point &a, const Point &b, const Point &c, const Point &d)
{
    auto cross = [](const Point &o, const Point &p, const Point &q) {
        return (p.x() - o.x()) * (q.y() - o.y()) - (p.y() - o.y()) * (q.x() - o.x());
    };
    const int d1 = sign_of(cross(a, b, c)), d2 = sign_of(cross(a, b, d));
    const int d3 = sign_of(cross(c, d, a)), d4 = sign_of(cross(c, d, b));
    if (d1 == 0 && d2 == 0) {
        // Collinear: overlap of closed intervals along the dominant axis of a->b.
        const int axis = std::abs(b.y() - a.y()) >= std::abs(b.x() - a.x()) ? 1 : 0;
        const auto [amin, amax] = std::minmax(a(axis), b(axis));
        const auto [cmin, cmax] = std::minmax(c(axis), d(axis));
        return amin <= cmax && cmin <= amax;
    }
    const int p1 = d1 * d2, p2 = d3 * d4;
    return p1 <= 0 && p2 <= 0 && !(p1 == 0 && p2 == 0);
}

} // namespace

// Calls visitor(entry_k, entry_l) for every intersecting pair within a cell;
// stops when the visitor returns false.
template<typename Visitor>
void Grid::visit_intersecting_pairs(Visitor &&visitor) const
{
    for (size_t row = 0; row < m_rows; ++row)
        for (size_t col = 0; col < m_cols; ++col) {
            auto [begin, end] = cell_edges(row, col);
            for (auto k = begin; k != end; ++k)
                for (auto l = k + 1; l != end; ++l) {
                    const Contour &ck = m_contours[k->first];
                    const Contour &cl = m_contours[l->first];
                    const Point &a = ck.segment_start(k->second), &b = ck.segment_end(k->second);
                    const Point &c = cl.segment_start(l->second), &d = cl.segment_end(l->second);
                    // Consecutive edges of one contour share a stored point.
                    if (k->first == l->first && (&b == &c || &d == &a))
                        continue;
                    if (segments_intersect(a, b, c, d) && !visitor(*k, *l))
                        return;
                }
        }
}

std::vector<Grid::Intersection> Grid::intersecting_edges() const
{
    std::vector<std::pair<CellEntry, CellEntry>> found;
    visit_intersecting_pairs([&found](const CellEntry &k, const CellEntry &l) {
        found.emplace_back(k, l);
        return true;
    });
    sort_remove_duplicates(found);
    std::vector<Intersection> out;
    out.reserve(found.size());
    for (const auto &[k, l] : found)
        out.emplace_back(EdgeRef(&m_contours[k.first], k.second), EdgeRef(&m_contours[l.first], l.second));
    return out;
}

bool Grid::has_intersecting_edges() const
{
    bool any = false;
    visit_intersecting_pairs([&any](const CellEntry &, const CellEntry &) {
        any = true;
        return false;
    });
    return any;
}

bool save_png(const Grid &grid, const BoundingBox &bbox, coord_t resolution, const char *path, size_t scale)
{
    if (resolution <= 0)
        throw InvalidArgument("EdgeGrid::save_png: the pixel size must be positive");
    const coord_t width = (bbox.max.x() - bbox.min.x() + resolution - 1) / resolution;
    const coord_t height = (bbox.max.y() - bbox.min.y() + resolution - 1) / resolution;
    if (width <= 0 || height <= 0)
        return false;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, 0);
    const coord_t r = grid.resolution();
    const coord_t search = 2 * r;
    const float fr = float(r);
    auto darken = [](uint8_t *px, double s) {
        for (int c = 0; c < 3; ++c)
            px[c] = uint8_t(double(px[c]) * (0.5 * s + 0.5));
    };
    for (coord_t k = 0; k < height; ++k)
        for (coord_t c = 0; c < width; ++c) {
            const Point sample(bbox.min.x() + c * resolution, bbox.min.y() + k * resolution);
            uint8_t *px = &pixels[(size_t(height - 1 - k) * size_t(width) + size_t(c)) * 3];
            double d = 0.;
            bool have_distance = grid.signed_distance_edges(sample, search, d);
            if (!have_distance && grid.has_sdf()) {
                d = double(grid.signed_distance_bilinear(sample));
                have_distance = true;
            }
            if (have_distance) {
                const float v = std::clamp(std::floor(float(std::abs(d) * 255. / double(search)) + 0.5f), 0.f, 255.f);
                const uint8_t iv = uint8_t(v);
                if (d < 0.) {
                    px[0] = 255; px[1] = uint8_t(255 - iv); px[2] = uint8_t(255 - iv);
                } else {
                    px[0] = uint8_t(255 - iv); px[1] = uint8_t(255 - iv); px[2] = 255;
                }
            } else {
                px[0] = 0; px[1] = 255; px[2] = 0;
            }
            // Grid nodes as dark dots.
            float gx = float(sample.x() - grid.bbox().min.x()) / fr;
            float gy = float(sample.y() - grid.bbox().min.y()) / fr;
            if (gx >= -0.4f && gy >= -0.4f && gx <= float(grid.cols()) + 0.4f && gy <= float(grid.rows()) + 0.4f) {
                gx -= std::floor(gx + 0.5f);
                gy -= std::floor(gy + 0.5f);
                const double s = std::sqrt(double(gx * gx + gy * gy)) * double(r) / double(resolution);
                if (s < 1.)
                    darken(px, s);
            }
            // Iso-lines at every multiple of the cell size.
            if (have_distance) {
                const double q = std::abs(d) / double(r);
                const double n = std::floor(q + 0.5);
                const double s = std::abs(q - n) * double(r) / double(resolution);
                if (s < 1.) {
                    darken(px, s);
                    if (n > 0)
                        px[1] = uint8_t(std::min(255, int((1. - (0.5 * s + 0.5)) * 255.) + int(px[1])));
                }
            }
        }
    return png::write_rgb_to_file_scaled(path, size_t(width), size_t(height), pixels.data(), unsigned(scale));
}

} // namespace Kerfa::EdgeGrid

namespace Kerfa {

std::vector<std::pair<PolygonEdgeRef, PolygonEdgeRef>> intersecting_edges(const Polygons &polygons)
{
    std::vector<std::pair<PolygonEdgeRef, PolygonEdgeRef>> out;
    std::vector<const Polygon *> used;
    std::vector<size_t> polygon_of_contour;
    BoundingBox bbox;
    double total_length = 0.;
    size_t num_edges = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Points &pts = polygons[i].points;
        if (pts.size() < 2)
            continue;
        used.push_back(&polygons[i]);
        polygon_of_contour.push_back(i);
        for (size_t k = 0; k < pts.size(); ++k) {
            bbox.merge(pts[k]);
            total_length += (pts[(k + 1) % pts.size()] - pts[k]).cast<double>().norm();
        }
        num_edges += pts.size();
    }
    if (used.empty())
        return out;
    const coord_t resolution = coord_t(total_length / double(num_edges));
    if (resolution < 1)
        throw InvalidArgument("intersecting_edges: the mean edge length is below one scaled unit");
    bbox.min -= Point(20, 20);
    bbox.max += Point(20, 20);
    EdgeGrid::Grid grid;
    grid.set_bbox(bbox);
    grid.create(used, resolution);
    const EdgeGrid::Contour *base = grid.contours().data();
    for (const auto &[k, l] : grid.intersecting_edges())
        out.emplace_back(PolygonEdgeRef(polygon_of_contour[size_t(k.first - base)], k.second),
                         PolygonEdgeRef(polygon_of_contour[size_t(l.first - base)], l.second));
    return out;
}

} // namespace Kerfa
