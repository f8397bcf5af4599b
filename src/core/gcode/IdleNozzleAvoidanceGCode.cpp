#include "core/gcode/IdleNozzleAvoidanceGCode.hpp"

#include "core/gcode/GCode.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Print.hpp"
#include "core/utils/I18N.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Kerfa {

namespace {

constexpr double UNIT = 0.000001; // mm per scaled unit here

coord_t round_scaled(double mm) { return coord_t(std::llround(mm / UNIT)); }

struct Interval
{
    double start, end;
};

bool inside_any(const std::vector<Interval> &merged, double y)
{
    return std::any_of(merged.begin(), merged.end(), [y](const Interval &i) { return y >= i.start && y <= i.end; });
}

// A free Y next to the merged interval holding y, or y when none is acceptable.
double find_free_y(int nozzle, double y, double other, const std::vector<Interval> &merged, double g, double lo,
                   double hi, bool *found)
{
    *found = true;
    const Interval *holding = nullptr;
    for (const Interval &i : merged)
        if (y >= i.start && y <= i.end) {
            holding = &i;
            break;
        }
    if (holding == nullptr)
        return y;
    const double below = std::max(holding->start - g, lo);
    const double above = std::min(holding->end + g, hi);
    auto acceptable = [&](double c) { return !inside_any(merged, c) && c >= lo && c <= hi && std::abs(c - other) >= g; };
    const bool above_first = nozzle == 1 || nozzle == 3;
    const double first = above_first ? above : below, second = above_first ? below : above;
    const bool ok1 = acceptable(first), ok2 = acceptable(second);
    if (ok1 && ok2)
        return std::abs(second - y) < std::abs(first - y) ? second : first;
    if (ok1)
        return first;
    if (ok2)
        return second;
    *found = false;
    return y;
}

std::string fixed3(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.3f", v);
    return buf;
}

} // namespace

IdleNozzlePair get_idle_nozzle_pair(int active)
{
    if (active < 0 || active > 3)
        return {active <= 1 ? 2 : 0, active <= 1 ? 3 : 1, false};
    return active <= 1 ? IdleNozzlePair{2, 3, true} : IdleNozzlePair{0, 1, true};
}

BoundingBox get_collision_band_bbox(int active, double bed_min_x, double bed_max_x, double bed_min_y, double bed_max_y,
                                    double x_travel0, double x_travel1)
{
    double x0, x1;
    if (active == 0 || active == 1) {
        x0 = bed_max_x - x_travel1;
        x1 = bed_max_x;
    } else {
        x0 = bed_min_x;
        x1 = bed_min_x + x_travel0;
    }
    BoundingBox box(Point(round_scaled(x0), round_scaled(bed_min_y)), Point(round_scaled(x1), round_scaled(bed_max_y)));
    box.defined = box.min.x() < box.max.x() && box.min.y() < box.max.y();
    return box;
}

BoundingBox get_partner_band_bbox(double partner_x, double partner_y, const BoundingBox &path_box, double y_gap0,
                                  double y_gap1, int partner, double bed_min_y, double bed_max_y)
{
    BoundingBox out;
    if (!path_box.defined || path_box.min.x() >= path_box.max.x() || path_box.min.y() >= path_box.max.y())
        return out;
    const double pmin = double(path_box.min.x()) * UNIT, pmax = double(path_box.max.x()) * UNIT;
    const double far_x = std::abs(pmin - partner_x) > std::abs(pmax - partner_x) ? pmin : pmax;
    const double y_to = (partner == 1 || partner == 3) ? partner_y - y_gap0 : partner_y + y_gap1;
    const double ya = std::clamp(partner_y, bed_min_y, bed_max_y), yb = std::clamp(y_to, bed_min_y, bed_max_y);
    out.min = Point(round_scaled(std::min(partner_x, far_x)), round_scaled(std::min(ya, yb)));
    out.max = Point(round_scaled(std::max(partner_x, far_x)), round_scaled(std::max(ya, yb)));
    out.defined = out.min.x() < out.max.x() && out.min.y() < out.max.y();
    return out;
}

