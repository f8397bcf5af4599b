// Support regularised on a lattice: rasterise, fill block by block up to the
// obstacles, trace the filled raster back into staircase polygons and keep
// only the regions confirmed by the support itself.

#include "core/support/SupportGridPattern.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/MutablePolygon.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Kerfa {

namespace {

coord_t floor_to_multiple(coord_t c, coord_t m)
{
    return c >= 0 ? c / m * m : (c - m + 1) / m * m;
}

void rotate_all(Polygons &polygons, double cos_a, double sin_a)
{
    for (Polygon &p : polygons)
        p.rotate(cos_a, sin_a);
}

} // namespace

SupportGridPattern::SupportGridPattern(const Polygons *support_polygons, const Polygons *trimming_polygons,
                                       const SupportGridParams &params)
    : m_style(params.style)
    , m_support_polygons(support_polygons)
    , m_trimming_polygons(trimming_polygons)
    , m_support_angle(params.support_angle)
    , m_support_spacing(params.grid_resolution)
    , m_extrusion_width(params.extrusion_width)
    , m_support_material_closing_radius(params.support_closing_radius)
{
    if (m_style == smsDefault || m_style == smsTreeSlim || m_style == smsTreeStrong || m_style == smsTreeHybrid ||
        m_style == smsTreeOrganic)
        m_style = smsGrid;
    if (m_style != smsGrid)
        return;

    if (m_support_angle != 0.) {
        m_support_polygons_rotated  = *support_polygons;
        m_trimming_polygons_rotated = *trimming_polygons;
        const double c = std::cos(m_support_angle), s = -std::sin(m_support_angle);
        rotate_all(m_support_polygons_rotated, c, s);
        rotate_all(m_trimming_polygons_rotated, c, s);
        m_support_polygons  = &m_support_polygons_rotated;
        m_trimming_polygons = &m_trimming_polygons_rotated;
    }

    BoundingBox bbox = get_extents(*m_support_polygons);
    if (!bbox.defined)
        return; // nothing to support: an empty raster
    bbox.offset(20);
    const coord_t s_int = std::max<coord_t>(1, coord_t(m_support_spacing / SCALING_FACTOR));
    bbox.min = Point(floor_to_multiple(bbox.min.x(), s_int), floor_to_multiple(bbox.min.y(), s_int));

    const int32_t w = int32_t(m_extrusion_width / SCALING_FACTOR);
    const int32_t n = std::clamp(int32_t((m_support_spacing / SCALING_FACTOR) / double(w + 100)), 1, 8);
    m_pixel_size    = std::max((m_support_spacing / double(n)) / SCALING_FACTOR, double(w + 21));
    bbox.offset(coord_t(std::lround(m_pixel_size)));
    m_bbox = bbox;

    const int32_t cx = int32_t(std::ceil(double(bbox.max.x() - bbox.min.x()) / m_pixel_size));
    const int32_t cy = int32_t(std::ceil(double(bbox.max.y() - bbox.min.y()) / m_pixel_size));
    const Vec2i32 blocks((cx + n - 3) / n, (cy + n - 3) / n);
    m_grid_size = Vec2i32(blocks.x() * n + 2, blocks.y() * n + 2);

    m_grid = rasterize_polygons(m_grid_size, m_pixel_size, m_bbox.min, *m_support_polygons);
    const std::vector<uint8_t> trimming = rasterize_polygons(m_grid_size, m_pixel_size, m_bbox.min, *m_trimming_polygons);
    const std::vector<uint8_t> obstacles = dilate_trimming_region(trimming, m_grid_size);
    seed_fill_block(m_grid, m_grid_size, obstacles, blocks, n);
}

std::vector<uint8_t> SupportGridPattern::dilate_trimming_region(const std::vector<uint8_t> &trimming, const Vec2i32 &grid_size)
{
    std::vector<uint8_t> out(trimming.size(), 0);
    const int32_t w = grid_size.x(), h = grid_size.y();
    if (w < 3 || h < 3)
        return out;
    for (int32_t r = 1; r + 1 < h; ++r)
        for (int32_t c = 1; c + 1 < w; ++c) {
            bool all = true;
            for (int32_t dr = -1; dr <= 1 && all; ++dr)
                for (int32_t dc = -1; dc <= 1 && all; ++dc)
                    all = trimming[size_t(r + dr) * size_t(w) + size_t(c + dc)] != 0;
            out[size_t(r) * size_t(w) + size_t(c)] = all ? 1 : 0;
        }
    return out;
}

