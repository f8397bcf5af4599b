// Brim areas of all objects of a print and the brim entry point.

#include "core/print/Brim.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

// 0.0125 mm: the arc tolerance of rounded brim offsets.
double brim_arc_tolerance() { return scale_(0.0125); }

bool has_outer_brim(BrimType type)
{
    return type == btAutoBrim || type == btBrimEars || type == btPainted || type == btOuterOnly ||
           type == btOuterAndInner;
}
bool has_inner_brim(BrimType type) { return type == btInnerOnly || type == btOuterAndInner; }
bool is_ear_type(BrimType type) { return type == btBrimEars || type == btPainted; }

ExPolygons translated(ExPolygons expolys, const Point &shift)
{
    for (ExPolygon &expoly : expolys)
        expoly.translate(shift);
    return expolys;
}

const PrintObject *find_object(const Print &print, ObjectID id)
{
    for (const PrintObject *object : print.objects())
        if (object->id() == id)
            return object;
    return nullptr;
}

Polygons reversed_holes(const ExPolygon &island)
{
    Polygons holes = island.holes;
    for (Polygon &hole : holes)
        hole.reverse();
    return holes;
}

// The state of one area computation over all objects.
class BrimAreaBuilder
{
public:
    BrimAreaBuilder(const Print &print, float no_brim_offset, BrimAreaMap &brim_area_map,
                    BrimAreaMap &support_brim_area_map)
        : m_print(print), m_no_brim_offset(no_brim_offset), m_brim_area_map(brim_area_map),
          m_support_brim_area_map(support_brim_area_map), m_speeds(print.speed_table()),
          m_extruders(print.extruder_params()), m_flow(print.brim_flow())
    {
        m_spacing    = float(std::trunc(scale_(m_flow.spacing())));
        m_spacing_mm = double(m_spacing) * SCALING_FACTOR;
    }

    ExPolygons build(const ObjectPrintList &object_print_list, const std::vector<unsigned int> &first_layer_extruders);

private:
    // A width (mm) rounded down to an even number of spacings, scaled.
    float even_spacings(double width_mm) const
    {
        return m_spacing_mm > 0. ? float(scale_(2. * m_spacing_mm * std::floor(width_mm / m_spacing_mm / 2.))) : 0.f;
    }

    void object_brim(const PrintObject &object, ExPolygons &brim_area_object, ExPolygons &no_brim_area_object,
                     ExPolygons &object_islands) const;
    void place_object(const PrintObject &object, const ExPolygons &brim_area_object,
                      const ExPolygons &no_brim_area_object, const ExPolygons &object_islands);
    void support_footprint(const PrintObject &object);
    void finish();

    const Print &m_print;
    const float m_no_brim_offset;
    BrimAreaMap &m_brim_area_map;
    BrimAreaMap &m_support_brim_area_map;
    // The print's own tables, taken once for the whole computation.
    const GlobalSpeedMap m_speeds;
    const ExtruderParamsMap m_extruders;
    const Flow m_flow;
    float m_spacing { 0 };       // s, scaled and truncated
    double m_spacing_mm { 0 };   // S

    ExPolygons m_used_brim_area;
    ExPolygons m_no_brim_area;
    ExPolygons m_object_islands;
};