std::vector<IdleNozzleMove> checkPath(const IdleAvoidanceInputs &in, int a, int b, int *unresolved)
{
    if (unresolved != nullptr)
        *unresolved = 0;
    std::vector<IdleNozzleMove> moves;
    if (in.path_polygons.empty())
        return moves;
    const double g = std::max(in.y_gap.x(), in.y_gap.y());
    const BoundingBox band = get_collision_band_bbox(in.active_nozzle, in.bed_min_x, in.bed_max_x, in.bed_min_y,
                                                     in.bed_max_y, in.x_travel.x(), in.x_travel.y());
    const BoundingBox box = get_extents(in.path_polygons);
    const double bmin = double(box.min.y()) * UNIT - g, bmax = double(box.max.y()) * UNIT + g;
    const double ya = in.idle_pos_a.y(), yb = in.idle_pos_b.y();
    if (!(ya >= bmin && ya <= bmax) && !(yb >= bmin && yb <= bmax))
        return moves;
    const Polygons band_poly{band.polygon()};
    const Polygons clipped = intersection(in.path_polygons, band_poly);
    if (clipped.empty())
        return moves;
    std::vector<Interval> intervals;
    for (const Polygon &p : clipped) {
        const BoundingBox pb = get_extents(p.points);
        intervals.push_back({double(pb.min.y()) * UNIT - g, double(pb.max.y()) * UNIT + g});
    }
    const int partner = in.active_nozzle ^ 1;
    const BoundingBox pband = get_partner_band_bbox(in.partner_pos.x(), in.partner_pos.y(), box, in.y_gap.x(),
                                                    in.y_gap.y(), partner, in.bed_min_y, in.bed_max_y);
    if (pband.defined && pband.max.x() > pband.min.x() && pband.max.y() > pband.min.y())
        for (const Polygon &p : intersection(Polygons{pband.polygon()}, band_poly)) {
            const BoundingBox pb = get_extents(p.points);
            intervals.push_back({double(pb.min.y()) * UNIT - g, double(pb.max.y()) * UNIT + g});
        }
    std::stable_sort(intervals.begin(), intervals.end(), [](const Interval &l, const Interval &r) { return l.start < r.start; });
    std::vector<Interval> merged;
    for (const Interval &i : intervals)
        if (!merged.empty() && i.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, i.end);
        else
            merged.push_back(i);

    const bool ca = inside_any(merged, ya), cb = inside_any(merged, yb);
    double na = ya, nb = yb;
    bool fa = true, fb = true;
    if (ca && cb) {
        na = find_free_y(a, ya, yb, merged, g, in.bed_min_y, in.bed_max_y, &fa);
        nb = find_free_y(b, yb, na, merged, g, in.bed_min_y, in.bed_max_y, &fb);
        if ((ya < yb && na > nb) || (ya > yb && na < nb)) {
            if (std::abs(na - ya) <= std::abs(nb - yb))
                nb = yb;
            else
                na = ya;
        }
    } else if (ca)
        na = find_free_y(a, ya, yb, merged, g, in.bed_min_y, in.bed_max_y, &fa);
    else if (cb)
        nb = find_free_y(b, yb, ya, merged, g, in.bed_min_y, in.bed_max_y, &fb);
    if (unresolved != nullptr)
        *unresolved = int(ca && !fa) + int(cb && !fb);
    if (na != ya)
        moves.push_back({a, na});
    if (nb != yb)
        moves.push_back({b, nb});
    return moves;
}

std::string addMove(int nozzle, double target_y, double x, double y)
{
    const std::string n = std::to_string(nozzle);
    std::string out = "; idle nozzle  T" + n + " X" + fixed3(x) + " Y" + fixed3(y) + " travel to X" + fixed3(x) + " Y" +
                      fixed3(target_y) + "\n";
    out += "T" + n + " ; select idle nozzle\n";
    out += "G1 Y" + fixed3(target_y) + " ; idle nozzle " + n + " Y travel (no extrusion)\n";
    return out;
}

IdleNozzleAvoidanceResult emit_idle_nozzle_avoidance_gcode(const IdleAvoidanceInputs &in, int a, int b, int active)
{
    IdleNozzleAvoidanceResult result;
    int unresolved = 0;
    result.moves = checkPath(in, a, b, &unresolved);
    for (const IdleNozzleMove &m : result.moves) {
        const Vec2d &pos = m.nozzle == a ? in.idle_pos_a : in.idle_pos_b;
        result.gcode += addMove(m.nozzle, m.target_y, pos.x(), pos.y());
    }
    if (!result.moves.empty() && active >= 0)
        result.gcode += "T" + std::to_string(active) + " ; restore active nozzle\n";
    // A collision risk is never passed over in silence.
    if (unresolved > 0)
        result.warning = std::to_string(unresolved);
    return result;
}

std::string idle_nozzle_avoidance_warning_message(const std::string &warning)
{
    if (warning.empty())
        return {};
    return warning == "2" ? I18N::translate("Idle nozzle avoidance: no safe Y position found for 2 idle nozzles (collision risk).")
                          : I18N::translate("Idle nozzle avoidance: no safe Y position found for 1 idle nozzle (collision risk).");
}