void SupportGridPattern::seed_fill_block(std::vector<uint8_t> &grid, const Vec2i32 &grid_size, const std::vector<uint8_t> &trimming,
                                         const Vec2i32 &grid_blocks, int32_t n)
{
    const size_t stride = size_t(grid_size.x());
    auto spread = [&](size_t src, size_t dst) {
        if (grid[src] != 0 && trimming[src] == 0 && trimming[dst] == 0)
            grid[dst] = 1;
    };
    auto along_row = [&](size_t row_start) {
        if (n < 2)
            return;
        for (int32_t c = 1; c < n; ++c)
            spread(row_start + size_t(c - 1), row_start + size_t(c));
        for (int32_t c = n - 1; c >= 1; --c)
            spread(row_start + size_t(c), row_start + size_t(c - 1));
    };
    for (int32_t bj = 0; bj < grid_blocks.y(); ++bj)
        for (int32_t bi = 0; bi < grid_blocks.x(); ++bi) {
            const size_t col0 = size_t(1 + bi * n);
            const size_t row0 = size_t(1 + bj * n);
            auto at = [&](int32_t k) { return (row0 + size_t(k)) * stride + col0; };
            for (int32_t k = 0; k < n; ++k) {
                if (k > 0)
                    for (int32_t c = 0; c < n; ++c)
                        spread(at(k - 1) + size_t(c), at(k) + size_t(c));
                along_row(at(k));
            }
            if (n >= 2)
                for (int32_t k = n - 2; k >= 0; --k) {
                    for (int32_t c = 0; c < n; ++c)
                        spread(at(k + 1) + size_t(c), at(k) + size_t(c));
                    along_row(at(k));
                }
        }
}

