// Monotonic regions: splitting pinched groups, building regions and linking
// them to their neighbours.
#include "core/fill/FillMonotonicRegions.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace Kerfa {

namespace {

using Crossings = std::vector<SegmentIntersection>;

} // namespace

int32_t usable_same_line_link(const SegmentIntersection &c, LinkKind want, bool *with_prev)
{
    int32_t t = -1;
    LinkState st = LinkState::Blocked;
    bool prev = false;
    if (c.prev_link_kind == want) {
        t = c.prev_link; st = c.prev_link_state; prev = true;
    } else if (c.next_link_kind == want) {
        t = c.next_link; st = c.next_link_state;
    } else
        return -1;
    if (with_prev)
        *with_prev = prev;
    return (t == -1 || st != LinkState::Usable) ? -1 : t;
}

namespace {

// Walks a run upward from `from` and returns the first inner crossing for which
// has(crossing) holds; -1 when `stop` is reached first or the run ends.
template<class Pred> int32_t find_in_run_up(const Crossings &cr, int32_t from, int32_t stop, Pred has)
{
    int32_t k = from;
    while (k >= 0 && k < int32_t(cr.size())) {
        const SegmentIntersection &c = cr[size_t(k)];
        if (c.is_outer()) {
            ++k;
            continue;
        }
        if (has(c))
            return k;
        if (k == stop)
            return -1;
        if (c.kind == CrossingKind::InnerTop &&
            (size_t(k) + 1 >= cr.size() || cr[size_t(k) + 1].kind != CrossingKind::InnerBottom)) {
            const int32_t t = usable_same_line_link(c, LinkKind::SameLineAbove);
            if (t == -1 || t <= k)
                return -1;
            k = t;
        } else
            ++k;
    }
    return -1;
}

template<class Pred> int32_t find_in_run_down(const Crossings &cr, int32_t from, int32_t stop, Pred has)
{
    int32_t k = from;
    while (k >= 0 && k < int32_t(cr.size())) {
        const SegmentIntersection &c = cr[size_t(k)];
        if (c.is_outer()) {
            --k;
            continue;
        }
        if (has(c))
            return k;
        if (k == stop)
            return -1;
        if (c.kind == CrossingKind::InnerBottom && (k == 0 || cr[size_t(k) - 1].kind != CrossingKind::InnerTop)) {
            const int32_t t = usable_same_line_link(c, LinkKind::SameLineBelow);
            if (t == -1 || t >= k)
                return -1;
            k = t;
        } else
            --k;
    }
    return -1;
}

inline bool has_next_sideways(const SegmentIntersection &c)
{
    return c.next_link_kind == LinkKind::Sideways && c.next_link != -1;
}
inline bool has_prev_sideways(const SegmentIntersection &c)
{
    return c.prev_link_kind == LinkKind::Sideways && c.prev_link != -1;
}

} // namespace


int32_t run_upper_end(const SegmentedIntersectionLine &line, int32_t s)
{
    const Crossings &cr = line.crossings;
    const int32_t n = int32_t(cr.size());
    for (;;) {
        while (s < n && !(cr[size_t(s)].kind == CrossingKind::InnerTop &&
                          (s + 1 >= n || cr[size_t(s) + 1].kind != CrossingKind::InnerBottom)))
            ++s;
        if (s >= n)
            return n - 1;
        const int32_t t = usable_same_line_link(cr[size_t(s)], LinkKind::SameLineAbove);
        if (t == -1 || t <= s)
            return s;
        s = t;
    }
}

int32_t run_lower_end(const SegmentedIntersectionLine &line, int32_t s)
{
    const Crossings &cr = line.crossings;
    for (;;) {
        while (s >= 0 && !(cr[size_t(s)].kind == CrossingKind::InnerBottom &&
                           (s == 0 || cr[size_t(s) - 1].kind != CrossingKind::InnerTop)))
            --s;
        if (s < 0)
            return 0;
        const int32_t t = usable_same_line_link(cr[size_t(s)], LinkKind::SameLineBelow);
        if (t == -1 || t >= s)
            return s;
        s = t;
    }
}