// ---------------------------------------------------------------- generator side

std::string GCode::emit_idle_nozzle_avoidance_if_needed(const ExtrusionEntity &entity)
{
    if (m_config.nozzle_diameter.values.size() < 4)
        return {};
    const int active = m_writer.extruder() != nullptr ? int(m_writer.extruder()->id()) : -1;
    const IdleNozzlePair pair = get_idle_nozzle_pair(active);
    if (!pair.valid)
        return {};

    // Outline of the entity in bed coordinates.
    Points outline;
    auto from_path = [&outline](const ExtrusionPath &path) {
        if (path.polyline.points.size() < 2)
            return false;
        outline = path.polyline.points;
        outline.push_back(path.polyline.points.front());
        return true;
    };
    bool usable = false;
    if (const auto *path = dynamic_cast<const ExtrusionPath *>(&entity))
        usable = from_path(*path);
    else if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(&entity)) {
        usable = std::all_of(loop->paths.begin(), loop->paths.end(),
                             [](const ExtrusionPath &p) { return p.polyline.points.size() >= 2; });
        if (usable) {
            outline = loop->polygon().points;
            usable = outline.size() > 2;
        }
    } else if (const auto *multi = dynamic_cast<const ExtrusionMultiPath *>(&entity))
        usable = !multi->paths.empty() && from_path(multi->paths.front());
    if (!usable)
        return {};

    IdleAvoidanceInputs in;
    Polygon poly(outline);
    poly.translate(round_scaled(m_origin.x()), round_scaled(m_origin.y()));
    in.path_polygons = {poly};
    in.idle_pos_a = m_nozzle_positions[pair.a].cast<double>() * UNIT;
    in.idle_pos_b = m_nozzle_positions[pair.b].cast<double>() * UNIT;
    const auto &area = m_config.printable_area.values;
    for (const auto &p : area) {
        in.bed_min_y = std::min(in.bed_min_y, p.y());
        in.bed_max_y = std::max(in.bed_max_y, p.y());
    }
    const bool has_area = area.size() >= 4;
    if (has_area) {
        in.bed_min_x = in.bed_max_x = area.front().x();
        for (const auto &p : area) {
            in.bed_min_x = std::min(in.bed_min_x, p.x());
            in.bed_max_x = std::max(in.bed_max_x, p.x());
        }
    }
    if (m_config.x_nozzle_travel.values.size() >= 2)
        in.x_travel = Vec2d(m_config.x_nozzle_travel.values[0], m_config.x_nozzle_travel.values[1]);
    in.active_nozzle = active;

    const BoundingBox box = get_extents(in.path_polygons);
    if (has_area) {
        if ((active <= 1 && double(box.max.x()) * UNIT < in.bed_max_x - in.x_travel.y()) ||
            (active >= 2 && double(box.min.x()) * UNIT > in.bed_min_x + in.x_travel.x()))
            return {};
    }
    in.partner_pos = m_nozzle_positions[active ^ 1].cast<double>() * UNIT;
    if (m_config.y_edge_gap.values.size() >= 2)
        in.y_gap = Vec2d(m_config.y_edge_gap.values[0], m_config.y_edge_gap.values[1]);
    if (has_area) {
        double x0, x1;
        if (active <= 1) {
            x0 = in.bed_max_x - in.x_travel.y();
            x1 = in.bed_max_x;
        } else {
            x0 = in.bed_min_x;
            x1 = in.bed_min_x + in.x_travel.x();
        }
        const BoundingBox clip_box(Point(coord_t(x0 / UNIT), coord_t(in.bed_min_y / UNIT)),
                                   Point(coord_t(x1 / UNIT), coord_t(in.bed_max_y / UNIT)));
        Polygons clipped = intersection(in.path_polygons, Polygons{clip_box.polygon()});
        if (!clipped.empty())
            in.path_polygons = std::move(clipped);
    }

    IdleNozzleAvoidanceResult result = emit_idle_nozzle_avoidance_gcode(in, pair.a, pair.b, active);
    const std::string message = idle_nozzle_avoidance_warning_message(result.warning);
    if (!message.empty() && m_print != nullptr)
        const_cast<Print *>(m_print)->active_step_add_warning(PrintStateBase::WarningLevel::Serious, message);
    for (const IdleNozzleMove &m : result.moves)
        m_nozzle_positions[m.nozzle].y() = coord_t(m.target_y / UNIT);
    return result.gcode;
}

} // namespace Kerfa
