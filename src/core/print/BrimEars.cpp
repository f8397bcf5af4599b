// Brim ears: small discs at sharp corners or at painted points, in place of
// a full brim ring.

#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Brim.hpp"
#include "core/print/Flow.hpp"
#include "core/print/PrintObject.hpp"

#include <cmath>

namespace Kerfa {

Polygon make_brim_ear_disc(coord_t radius)
{
    constexpr int sides = 24;
    Polygon disc;
    disc.points.reserve(sides);
    for (int k = 0; k < sides; ++k) {
        const double angle = double(k) * 2. * M_PI / double(sides);
        // lround: halves away from zero.
        disc.points.emplace_back(coord_t(std::lround(std::cos(angle) * double(radius))),
                                 coord_t(std::lround(std::sin(angle) * double(radius))));
    }
    return disc;
}

ExPolygons make_brim_ears(const PrintObject *object, double spacing, float brim_offset, const Flow &flow,
                          bool is_outer_brim)
{
    ExPolygons ears;
    const ModelObject *model_object = object->model_object();
    if (model_object == nullptr || model_object->brim_points.empty() || model_object->instances.empty())
        return ears;

    const Transform3d &trafo = model_object->instances.front()->get_matrix();
    const Vec2d center_offset = unscale(object->center_offset());
    const double flow_spacing = std::trunc(scale_(flow.spacing()));
    for (const BrimPoint &point : model_object->brim_points) {
        const Vec3d pos = point.pos.cast<double>();
        // Only points on the bed hold anything down.
        if (float((trafo * pos).z()) > 0.f)
            continue;

        double radius = double(point.head_front_radius) / SCALING_FACTOR;
        // Outer ears line up with the brim loops: a whole even number of spacings.
        if (is_outer_brim && spacing > 0.)
            radius = 2. * spacing * std::floor(radius / spacing / 2.);
        const double ear_radius = std::trunc(radius - double(brim_offset) - flow_spacing);
        if (ear_radius < 1.)
            continue;

        const Vec3d centre_mm = trafo.linear() * pos;
        const Point centre(coord_t(double(float(centre_mm.x() - center_offset.x())) / SCALING_FACTOR),
                           coord_t(double(float(centre_mm.y() - center_offset.y())) / SCALING_FACTOR));
        Polygon disc = make_brim_ear_disc(coord_t(ear_radius));
        disc.translate(centre);
        ears.emplace_back(std::move(disc));
    }
    return ears;
}

ExPolygons make_brim_ears_auto(const ExPolygons &outlines, coord_t ear_radius, coord_t ear_detection_length,
                               double ear_max_angle, bool is_outer_brim)
{
    ExPolygons ears;
    if (ear_radius < 1)
        return ears;
    // The turn a corner needs; at 180 degrees or more no corner is sharp
    // enough (a turn of 0 would otherwise select every corner).
    const double turn = (180. - ear_max_angle) * M_PI / 180.;
    if (turn <= 1e-4)
        return ears;

    const Polygon disc = make_brim_ear_disc(ear_radius);
    for (const ExPolygon &outline : outlines) {
        Polygon contour = outline.contour;
        if (contour.points.size() < 3)
            continue;
        if (ear_detection_length > 0) {
            // Corners of the overall shape, not of its small details.
            Points closed = contour.points;
            closed.push_back(closed.front());
            Points simplified = MultiPoint::_douglas_peucker(closed, double(ear_detection_length));
            if (simplified.size() > 4) {
                simplified.pop_back();
                contour.points = std::move(simplified);
            }
        }
        const Points corners = is_outer_brim ? contour.convex_points(turn) : contour.concave_points(turn);
        for (const Point &corner : corners) {
            Polygon ear = disc;
            ear.translate(corner);
            ears.emplace_back(std::move(ear));
        }
    }
    return ears;
}

} // namespace Kerfa