void split_pinched_groups(SegmentedIntersectionLines &lines)
{
    auto same_line_target = [](const SegmentIntersection &c, LinkKind want) -> int32_t {
        if (c.prev_link_kind == want)
            return c.prev_link;
        if (c.next_link_kind == want)
            return c.next_link;
        return -1;
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        Crossings &cr = lines[i].crossings;
        std::vector<bool> split_after(cr.size(), false);
        bool any = false;
        for (size_t k = 1; k + 2 < cr.size(); k += 2) {
            if (cr[k].kind == CrossingKind::OuterTop || cr[k + 2].kind != CrossingKind::InnerBottom)
                continue;
            const int32_t up = same_line_target(cr[k + 1], LinkKind::SameLineAbove);
            const int32_t down = same_line_target(cr[k + 2], LinkKind::SameLineBelow);
            if (up == down + 1)
                continue;
            split_after[k + 1] = true;
            any = true;
        }
        if (!any)
            continue;
        std::vector<int32_t> remap(cr.size());
        Crossings out;
        out.reserve(cr.size() + 4);
        for (size_t k = 0; k < cr.size(); ++k) {
            remap[k] = int32_t(out.size());
            out.push_back(cr[k]);
            if (split_after[k]) {
                SegmentIntersection extra;
                extra.contour_index = SegmentIntersection::NONE;
                extra.segment_index = SegmentIntersection::NONE;
                extra.y_num = (cr[k].y() + cr[k + 1].y()) / 2;
                extra.y_den = 1;
                extra.prev_link = extra.next_link = -1;
                extra.prev_link_kind = extra.next_link_kind = LinkKind::Artificial;
                extra.prev_link_state = extra.next_link_state = LinkState::Blocked;
                extra.kind = CrossingKind::OuterTop;
                out.push_back(extra);
                extra.kind = CrossingKind::OuterBottom;
                out.push_back(extra);
            }
        }
        auto map_link = [&remap](int32_t &link) {
            if (link != -1)
                link = remap[size_t(link)];
        };
        auto same_line = [](LinkKind k) { return k == LinkKind::SameLineAbove || k == LinkKind::SameLineBelow; };
        for (SegmentIntersection &c : out) {
            if (same_line(c.prev_link_kind))
                map_link(c.prev_link);
            if (same_line(c.next_link_kind))
                map_link(c.next_link);
        }
        cr = std::move(out);
        for (SegmentIntersection &c : lines[i - 1].crossings)
            if (c.next_link_kind == LinkKind::Sideways)
                map_link(c.next_link);
        if (i + 1 < lines.size())
            for (SegmentIntersection &c : lines[i + 1].crossings)
                if (c.prev_link_kind == LinkKind::Sideways)
                    map_link(c.prev_link);
    }
}

std::vector<MonotonicRegion> generate_montonous_regions(SegmentedIntersectionLines &lines)
{
    std::vector<MonotonicRegion> regions;
    const size_t n = lines.size();
    for (size_t i = 0; i < n; ++i) {
        Crossings &cr = lines[i].crossings;
        if (cr.size() < 3)
            continue;
        size_t s = 1;
        for (;;) {
            size_t a = s;
            while (a < cr.size() && cr[a].kind != CrossingKind::InnerBottom)
                ++a;
            if (a >= cr.size())
                break;
            const int32_t top = run_upper_end(lines[i], int32_t(a));
            if (!cr[a].used_upward) {
                MonotonicRegion region;
                region.first_column = region.last_column = RegionColumn{ int32_t(i), int32_t(a), top };
                cr[a].used_upward = true;
                size_t count = 1;
                int32_t lo = int32_t(a), hi = top;
                size_t L = i;
                while (L + 1 < n) {
                    const Crossings &cl = lines[L].crossings;
                    const Crossings &cn = lines[L + 1].crossings;
                    const int32_t lk = find_in_run_up(cl, lo, hi, has_next_sideways);
                    if (lk == -1)
                        break;
                    const int32_t av = run_lower_end(lines[L + 1], cl[size_t(lk)].next_link);
                    const int32_t uk = find_in_run_down(cl, hi, lo, has_next_sideways);
                    if (uk == -1)
                        break;
                    const int32_t au = run_upper_end(lines[L + 1], cl[size_t(uk)].next_link);
                    if (run_upper_end(lines[L + 1], av) != au)
                        break;
                    const int32_t rk = find_in_run_up(cn, av, au, has_prev_sideways);
                    if (rk == -1)
                        break;
                    const int32_t dr = run_lower_end(lines[L], cn[size_t(rk)].prev_link);
                    const int32_t qk = find_in_run_down(cn, au, av, has_prev_sideways);
                    if (qk == -1)
                        break;
                    const int32_t dq = run_upper_end(lines[L], cn[size_t(qk)].prev_link);
                    if (dr != lo || dq != hi)
                        break;
                    region.last_column = RegionColumn{ int32_t(L + 1), av, au };
                    lines[L + 1].crossings[size_t(av)].used_upward = true;
                    ++count;
                    lo = av;
                    hi = au;
                    ++L;
                }
                region.ends_flipped = (count & 1) != 0;
                regions.push_back(std::move(region));
            }
            if (!(size_t(top) + 2 < cr.size()))
                break;
            s = size_t(top) + 1;
        }
    }
    return regions;
}

