#include "core/print/ExtrusionLoopSloped.hpp"

#include <cmath>

namespace Kerfa {

namespace {

// Adds the segment to r, halving segments longer than max_len.
void add_segment(Points &r, const Point &a, const Point &b, double max_len)
{
    if ((b - a).cast<double>().norm() <= max_len) {
        if (r.back() != b)
            r.push_back(b);
        return;
    }
    const Point mid((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
    if (mid == a || mid == b) {
        if (r.back() != b)
            r.push_back(b);
        return;
    }
    add_segment(r, a, mid, max_len);
    add_segment(r, mid, b, max_len);
}

} // namespace

ExtrusionLoopSloped::ExtrusionLoopSloped(const ExtrusionPaths &source_paths, double seam_gap, double slope_length,
                                         double max_segment_length, double start_ratio, ExtrusionLoopRole loop_role)
    : ExtrusionLoop(loop_role)
{
    if (!(slope_length > 0.) || source_paths.empty()) {
        paths = source_paths;
        return;
    }
    auto add_ramp = [&](const ExtrusionPath &src, const Polyline &q, double r0, double r1) {
        if (q.points.empty())
            return;
        Polyline r;
        r.points.push_back(q.points.front());
        for (size_t i = 0; i + 1 < q.points.size(); ++i)
            add_segment(r.points, q.points[i], q.points[i + 1], max_segment_length);
        ramp_paths.emplace_back(r, src, ExtrusionPathSloped::Slope{r0, r0}, ExtrusionPathSloped::Slope{r1, r1});
        if (std::abs(r1 - 1.) < 1e-4 && seam_gap > 0.) {
            const double l = r.length();
            if (l <= seam_gap)
                r.points.clear();
            else {
                Polyline head, tail;
                if (r.split_at_length(l - seam_gap, &head, &tail))
                    r = std::move(head);
                const double k = (l - seam_gap) / l;
                r1 = (1. - k) * r0 + k * r1;
            }
        }
        if (!r.points.empty())
            closing_paths.emplace_back(r, src, ExtrusionPathSloped::Slope{1., 1. - r0}, ExtrusionPathSloped::Slope{1., 1. - r1});
    };

    double remaining = slope_length;
    double r0 = start_ratio;
    size_t next = 0;
    for (; next < source_paths.size();) {
        const ExtrusionPath &src = source_paths[next++];
        const double len = src.length() * SCALING_FACTOR;
        if (len > remaining) {
            Polyline head, tail;
            src.polyline.split_at_length(remaining / SCALING_FACTOR, &head, &tail);
            add_ramp(src, head, r0, 1.);
            paths.emplace_back(std::move(tail), src);
            break;
        }
        remaining -= len;
        const double q = remaining / slope_length;
        const double r1 = (1. - q) + q * start_ratio;
        add_ramp(src, src.polyline, r0, r1);
        if (remaining <= 0.)
            break;
        r0 = r1;
    }
    paths.insert(paths.end(), source_paths.begin() + std::ptrdiff_t(next), source_paths.end());
}

std::vector<const ExtrusionPath *> ExtrusionLoopSloped::get_all_paths() const
{
    std::vector<const ExtrusionPath *> out;
    out.reserve(ramp_paths.size() + paths.size() + closing_paths.size());
    for (const auto &p : ramp_paths)
        out.push_back(&p);
    for (const auto &p : paths)
        out.push_back(&p);
    for (const auto &p : closing_paths)
        out.push_back(&p);
    return out;
}

double ExtrusionLoopSloped::slope_path_length() const
{
    double len = 0.;
    for (const auto &p : ramp_paths)
        len += p.polyline.length();
    return len * SCALING_FACTOR;
}

void ExtrusionLoopSloped::clip_end(double distance)
{
    while (distance > 0. && !closing_paths.empty()) {
        ExtrusionPathSloped &last = closing_paths.back();
        const double len = last.length();
        if (len > distance) {
            last.clip_end(distance);
            return;
        }
        distance -= len;
        closing_paths.pop_back();
    }
}

void ExtrusionLoopSloped::clip_front(double distance)
{
    if (!(distance > 0.))
        return;
    double to_cut = role() == ExtrusionRole::InnerWall ? slope_path_length() / SCALING_FACTOR * 0.4 : distance;
    while (!ramp_paths.empty()) {
        ExtrusionPathSloped &first = ramp_paths.front();
        const double len = first.length();
        if (len > to_cut) {
            first.polyline.reverse();
            first.polyline.clip_end(to_cut);
            first.polyline.reverse();
            return;
        }
        to_cut -= len;
        ramp_paths.erase(ramp_paths.begin());
    }
}

} // namespace Kerfa