void BrimAreaBuilder::object_brim(const PrintObject &object, ExPolygons &brim_area_object,
                                  ExPolygons &no_brim_area_object, ExPolygons &object_islands) const
{
    const PrintObjectConfig &config = object.config();
    const BrimType type   = config.brim_type.value;
    const bool outer      = has_outer_brim(type);
    const bool inner      = has_inner_brim(type);
    const bool ears       = is_ear_type(type);
    const double arc_tol  = brim_arc_tolerance();
    const float s         = m_spacing;
    const float gap       = float(scale_(config.brim_object_gap.value));
    const float five_mm   = even_spacings(5.);
    const double thin     = scale_(1.1);
    const coord_t detect  = coord_t(scale_(config.brim_ears_detection_length.value));
    const double max_angle = config.brim_ears_max_angle.value;
    const float N         = m_no_brim_offset;
    float W               = even_spacings(config.brim_width.value);

    const double adhesion  = getadhesionCoeff(&object, m_extruders);
    const double max_speed = find_max_speed(m_speeds, object.model_object());
    // A borrowing object finds its group volumes in the object it borrows from.
    const ModelObject *volumes_owner =
        object.shared_object() != nullptr ? object.shared_object()->model_object() : object.model_object();

    double group_height = 0.;
    for (const groupedVolumeSlices &group : object.first_layer_groups()) {
        std::vector<ModelVolume *> volumes;
        if (volumes_owner != nullptr)
            for (const ObjectID &volume_id : group.volume_ids)
                for (const auto &volume : volumes_owner->volumes)
                    if (volume->id() == volume_id) {
                        volumes.push_back(volume.get());
                        break;
                    }
        if (volumes.empty())
            continue;

        if (type == btAutoBrim) {
            const double width = configBrimWidthByVolumeGroups(adhesion, max_speed, volumes, group.slices, group_height,
                                                               m_extruders);
            W = even_spacings(width);
        }

        for (const ExPolygon &island : group.slices) {
            float island_width = W;
            if (type == btAutoBrim) {
                const double contour_length = island.contour.length();
                // Thin tall parts get a brim even when the estimate rounds
                // down to nothing.
                if (W < float(scale_(5.)) && group_height > 10. && W < s && contour_length > 0. &&
                    island.area() / contour_length < thin)
                    island_width = W + five_mm;
                const BoundingBox box = get_extents(island.contour);
                island_width = std::min(island_width, float(std::max(box.max.x() - box.min.x(), box.max.y() - box.min.y())));
            }
            const Polygons holes = reversed_holes(island);

            if (outer) {
                const ExPolygons grown = offset_ex(ExPolygon(island.contour), gap, ClipperLib::jtRound, arc_tol);
                ExPolygons ring;
                if (type == btPainted)
                    ring = make_brim_ears(&object, double(s), gap, m_flow, true);
                else {
                    const float width = s > 0.f ? 2.f * s * std::floor(island_width / s / 2.f) : 0.f;
                    if (type == btBrimEars)
                        ring = make_brim_ears_auto(grown, coord_t(std::trunc(width - gap - s)), detect, max_angle, true);
                    else
                        ring = offset_ex(grown, width, ClipperLib::jtRound, arc_tol);
                }
                expolygons_append(brim_area_object, diff_ex(ring, grown));
            }

            if (inner || ears) {
                const Polygons inner_limit = offset(holes, -(W + gap), ClipperLib::jtMiter, 3.);
                ExPolygons ring;
                if (type == btPainted)
                    ring = make_brim_ears(&object, double(s), gap, m_flow, false);
                else if (inner)
                    ring = to_expolygons(offset(holes, -gap, ClipperLib::jtMiter, 3.));
                else
                    ring = make_brim_ears_auto(offset_ex(holes, -gap, ClipperLib::jtMiter, 3.),
                                               coord_t(std::trunc(W - gap - s)), detect, max_angle, false);
                expolygons_append(brim_area_object, intersection_ex(diff_ex(ring, inner_limit), holes));
            } else
                // Other objects' brims keep a band free inside the holes.
                expolygons_append(no_brim_area_object, diff_ex(holes, offset(holes, -N, ClipperLib::jtMiter, 3.)));

            if (!outer)
                expolygons_append(no_brim_area_object,
                                  diff_ex(offset(island.contour, N, ClipperLib::jtMiter, 3.), holes));
        }
    }

    if (object.layer_count() > 0)
        object_islands = offset_ex(object.get_layer(0)->sliced_polygons, gap, ClipperLib::jtRound, arc_tol);
    expolygons_append(no_brim_area_object, object_islands);
}

void BrimAreaBuilder::place_object(const PrintObject &object, const ExPolygons &brim_area_object,
                                   const ExPolygons &no_brim_area_object, const ExPolygons &object_islands)
{
    for (const PrintInstance &instance : object.instances()) {
        if (!brim_area_object.empty())
            append_and_translate(m_used_brim_area, brim_area_object, instance, m_brim_area_map);
        const Point shift = instance.shift_without_plate_offset();
        expolygons_append(m_no_brim_area, translated(no_brim_area_object, shift));
        expolygons_append(m_object_islands, translated(object_islands, shift));
    }
    // Later objects are clipped against this one; its own instances are not
    // clipped against each other.
    if (const auto it = m_brim_area_map.find(object.id()); it != m_brim_area_map.end())
        expolygons_append(m_used_brim_area, it->second);
}

