// The automatic brim width of one group of touching parts: taller parts,
// footprints with small second moments of area and faster prints get a
// wider brim; small squat parts get none.

#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Brim.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

// Second moments of area about the origin of a counter-clockwise copy.
void second_moments_about_origin(Polygon polygon, double &Ix, double &Iy)
{
    polygon.make_counter_clockwise();
    Ix = 0.;
    Iy = 0.;
    const Points &pts = polygon.points;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double x0 = double(pts[i].x()), y0 = double(pts[i].y());
        const Point &next = pts[(i + 1) % pts.size()];
        const double x1 = double(next.x()), y1 = double(next.y());
        const double c = x0 * y1 - y0 * x1;
        Ix += (y1 * y1 + y0 * y0 + y0 * y1) * c / 12.;
        Iy += (x1 * x1 + x0 * x0 + x0 * x1) * c / 12.;
    }
}

} // namespace

bool compSecondMoment(const ExPolygon &expoly, ExPolyProp &props)
{
    if (expoly.contour.points.size() <= 2)
        return false;

    double area = expoly.contour.area();
    Vec2d moment = expoly.contour.centroid().cast<double>() * expoly.contour.area();
    for (const Polygon &hole : expoly.holes) {
        area += hole.area();
        moment += hole.centroid().cast<double>() * hole.area();
    }
    // Without area there is no centroid to take moments about.
    if (area == 0.)
        return false;

    double Ix = 0., Iy = 0.;
    second_moments_about_origin(expoly.contour, Ix, Iy);
    for (const Polygon &hole : expoly.holes)
        if (hole.points.size() > 2) {
            double hx = 0., hy = 0.;
            second_moments_about_origin(hole, hx, hy);
            Ix -= hx;
            Iy -= hy;
        }

    props.A  = area;
    props.cx = moment.x() / area;
    props.cy = moment.y() / area;
    props.Ix = Ix - area * props.cy * props.cy;
    props.Iy = Iy - area * props.cx * props.cx;
    return true;
}

bool compSecondMoment(const ExPolygons &expolys, double &Ix, double &Iy)
{
    std::vector<ExPolyProp> props;
    props.reserve(expolys.size());
    for (const ExPolygon &expoly : expolys) {
        ExPolyProp p;
        if (compSecondMoment(expoly, p))
            props.push_back(p);
    }
    double area = 0., cx = 0., cy = 0.;
    for (const ExPolyProp &p : props) {
        area += p.A;
        cx += p.A * p.cx;
        cy += p.A * p.cy;
    }
    if (props.empty() || area == 0.)
        return false;
    cx /= area;
    cy /= area;
    // Parallel-axis theorem: every part's moments moved to the common centroid.
    Ix = 0.;
    Iy = 0.;
    for (const ExPolyProp &p : props) {
        Ix += p.Ix + p.A * (p.cy - cy) * (p.cy - cy);
        Iy += p.Iy + p.A * (p.cx - cx) * (p.cx - cx);
    }
    return true;
}

double getadhesionCoeff(const PrintObject *object, const ExtruderParamsMap &extruders)
{
    if (object->instances().empty() || object->instances().front().model_instance == nullptr)
        return 1.;
    const ModelObject *model_object = object->instances().front().model_instance->get_object();
    if (model_object == nullptr || object->layer_count() == 0)
        return 1.;

    std::vector<unsigned int> first_layer_extruders;
    for (const LayerRegion *region : object->get_layer(0)->regions())
        if (!region->perimeters.empty() || !region->fills.empty())
            first_layer_extruders.push_back(region->region().extruder(frOuterWall));

    double coeff = 1.;
    for (const auto &volume : model_object->volumes)
        for (const unsigned int extruder : first_layer_extruders) {
            if (int(extruder) != volume->extruder_id())
                continue;
            const auto it = extruders.find(size_t(extruder));
            if (it == extruders.end())
                continue;
            const std::string &type = it->second.materialName;
            if (type == "PETG" || type == "PCTG")
                coeff = 2.;
            else if (type == "TPU")
                coeff = 0.5;
        }
    return coeff;
}

double configBrimWidthByVolumeGroups(double adhesion, double max_speed, const std::vector<ModelVolume *> &volumes,
                                     const ExPolygons &slices, double &group_height, const ExtruderParamsMap &extruders)
{
    // Height of the group: its model parts under the first instance.
    BoundingBoxf3 box;
    for (const ModelVolume *volume : volumes) {
        if (volume == nullptr || !volume->is_model_part())
            continue;
        const ModelObject *model_object = volume->get_object();
        const Transform3d trafo = model_object != nullptr && !model_object->instances.empty()
                                      ? Transform3d(model_object->instances.front()->get_matrix() * volume->get_matrix())
                                      : volume->get_matrix();
        box.merge(volume->mesh().transformed_bounding_box(trafo));
    }
    const double height = box.defined ? box.size().z() : 0.;
    group_height = height;

    double Ix = -1e30, Iy = -1e30;
    if (!compSecondMoment(slices, Ix, Iy)) {
        Ix = -1e30;
        Iy = -1e30;
    }

    BoundingBox footprint;
    for (const ExPolygon &slice : slices)
        footprint.merge(get_extents(slice.contour));
    double sx = 0., sy = 0.;
    if (footprint.defined) {
        sx = double(footprint.max.x() - footprint.min.x());
        sy = double(footprint.max.y() - footprint.min.y());
    }
    const double diagonal = SCALING_FACTOR * std::sqrt(sx * sx + sy * sy);
    const double thermal  = thermal_length(extruders, volumes);

    // Everything in millimetres from here.
    const double sf4 = std::pow(SCALING_FACTOR, 4);
    Ix *= sf4;
    Iy *= sf4;
    sx *= SCALING_FACTOR;
    sy *= SCALING_FACTOR;

    // Stress term: the part is pushed over at its top by the moving nozzle.
    const double k  = std::max(height * sy / Ix, height * sx / Iy);
    const double w1 = height * k / 1920. * max_speed;
    // Thermal term: a long footprint shrinks and warps.
    const double w2 = std::min(height, 30.) * (diagonal * 8. / thermal) / 30.;

    double width = std::max(w1, w2);
    width = std::min(width, 18.);
    width = std::min(width, 1.5 * diagonal);
    width *= adhesion;
    if (width < 1.5 * diagonal && width < 5.)
        width = 0.;
    return std::min(width, 18.);
}

} // namespace Kerfa
