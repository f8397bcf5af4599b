#include "core/support/TreeSupport3DSafeOffset.hpp"
#include "core/support/TreeSupport3DReport.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polyline.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace Kerfa::TreeSupport3D {

namespace {

coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

Polygons thin_band(const Polygons &polygons)
{
    return offset(to_polylines(polygons), float(scaled_mm(0.002)), ClipperLib::jtMiter, 1.2, ClipperLib::etOpenButt);
}

} // namespace

Polygons safe_union(const Polygons &first, const Polygons &second)
{
    if (first.empty() && second.empty())
        return {};
    Polygons result = union_(first, second);
    if (result.empty()) {
        BOOST_LOG_TRIVIAL(debug) << "Caught an area destroying union, enlarging areas a bit.";
        result = union_(thin_band(first), thin_band(second));
    }
    return result;
}

Polygons safe_offset_inc(const Polygons &me, coord_t distance, const Polygons &collision, coord_t safe_step,
                         coord_t unchecked_last_step, size_t min_steps)
{
    bool     do_final_difference = unchecked_last_step == 0;
    Polygons ret                 = safe_union(me);

    // The collision clipped to the reach of this offset keeps every difference small.
    Polygons collision_trimmed_buffer;
    auto collision_trimmed = [&]() -> const Polygons & {
        if (collision_trimmed_buffer.empty() && !collision.empty()) {
            BoundingBox bbox = get_extents(ret);
            bbox.offset(double(std::max<coord_t>(0, distance) + scaled_mm(0.0001)));
            collision_trimmed_buffer = ClipperUtils::clip_clipper_polygons_with_subject_bbox(collision, bbox);
        }
        return collision_trimmed_buffer;
    };
    auto unchanged = [&]() { return do_final_difference ? diff(ret, collision_trimmed()) : union_(ret); };

    if (distance == 0)
        return unchanged();
    if (safe_step < 0 || unchecked_last_step < 0) {
        BOOST_LOG_TRIVIAL(warning) << "Offset increase got invalid parameter!";
        tree_support_error_report("Negative offset distance... How did you manage this ?", true);
        return unchanged();
    }

    coord_t step_size = safe_step;
    int64_t steps     = 0;
    if (safe_step == 0) {
        // No safe step: the whole distance is grown at once, so the collision
        // must come off at the end.
        if (distance > unchecked_last_step)
            do_final_difference = true;
    } else {
        steps = distance > unchecked_last_step ? (distance - unchecked_last_step) / safe_step : 0;
        if (distance - steps * safe_step > unchecked_last_step) {
            if ((steps + 1) * safe_step <= distance)
                ++steps;
            else
                do_final_difference = true;
        }
        const bool partial = distance < unchecked_last_step || distance % safe_step != 0;
        if (min_steps > 1 && size_t(std::max<int64_t>(0, steps)) + (partial ? 1 : 0) < min_steps) {
            step_size = distance / coord_t(min_steps);
            if (step_size >= safe_step) {
                step_size = safe_step;
                steps     = int64_t(min_steps);
            } else
                steps = step_size > 0 ? distance / step_size : 0;
        }
    }
    if (distance < 0)
        steps = 0;

    const double arc_tolerance = double(scaled_mm(0.01));
    for (int64_t i = 0; i < steps; ++i) {
        ret = diff(offset(ret, float(step_size), ClipperLib::jtRound, arc_tolerance), collision_trimmed());
        // Many round offsets in a row pile up vertices.
        if (i % 10 == 7)
            ret = polygons_simplify(ret, double(scaled_mm(0.015)));
    }
    if (distance > 0) {
        const float remainder = float(distance - steps * step_size);
        if (remainder > float(scaled_mm(0.0001)))
            ret = offset(ret, remainder, ClipperLib::jtRound, arc_tolerance);
    }
    ret = polygons_simplify(ret, double(scaled_mm(0.015)));
    if (do_final_difference)
        ret = diff(ret, collision_trimmed());
    return union_(ret);
}

Point move_inside_if_outside(const Polygons &polygons, Point from)
{
    if (contains(polygons, from, true))
        return from;

    Point  best      = from;
    double best_dist = std::numeric_limits<double>::max();
    auto consider = [&](const Point &candidate) {
        const Vec2i64 d = candidate - from;
        const double dist = double(d.x() * d.x() + d.y() * d.y());
        if (dist < best_dist) {
            best_dist = dist;
            best      = candidate;
        }
    };
    for (const Polygon &polygon : polygons) {
        const Points &pts = polygon.points;
        if (pts.size() < 2)
            continue;
        Point p1 = pts[pts.size() - 2];
        Point p2 = pts.back();
        // Whether the projection of `from` fell beyond the end of the segment before.
        bool beyond_previous = (p2 - p1).dot(from - p1) >= (p2 - p1).squaredNorm();
        p1 = p2;
        for (const Point &next : pts) {
            const Vec2i64 ab = next - p1;
            const int64_t l  = ab.squaredNorm();
            if (l > 0) {
                const int64_t t = (from - p1).dot(ab);
                if (t <= 0) {
                    if (beyond_previous)
                        consider(p1);
                    beyond_previous = false;
                } else if (t >= l) {
                    beyond_previous = true;
                } else {
                    beyond_previous = false;
                    consider(Point(p1.x() + coord_t(__int128(ab.x()) * t / l), p1.y() + coord_t(__int128(ab.y()) * t / l)));
                }
            }
            p1 = next;
        }
    }
    return best_dist < 9.223372036854775808e18 ? best : from;
}

} // namespace Kerfa::TreeSupport3D