float montonous_region_path_length(const MonotonicRegion &region, bool start_at_top, const ExPolygonWithOffset &poly,
                                   const SegmentedIntersectionLines &lines)
{
    float sum = 0.f;
    int32_t i = region.first_column.line;
    int32_t s = start_at_top ? region.first_column.top : region.first_column.bottom;
    for (;;) {
        const Crossings &cr = lines[size_t(i)].crossings;
        const bool up = cr[size_t(s)].is_low();
        int32_t e = cr[size_t(s)].next_link_kind == LinkKind::Sideways ? cr[size_t(s)].next_link : -1;
        int32_t k = s;
        const int32_t nc = int32_t(cr.size());
        if (up) {
            for (;;) {
                if (cr[size_t(k)].kind == CrossingKind::InnerTop && k + 1 < nc &&
                    cr[size_t(k) + 1].kind == CrossingKind::OuterTop) {
                    const int32_t t = usable_same_line_link(cr[size_t(k)], LinkKind::SameLineAbove);
                    if (t == -1 || t <= k)
                        break;
                    k = t;
                } else if (k + 1 < nc)
                    ++k;
                else
                    break;
                if (cr[size_t(k)].next_link_kind == LinkKind::Sideways)
                    e = std::max(e, cr[size_t(k)].next_link);
            }
        } else {
            for (;;) {
                if (cr[size_t(k)].kind == CrossingKind::InnerBottom && k > 0 &&
                    cr[size_t(k) - 1].kind == CrossingKind::OuterBottom) {
                    const int32_t t = usable_same_line_link(cr[size_t(k)], LinkKind::SameLineBelow);
                    if (t == -1 || t >= k)
                        break;
                    k = t;
                } else if (k > 0)
                    --k;
                else
                    break;
                if (has_next_sideways(cr[size_t(k)]))
                    e = cr[size_t(k)].next_link;
            }
        }
        const int32_t c = k;
        if (i == region.last_column.line || e == -1)
            return float(double(sum) * SCALING_FACTOR);
        const SegmentedIntersectionLine &next_line = lines[size_t(i) + 1];
        const int32_t s2 = up ? run_upper_end(next_line, e) : run_lower_end(next_line, e);
        const SegmentIntersection &cc = cr[size_t(c)];
        if (cc.next_link_kind == LinkKind::Sideways && cc.next_link == s2 && cc.next_link_state == LinkState::Usable) {
            sum += 0.5f * float(measure_perimeter_horizontal_segment_length(poly, lines, size_t(i), size_t(c), size_t(s2)));
        } else {
            const int32_t c1 = up ? c + 1 : c - 1;
            const int32_t s3 = next_line.crossings[size_t(s2)].is_high() ? s2 + 1 : s2 - 1;
            const float dx = float(next_line.x) - float(lines[size_t(i)].x);
            const float dy = float(next_line.crossings[size_t(s3)].y()) - float(cr[size_t(c1)].y());
            sum += std::sqrt(dx * dx + dy * dy);
        }
        ++i;
        s = s2;
    }
}

