// The single-sweep engine: line layout, contour links and the plain zig-zag walk.
#include "core/fill/FillRectilinear.hpp"

#include <algorithm>
#include <cmath>

#include "core/fill/FillMonotonicRegions.hpp"
#include "core/fill/FillRectilinearSlicing.hpp"

namespace Kerfa {

namespace {

inline int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline coord_t scaled_epsilon() { return coord_t(SCALED_GEOMETRY_EPSILON.value()); }

using Crossings = std::vector<SegmentIntersection>;

// Same-contour distance in segment steps (32-bit, wrapped by the point count).
inline int32_t wrap_distance(int64_t d, size_t n)
{
    int32_t v = int32_t(d);
    if (v < 0)
        v += int32_t(n);
    return v;
}

void build_links(const ExPolygonWithOffset &poly, SegmentedIntersectionLines &lines, const FillParams &params,
                 int64_t max_link_length)
{
    const size_t n = lines.size();
    for (size_t i = 0; i < n; ++i) {
        Crossings &cr = lines[i].crossings;
        for (size_t j = 0; j < cr.size(); ++j) {
            SegmentIntersection &sj = cr[j];
            const size_t N = poly.contour_at(sj.contour_index).points.size();
            const bool low = sj.is_low();
            auto dist_prev = [&](const SegmentIntersection &o) {
                return wrap_distance(low ? int64_t(sj.segment_index) - int64_t(o.segment_index)
                                         : int64_t(o.segment_index) - int64_t(sj.segment_index), N);
            };
            auto dist_next = [&](const SegmentIntersection &o) {
                return wrap_distance(low ? int64_t(o.segment_index) - int64_t(sj.segment_index)
                                         : int64_t(sj.segment_index) - int64_t(o.segment_index), N);
            };
            int32_t prev = -1, next = -1;
            int32_t dprev = 0, dnext = 0;
            bool prev_same = false, next_same = false;
            if (i > 0) {
                const Crossings &pc = lines[i - 1].crossings;
                for (size_t k = 0; k < pc.size(); ++k)
                    if (pc[k].contour_index == sj.contour_index && pc[k].kind == sj.kind) {
                        const int32_t d = dist_prev(pc[k]);
                        if (prev == -1 || d < dprev) {
                            prev = int32_t(k);
                            dprev = d;
                        }
                    }
            }
            if (i + 1 < n) {
                const Crossings &nc = lines[i + 1].crossings;
                for (size_t k = 0; k < nc.size(); ++k)
                    if (nc[k].contour_index == sj.contour_index && nc[k].kind == sj.kind) {
                        const int32_t d = dist_next(nc[k]);
                        if (next == -1 || d < dnext) {
                            next = int32_t(k);
                            dnext = d;
                        }
                    }
            }
            for (size_t k = 0; k < cr.size(); ++k) {
                if (k == j || cr[k].contour_index != sj.contour_index || cr[k].kind == sj.kind)
                    continue;
                const int32_t dp = dist_prev(cr[k]);
                if (prev == -1 || dp < dprev) {
                    prev = int32_t(k);
                    dprev = dp;
                    prev_same = true;
                }
                const int32_t dn = dist_next(cr[k]);
                if (next == -1 || dn < dnext) {
                    next = int32_t(k);
                    dnext = dn;
                    next_same = true;
                }
            }
            sj.prev_link = prev;
            sj.next_link = next;
            sj.prev_link_kind = prev_same ? (prev < int32_t(j) ? LinkKind::SameLineBelow : LinkKind::SameLineAbove)
                                          : LinkKind::Sideways;
            sj.next_link_kind = next_same ? (next < int32_t(j) ? LinkKind::SameLineBelow : LinkKind::SameLineAbove)
                                          : LinkKind::Sideways;
            sj.prev_link_state = LinkState::Usable;
            sj.next_link_state = LinkState::Usable;

            auto inner_between = [&](int32_t target) {
                const size_t lo = size_t(std::min<int32_t>(target, int32_t(j)));
                const size_t hi = size_t(std::max<int32_t>(target, int32_t(j)));
                for (size_t k = lo + 1; k < hi; ++k)
                    if (cr[k].is_inner())
                        return true;
                return false;
            };
            if (prev_same && inner_between(prev))
                sj.prev_link_state = LinkState::Blocked;
            if (next_same && inner_between(next))
                sj.next_link_state = LinkState::Blocked;
            if (prev_same && next_same && ((prev < int32_t(j)) == (next < int32_t(j)))) {
                sj.prev_link_state = LinkState::Blocked;
                sj.next_link_state = LinkState::Blocked;
            }

            if (params.anchor_length_max < 0.05f) {
                if (sj.prev_link_state == LinkState::Usable)
                    sj.prev_link_state = LinkState::Overlong;
                if (sj.next_link_state == LinkState::Usable)
                    sj.next_link_state = LinkState::Overlong;
            } else if (max_link_length > 0) {
                const double limit = double(max_link_length);
                if (sj.prev_link_state == LinkState::Usable && prev != -1) {
                    const double len = prev_same
                        ? measure_perimeter_segment_on_vertical_line_length(poly, lines, i, size_t(prev), j, low)
                        : measure_perimeter_horizontal_segment_length(poly, lines, i - 1, size_t(prev), j);
                    if (len > limit)
                        sj.prev_link_state = LinkState::Overlong;
                }
                if (sj.next_link_state == LinkState::Usable && next != -1) {
                    const double len = next_same
                        ? measure_perimeter_segment_on_vertical_line_length(poly, lines, i, j, size_t(next), low)
                        : measure_perimeter_horizontal_segment_length(poly, lines, i, j, size_t(next));
                    if (len > limit)
                        sj.next_link_state = LinkState::Overlong;
                }
            }
        }
        // A blocked same-line link blocks its partner's link back.
        for (size_t j = 0; j < cr.size(); ++j) {
            const SegmentIntersection &sj = cr[j];
            if (sj.prev_link != -1 && sj.prev_link_kind != LinkKind::Sideways && sj.prev_link_state == LinkState::Blocked)
                cr[size_t(sj.prev_link)].prev_link_state = LinkState::Blocked;
            if (sj.next_link != -1 && sj.next_link_kind != LinkKind::Sideways && sj.next_link_state == LinkState::Blocked)
                cr[size_t(sj.next_link)].next_link_state = LinkState::Blocked;
        }
    }
}

// Drops duplicate points; removes the polyline when it is degenerate.
void finish_polyline(Polylines &out)
{
    Polyline &pl = out.back();
    pl.remove_duplicate_points();
    const coord_t eps = scaled_epsilon();
    if (pl.points.size() < 2 ||
        (pl.points.size() == 2 && std::abs(pl.points[0].x() - pl.points[1].x()) <= eps &&
         std::abs(pl.points[0].y() - pl.points[1].y()) <= eps))
        out.pop_back();
}

// The plain zig-zag walk over linked lines.
void traverse_plain(const ExPolygonWithOffset &poly, SegmentedIntersectionLines &lines, bool consistent,
                    Polylines &out)
{
    for (SegmentedIntersectionLine &line : lines)
        for (size_t j = 0; j + 1 < line.crossings.size(); ++j)
            if (line.crossings[j].kind == CrossingKind::OuterBottom && line.crossings[j + 1].kind == CrossingKind::OuterTop)
                line.crossings[j].used_upward = true;

    auto stretch_free = [&](const Crossings &cr, size_t j) {
        return cr[j].is_low() ? !cr[j].used_upward : (j > 0 && !cr[j - 1].used_upward);
    };
    auto is_start = [&](const Crossings &cr, size_t j) { return cr[j].is_outer() && stretch_free(cr, j); };

    for (;;) {
        size_t i_line = 0, j_cross = 0;
        bool found = false;
        for (size_t i = 0; i < lines.size() && !found; ++i) {
            const Crossings &cr = lines[i].crossings;
            if (consistent && (i & 1)) {
                for (size_t j = cr.size(); j-- > 0;)
                    if (is_start(cr, j)) {
                        i_line = i; j_cross = j; found = true;
                        break;
                    }
            } else {
                for (size_t j = 0; j < cr.size(); ++j)
                    if (is_start(cr, j)) {
                        i_line = i; j_cross = j; found = true;
                        break;
                    }
            }
        }
        if (!found)
            break;

        out.emplace_back();
        out.back().points.push_back(crossing_point(lines, i_line, j_cross));
        size_t i = i_line, j = j_cross;
        for (;;) {
            Crossings &cr = lines[i].crossings;
            const bool going_up = cr[j].is_low();
            size_t end;
            if (going_up) {
                size_t top = j + 1;
                while (cr[top].kind != CrossingKind::OuterTop)
                    ++top;
                for (size_t k = (cr[j].kind == CrossingKind::InnerBottom ? j - 1 : j); k < top; ++k)
                    cr[k].used_upward = true;
                end = top - 1;
                if (!cr[end].is_inner()) {
                    out.back().points.push_back(crossing_point(lines, i, top));
                    finish_polyline(out);
                    break;
                }
            } else {
                size_t bottom = j - 1;
                while (cr[bottom].kind != CrossingKind::OuterBottom)
                    --bottom;
                if (cr[j].kind == CrossingKind::InnerTop)
                    cr[j].used_upward = true;
                for (size_t k = j; k-- > bottom;)
                    cr[k].used_upward = true;
                end = bottom + 1;
                if (!cr[end].is_inner()) {
                    out.back().points.push_back(crossing_point(lines, i, bottom));
                    finish_polyline(out);
                    break;
                }
            }
            SegmentIntersection &e = cr[end];

            auto side_ok = [&](int32_t link, LinkKind kind, LinkState state, size_t other_line, bool right) {
                if (kind != LinkKind::Sideways || link == -1 || state != LinkState::Usable)
                    return false;
                const Crossings &oc = lines[other_line].crossings;
                const size_t t = size_t(link);
                const SegmentIntersection &tg = oc[t];
                const size_t far = tg.is_low() ? t - 1 : t + 1;
                if (far < oc.size() && oc[far].is_inner())
                    return false;
                if (right ? e.used_sideways : tg.used_sideways)
                    return false;
                return stretch_free(oc, t);
            };
            const bool left = !consistent && i > 0 && side_ok(e.prev_link, e.prev_link_kind, e.prev_link_state, i - 1, false);
            const bool right = i + 1 < lines.size() && side_ok(e.next_link, e.next_link_kind, e.next_link_state, i + 1, true);
            if (e.prev_link_kind == LinkKind::Sideways && e.prev_link != -1 && i > 0)
                lines[i - 1].crossings[size_t(e.prev_link)].used_sideways = true;
            if (e.next_link_kind == LinkKind::Sideways && e.next_link != -1)
                e.used_sideways = true;

            if (left || right) {
                bool go_right = right;
                if (left && right)
                    go_right = measure_perimeter_horizontal_segment_length(poly, lines, i, end, size_t(e.next_link)) <
                               measure_perimeter_horizontal_segment_length(poly, lines, i - 1, size_t(e.prev_link), end);
                const size_t target = size_t(go_right ? e.next_link : e.prev_link);
                out.back().points.push_back(crossing_point(lines, i, end));
                emit_perimeter_prev_next_segment(poly, lines, i, e.contour_index, end, target, out.back(), go_right);
                i = go_right ? i + 1 : i - 1;
                j = target;
                continue;
            }

            const LinkKind want = going_up ? LinkKind::SameLineAbove : LinkKind::SameLineBelow;
            int32_t link = -1;
            LinkState state = LinkState::Blocked;
            bool with_prev = false;
            if (e.prev_link_kind == want) {
                link = e.prev_link; state = e.prev_link_state; with_prev = true;
            } else if (e.next_link_kind == want) {
                link = e.next_link; state = e.next_link_state;
            }
            if (link != -1 && state != LinkState::Blocked) {
                const size_t t = size_t(link);
                const bool free = going_up ? !cr[t].used_upward : !cr[t - 1].used_upward;
                if (free) {
                    out.back().points.push_back(crossing_point(lines, i, end));
                    if (state == LinkState::Usable) {
                        if (going_up == with_prev)
                            polygon_segment_append(out.back().points, poly.contour_at(e.contour_index), e.segment_index,
                                                   cr[t].segment_index);
                        else
                            polygon_segment_append_reversed(out.back().points, poly.contour_at(e.contour_index),
                                                            e.segment_index, cr[t].segment_index);
                        out.back().points.push_back(crossing_point(lines, i, t));
                    } else {
                        finish_polyline(out);
                        out.emplace_back();
                        out.back().points.push_back(crossing_point(lines, i, t));
                    }
                    if (going_up) {
                        for (size_t k = end; k < t; ++k)
                            cr[k].used_upward = true;
                        cr[end].used_sideways = true;
                        cr[end + 1].used_sideways = true;
                    } else {
                        for (size_t k = t; k < end; ++k)
                            cr[k].used_upward = true;
                        cr[end].used_sideways = true;
                        cr[end - 1].used_sideways = true;
                    }
                    j = t;
                    continue;
                }
            }
            out.back().points.push_back(crossing_point(lines, i, going_up ? end + 1 : end - 1));
            finish_polyline(out);
            break;
        }
    }
}

} // namespace

bool FillRectilinear::fill_surface_by_lines(const Surface *surface, const FillParams &params, float angle_offset,
                                            float line_shift, Polylines &polylines_out)
{
    // Callers skip empty densities; a zero here would divide by zero below.
    if (!(params.density > 0.f) || !(spacing > 0.))
        return true;
    InfillDirection direction = _infill_direction(surface);
    const float angle = direction.first + angle_offset;
    const Point ref = direction.second;

    const coord_t outer_offset = coord_t(float((overlap - 0.050000011920928955 * spacing) / SCALING_FACTOR));
    const coord_t inner_offset = coord_t(float((overlap - 0.5 * spacing) / SCALING_FACTOR));
    ExPolygonWithOffset poly(surface->expolygon, -angle, outer_offset, inner_offset);
    if (poly.inner_count == 0)
        return true;

    BoundingBox bbox = get_extents(poly.source);
    if (has_consistent_pattern()) {
        bbox = bounding_box;
        bbox.merge(Point(bounding_box.min.y(), bounding_box.min.x()));
        bbox.merge(Point(bounding_box.max.y(), bounding_box.max.x()));
        bbox.scale(1.4142135623730951);
    }

    coord_t line_spacing = coord_t((spacing / SCALING_FACTOR) / double(params.density));
    if (line_spacing <= 0)
        return true;
    if (params.density > 0.9999f && !params.keep_spacing) {
        line_spacing = _adjust_solid_spacing(get_extents(poly.source).size().x(), line_spacing);
        spacing = double(line_spacing) * SCALING_FACTOR;
    } else {
        Point refpt = ref;
        refpt.rotate(-double(angle));
        const coord_t shift = coord_t(double(line_shift) / SCALING_FACTOR);
        coord_t m = shift % line_spacing;
        if (m < 0)
            m += line_spacing;
        refpt.x() -= m;
        bbox.merge(Point(refpt.x() + floor_div(bbox.min.x() - refpt.x(), line_spacing) * line_spacing,
                         refpt.y() + floor_div(bbox.min.y() - refpt.y(), line_spacing) * line_spacing));
    }

    size_t n = size_t(std::max<coord_t>(0, (bbox.max.x() - bbox.min.x() + line_spacing - 1) / line_spacing));
    coord_t x0 = bbox.min.x();
    if (params.density > 0.9999f)
        x0 += (line_spacing + scaled_epsilon()) / 2;
    {
        const int64_t s = params.pattern_shift;
        const int64_t q = s / line_spacing;
        if (q % 2 != 0)
            ++n;
        const int64_t q_even = (q % 2 == 0) ? q : q - 1;
        x0 += s - q_even * line_spacing;
    }

    SegmentedIntersectionLines lines = slice_region_by_vertical_lines(poly, n, x0, line_spacing);
    build_links(poly, lines, params, max_link_length);

    const size_t first_new = polylines_out.size();
    if (params.monotonic)
        fill_monotonic_regions(poly, lines, polylines_out);
    else
        traverse_plain(poly, lines, has_consistent_pattern(), polylines_out);

    for (size_t k = first_new; k < polylines_out.size(); ++k) {
        Polyline &pl = polylines_out[k];
        pl.rotate(double(angle));
        pl.remove_duplicate_points();
        if (params.symmetric_infill)
            pl.symmetric_y(params.symmetry_axis_x);
    }
    return true;
}

Polylines FillRectilinear::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    fill_surface_by_lines(surface, params, 0.f, 0.f, out);
    return out;
}

Polylines FillMonotonic::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    Polylines out;
    fill_surface_by_lines(surface, p, 0.f, 0.f, out);
    return out;
}

Polylines FillMonotonicLines::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    p.anchor_length_max = 0.f;
    Polylines out;
    fill_surface_by_lines(surface, p, 0.f, 0.f, out);
    return out;
}

Polylines FillMonotonicLine::fill_surface(const Surface *surface, const FillParams &params)
{
    FillParams p = params;
    p.monotonic = true;
    p.anchor_length_max = 0.f;
    Polylines out;
    fill_surface_by_lines(surface, p, 0.f, 0.f, out);
    return out;
}

} // namespace Kerfa