void BrimAreaBuilder::support_footprint(const PrintObject &object)
{
    if (object.support_layer_count() == 0)
        return;
    const SupportLayer &layer = *object.support_layers().front();
    const BrimType type = object.config().brim_type.value;
    const bool outer = has_outer_brim(type), inner = has_inner_brim(type), ears = is_ear_type(type);
    const float N = m_no_brim_offset;

    ExPolygons footprint;
    if (layer.support_type == 0) {
        for (Polygon &polygon : layer.support_fills.polygons_covered_by_spacing())
            footprint.emplace_back(std::move(polygon));
    } else if (layer.support_type == 1) {
        for (const ExPolygon &island : layer.sliced_polygons) {
            if (!outer) {
                expolygons_append(footprint, diff_ex(offset(island.contour, N, ClipperLib::jtMiter, 3.), island.holes));
                if (!inner && !ears)
                    expolygons_append(footprint, to_expolygons(offset(island.holes, -N, ClipperLib::jtMiter, 3.)));
            }
            if (outer || inner || ears)
                expolygons_append(footprint, to_expolygons(offset(island.contour, 0.f, ClipperLib::jtMiter, 3.)));
            footprint.emplace_back(island.contour);
        }
    }
    for (const PrintInstance &instance : object.instances())
        expolygons_append(m_no_brim_area, translated(footprint, instance.shift_without_plate_offset()));
}

void BrimAreaBuilder::finish()
{
    // Keep brims away from the bed's edge: drop everything within 30 mm
    // outside the bed outline.
    const Polygon &bed = m_speeds.bedPolygon;
    if (bed.points.size() >= 3) {
        const Polygons grown = offset(bed, float(scale_(30.)), ClipperLib::jtRound, brim_arc_tolerance());
        expolygons_append(m_no_brim_area, diff_ex(grown, Polygons { bed }));
    }

    for (const PrintObject *object : m_print.objects()) {
        if (auto it = m_brim_area_map.find(object->id()); it != m_brim_area_map.end())
            it->second = diff_ex(it->second, m_no_brim_area);
        if (auto it = m_support_brim_area_map.find(object->id()); it != m_support_brim_area_map.end())
            it->second = diff_ex(it->second, m_no_brim_area);
    }

    // Drop stray pieces: a piece more than two spacings away from every
    // island, from the rest of its own brim and from other brims is useless.
    m_used_brim_area.clear();
    const float reach = float(2 * coord_t(m_spacing));
    for (const PrintObject *object : m_print.objects()) {
        const auto it = m_brim_area_map.find(object->id());
        if (it == m_brim_area_map.end())
            continue;
        ExPolygons others;
        for (const auto &[id, area] : m_brim_area_map)
            if (id != object->id())
                expolygons_append(others, area);
        const ExPolygons pieces = std::move(it->second);
        ExPolygons kept;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const ExPolygons grown = offset_ex(pieces[i], reach, ClipperLib::jtRound, brim_arc_tolerance());
            bool keep = overlaps(grown, m_object_islands);
            for (size_t j = 0; !keep && j < pieces.size(); ++j)
                keep = j != i && overlaps(grown, pieces[j]);
            keep = keep || overlaps(grown, others);
            if (keep)
                kept.push_back(pieces[i]);
        }
        it->second = kept;
        expolygons_append(m_used_brim_area, kept);
    }
}