void connect_monotonic_regions(std::vector<MonotonicRegion> &regions, const ExPolygonWithOffset &poly,
                               const SegmentedIntersectionLines &lines)
{
    std::map<std::pair<int32_t, int32_t>, MonotonicRegion *> by_first, by_last;
    for (MonotonicRegion &r : regions) {
        by_first[{ r.first_column.line, r.first_column.bottom }] = &r;
        by_last[{ r.last_column.line, r.last_column.bottom }] = &r;
    }
    const int32_t n = int32_t(lines.size());

    // Walks the runs of line `other` between run bottom a and the run ending at b.
    auto visit_runs = [&](int32_t other, int32_t a, int32_t b, auto &&on_region) {
        const SegmentedIntersectionLine &ol = lines[size_t(other)];
        for (;;) {
            if (!on_region(a))
                return;
            const int32_t up = run_upper_end(ol, a);
            if (up == b)
                return;
            int32_t next = up + 1;
            while (next < int32_t(ol.crossings.size()) && ol.crossings[size_t(next)].kind != CrossingKind::InnerBottom)
                ++next;
            if (next >= int32_t(ol.crossings.size()))
                return;
            a = next;
        }
    };

    for (MonotonicRegion &R : regions) {
        const int32_t L = R.first_column.line;
        if (L > 0) {
            const Crossings &cr = lines[size_t(L)].crossings;
            const int32_t ka = find_in_run_up(cr, R.first_column.bottom, R.first_column.top, has_prev_sideways);
            if (ka != -1) {
                const int32_t a = run_lower_end(lines[size_t(L) - 1], cr[size_t(ka)].prev_link);
                const int32_t kb = find_in_run_down(cr, R.first_column.top, R.first_column.bottom, has_prev_sideways);
                const int32_t b = kb == -1 ? -1 : run_upper_end(lines[size_t(L) - 1], cr[size_t(kb)].prev_link);
                visit_runs(L - 1, a, b, [&](int32_t bottom) {
                    auto it = by_last.find({ L - 1, bottom });
                    if (it == by_last.end())
                        return false;
                    it->second->right_regions.push_back(&R);
                    return true;
                });
            }
        }
        const int32_t M = R.last_column.line;
        if (M + 1 < n) {
            const Crossings &cr = lines[size_t(M)].crossings;
            const int32_t ka = find_in_run_up(cr, R.last_column.bottom, R.last_column.top, has_next_sideways);
            if (ka != -1) {
                const int32_t a = run_lower_end(lines[size_t(M) + 1], cr[size_t(ka)].next_link);
                const int32_t kb = find_in_run_down(cr, R.last_column.top, R.last_column.bottom, has_next_sideways);
                const int32_t b = kb == -1 ? -1 : run_upper_end(lines[size_t(M) + 1], cr[size_t(kb)].next_link);
                visit_runs(M + 1, a, b, [&](int32_t bottom) {
                    auto it = by_first.find({ M + 1, bottom });
                    if (it == by_first.end())
                        return false;
                    it->second->left_regions.push_back(&R);
                    return true;
                });
            }
        }
    }
    for (MonotonicRegion &R : regions) {
        std::sort(R.left_regions.begin(), R.left_regions.end());
        std::sort(R.right_regions.begin(), R.right_regions.end());
    }
    auto insert_sorted = [](auto &list, MonotonicRegion *r) {
        auto it = std::lower_bound(list.begin(), list.end(), r);
        if (it == list.end() || *it != r)
            list.insert(it, r);
    };
    for (MonotonicRegion &R : regions) {
        for (MonotonicRegion *P : R.left_regions)
            insert_sorted(P->right_regions, &R);
        for (MonotonicRegion *S : R.right_regions)
            insert_sorted(S->left_regions, &R);
    }
    for (MonotonicRegion &R : regions) {
        const float f = montonous_region_path_length(R, false, poly, lines);
        const float t = montonous_region_path_length(R, true, poly, lines);
        if (f > t) {
            R.extra_len_from_bottom = f - t;
            R.extra_len_from_top = 0.f;
        } else {
            R.extra_len_from_bottom = 0.f;
            R.extra_len_from_top = t - f;
        }
    }
}

void fill_monotonic_regions(const ExPolygonWithOffset &poly, SegmentedIntersectionLines &lines, Polylines &out)
{
    split_pinched_groups(lines);
    std::vector<MonotonicRegion> regions = generate_montonous_regions(lines);
    if (regions.empty())
        return;
    connect_monotonic_regions(regions, poly, lines);
    const std::vector<MonotonicRegionLink> path = chain_monotonic_regions(regions, poly, lines);
    polylines_from_paths(path, poly, lines, out);
}

} // namespace Kerfa