Points SupportGridPattern::island_samples(const ExPolygons &expolygons)
{
    Points out;
    out.reserve(expolygons.size() * 4);
    for (const ExPolygon &expoly : expolygons) {
        if (expoly.contour.points.size() < 3)
            continue;
        const Polygons shrunk = offset(expoly, -20.f, ClipperLib::jtMiter, 3.);
        for (const Polygon &p : shrunk) {
            if (p.points.empty())
                continue;
            const size_t m    = p.points.size();
            const size_t step = m / std::min<size_t>(m, 4);
            for (size_t i = 0; i < m; i += step)
                out.push_back(p.points[i]);
            break;
        }
    }
    std::sort(out.begin(), out.end(), [](const Point &a, const Point &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    return out;
}

Polygons SupportGridPattern::extract_support(coord_t offset_value, bool fill_holes) const
{
    if (m_style == smsSnug) {
        const float r = float(m_support_material_closing_radius / SCALING_FACTOR);
        Polygons closed = closing(*m_support_polygons, r, r, ClipperLib::jtSquare, 0.);
        return smooth_outward(std::move(closed), coord_t(float(m_extrusion_width / SCALING_FACTOR)));
    }
    if (m_style != smsGrid || m_grid.empty())
        return {};

    const int32_t w = m_grid_size.x(), h = m_grid_size.y();
    std::vector<uint8_t> filled;
    const std::vector<uint8_t> *grid = &m_grid;
    if (fill_holes) {
        filled = m_grid;
        for (int32_t r = 1; r + 1 < h; ++r)
            for (int32_t c = 1; c + 1 < w; ++c) {
                const size_t i = size_t(r) * size_t(w) + size_t(c);
                if ((m_grid[i - 1] != 0 && m_grid[i + 1] != 0) || (m_grid[i - size_t(w)] != 0 && m_grid[i + size_t(w)] != 0))
                    filled[i] = 1;
            }
        grid = &filled;
    }
    auto inside = [&](int32_t c, int32_t r) { return (*grid)[size_t(r) * size_t(w) + size_t(c)] != 0; };

    // Boundary segments between inside and outside pixels, in pixel corners.
    using Segment = std::pair<Vec2i32, Vec2i32>;
    std::vector<Segment> segments;
    for (int32_t r = 1; r < h; ++r)
        for (int32_t c = 1; c < w; ++c) {
            const bool cur = inside(c, r);
            const bool left = inside(c - 1, r);
            if (left != cur)
                segments.push_back(left ? Segment(Vec2i32(c, r + 1), Vec2i32(c, r)) : Segment(Vec2i32(c, r), Vec2i32(c, r + 1)));
            const bool up = inside(c, r - 1);
            if (up != cur)
                segments.push_back(up ? Segment(Vec2i32(c, r), Vec2i32(c + 1, r)) : Segment(Vec2i32(c + 1, r), Vec2i32(c, r)));
        }
    std::vector<std::pair<Vec2i32, size_t>> starts;
    starts.reserve(segments.size());
    for (size_t i = 0; i < segments.size(); ++i)
        starts.emplace_back(segments[i].first, i);
    auto less_pt = [](const Vec2i32 &a, const Vec2i32 &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); };
    std::sort(starts.begin(), starts.end(), [&](const auto &a, const auto &b) { return less_pt(a.first, b.first); });

    // Chain into closed contours, turning left at corners shared diagonally.
    std::vector<bool> used(segments.size(), false);
    Polygons contours;
    for (size_t first = 0; first < segments.size(); ++first) {
        if (used[first])
            continue;
        std::vector<Vec2i32> pts;
        used[first] = true;
        pts.push_back(segments[first].second);
        size_t current = first;
        for (;;) {
            const Vec2i32 end = segments[current].second;
            auto lo = std::lower_bound(starts.begin(), starts.end(), end,
                                       [&](const auto &e, const Vec2i32 &p) { return less_pt(e.first, p); });
            auto hi = std::upper_bound(lo, starts.end(), end, [&](const Vec2i32 &p, const auto &e) { return less_pt(p, e.first); });
            bool closed = false;
            for (auto it = lo; it != hi; ++it)
                if (it->second == first)
                    closed = true;
            if (closed)
                break;
            const Vec2i32 d1 = segments[current].second - segments[current].first;
            size_t chosen = segments.size();
            for (auto it = lo; it != hi; ++it) {
                if (used[it->second])
                    continue;
                if (chosen == segments.size()) {
                    chosen = it->second;
                    continue;
                }
                const Vec2i32 d2 = segments[it->second].second - segments[it->second].first;
                if (int64_t(d1.x()) * d2.y() - int64_t(d1.y()) * d2.x() > 0) {
                    chosen = it->second;
                    break;
                }
            }
            if (chosen == segments.size())
                break; // cannot happen on closed cycles; end the contour defensively
            used[chosen] = true;
            pts.push_back(segments[chosen].second);
            current = chosen;
        }
        // To scaled coordinates, keeping only the corners, moved by the offset.
        Polygon contour;
        const size_t m = pts.size();
        for (size_t i = 0; i < m; ++i) {
            const Vec2i32 &pred = pts[(i + m - 1) % m];
            const Vec2i32 &succ = pts[(i + 1) % m];
            const Vec2i32 v = succ - pred;
            if (v.x() == 0 || v.y() == 0)
                continue;
            const coord_t x = m_bbox.min.x() + coord_t(double(pts[i].x()) * m_pixel_size);
            const coord_t y = m_bbox.min.y() + coord_t(double(pts[i].y()) * m_pixel_size);
            contour.points.emplace_back(x + (v.y() > 0 ? -offset_value : offset_value), y + (v.x() < 0 ? -offset_value : offset_value));
        }
        if (contour.points.size() >= 3)
            contours.push_back(std::move(contour));
    }

    ExPolygons candidates = diff_ex(contours, *m_trimming_polygons);
    const ExPolygons islands = offset_value >= 1 ? union_ex(*m_support_polygons) : intersection_ex(*m_support_polygons, candidates);
    const Points samples = island_samples(islands);

    Polygons out;
    for (ExPolygon &candidate : candidates) {
        const BoundingBox box = get_extents(candidate.contour);
        const Point lo_pt(box.min.x() - 1, box.min.y() - 1), hi_pt(box.max.x() + 1, box.max.y() + 1);
        auto less_p = [](const Point &a, const Point &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); };
        auto lo = std::lower_bound(samples.begin(), samples.end(), lo_pt, less_p);
        auto hi = std::upper_bound(lo, samples.end(), hi_pt, less_p);
        Points inside_box;
        for (auto it = lo; it != hi; ++it)
            if (it->x() >= box.min.x() && it->x() <= box.max.x() && it->y() >= box.min.y() && it->y() <= box.max.y())
                inside_box.push_back(*it);
        if (inside_box.empty())
            continue;
        std::vector<bool> flags(inside_box.size(), false);
        auto cross_test = [&](const Polygon &poly) {
            const size_t np = poly.points.size();
            for (size_t i = 0; i < np; ++i) {
                const Point &a = poly.points[i];
                const Point &b = poly.points[(i + 1) % np];
                for (size_t k = 0; k < inside_box.size(); ++k) {
                    const Point &s = inside_box[k];
                    if ((a.y() <= s.y() && s.y() < b.y()) || (b.y() <= s.y() && s.y() < a.y())) {
                        const double x = double(a.x()) + double(s.y() - a.y()) * double(b.x() - a.x()) / double(b.y() - a.y());
                        if (x > double(s.x()))
                            flags[k] = !flags[k];
                    }
                }
            }
        };
        cross_test(candidate.contour);
        for (const Polygon &hole : candidate.holes)
            cross_test(hole);
        if (std::find(flags.begin(), flags.end(), true) != flags.end())
            polygons_append(out, std::move(candidate));
    }
    if (m_support_angle != 0.)
        rotate_all(out, std::cos(m_support_angle), std::sin(m_support_angle));
    return out;
}

} // namespace Kerfa