ExPolygons BrimAreaBuilder::build(const ObjectPrintList &object_print_list,
                                  const std::vector<unsigned int> &first_layer_extruders)
{
    struct Pending
    {
        bool brim { true };
        bool support { true };
    };
    std::map<ObjectID, Pending> pending;
    for (const auto &[id, extruder] : object_print_list)
        pending[id] = Pending {};

    const bool by_object = m_print.config().print_sequence.value == psByObject;
    for (const unsigned int e : first_layer_extruders)
        for (const auto &[id, x] : object_print_list) {
            const PrintObject *object = find_object(m_print, id);
            if (object == nullptr)
                continue;
            Pending &flags = pending[id];
            if (x == e + 1 && flags.brim) {
                ExPolygons brim_area_object, no_brim_area_object, object_islands;
                this->object_brim(*object, brim_area_object, no_brim_area_object, object_islands);
                flags.brim = false;
                this->place_object(*object, brim_area_object, no_brim_area_object, object_islands);
            }
            unsigned int support_extruder = unsigned(std::max(0, object->config().support_filament.value));
            if (support_extruder == 0 && object->has_support_material() && !first_layer_extruders.empty())
                support_extruder = by_object ? x : first_layer_extruders.front() + 1;
            if (support_extruder == e + 1 && flags.support) {
                this->support_footprint(*object);
                flags.support = false;
            }
        }

    this->finish();
    return m_used_brim_area;
}

} // namespace

void append_and_translate(const ExPolygons &used, const ExPolygons &source, const PrintInstance &instance,
                          BrimAreaMap &area_map)
{
    ExPolygons moved = translated(source, instance.shift_without_plate_offset());
    expolygons_append(area_map[instance.print_object->id()], diff_ex(moved, used));
}

ExPolygons outer_inner_brim_area(const Print &print, float no_brim_offset, BrimAreaMap &brim_area_map,
                                 BrimAreaMap &support_brim_area_map, const ObjectPrintList &object_print_list,
                                 const std::vector<unsigned int> &first_layer_extruders)
{
    BrimAreaBuilder builder(print, no_brim_offset, brim_area_map, support_brim_area_map);
    return builder.build(object_print_list, first_layer_extruders);
}

void make_brim(const Print &print, PrintTryCancel /*try_cancel*/, Polygons &islands_area, BrimToolpathMap &brim_map,
               BrimToolpathMap &support_brim_map, const ObjectPrintList &object_print_list,
               const std::vector<unsigned int> &first_layer_extruders)
{
    const float spacing = float(std::trunc(scale_(print.brim_flow().spacing())));
    BrimAreaMap brim_area_map, support_brim_area_map;
    const ExPolygons area = outer_inner_brim_area(print, spacing, brim_area_map, support_brim_area_map,
                                                  object_print_list, first_layer_extruders);

    // Each object's first-layer footprint with its brim, for by-object
    // clearance and the preview.
    for (const ObjectID &id : print.print_object_ids()) {
        PrintObject *object = nullptr;
        for (PrintObject *candidate : print.objects())
            if (candidate->id() == id)
                object = candidate;
        if (object == nullptr)
            continue;
        BoundingBox box;
        const std::vector<Point> shifts = object->get_instances_shift_without_plate_offset();
        auto merge_shifted = [&box, &shifts](const Polygon &polygon) {
            BoundingBox extents = get_extents(polygon);
            if (!extents.defined)
                return;
            for (const Point &shift : shifts) {
                BoundingBox moved = extents;
                moved.min += shift;
                moved.max += shift;
                box.merge(moved);
            }
        };
        if (object->layer_count() > 0)
            for (const ExPolygon &island : object->get_layer(0)->sliced_polygons)
                merge_shifted(island.contour);
        if (object->support_layer_count() > 0)
            for (const Polygon &polygon : object->support_layers().front()->support_fills.polygons_covered_by_spacing())
                merge_shifted(polygon);
        for (const BrimAreaMap *map : { &brim_area_map, &support_brim_area_map })
            if (const auto it = map->find(id); it != map->end())
                for (const ExPolygon &expoly : it->second)
                    box.merge(get_extents(expoly.contour));
        object->first_layer_brim_box = box;
    }

    const Vec3d &origin = print.get_plate_origin();
    const Point plate_offset(coord_t(scale_(origin.x())), coord_t(scale_(origin.y())));
    islands_area = to_polygons(area);
    for (Polygon &polygon : islands_area)
        polygon.translate(plate_offset);

    for (const auto &[id, brim_area] : brim_area_map)
        if (!brim_area.empty())
            brim_map.emplace(id, makeBrimInfill(brim_area, print));
    for (const auto &[id, brim_area] : support_brim_area_map)
        if (!brim_area.empty())
            support_brim_map.emplace(id, makeBrimInfill(brim_area, print));
}

} // namespace Kerfa
