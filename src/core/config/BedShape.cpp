#include "core/config/BedShape.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"

#include <cmath>
#include <string>

namespace Kerfa {

namespace {

// Largest coordinate the clipping library accepts; presets with absurd
// coordinates are clamped to it instead of overflowing the integer type.
constexpr double max_scaled_coord = 4611686018427387903.; // 2^62 - 1, rounds to 2^62

coord_t scaled_coord(double mm)
{
    const double v = mm / SCALING_FACTOR;
    if (std::isnan(v))
        return 0;
    if (v >= max_scaled_coord)
        return max_clip_coord;
    if (v <= -max_scaled_coord)
        return -max_clip_coord;
    return coord_t(v); // toward zero
}

Point scaled_point(const ConfigPoint2 &p) { return Point(scaled_coord(p.x()), scaled_coord(p.y())); }

Points scaled_points(const std::vector<ConfigPoint2> &points)
{
    Points out;
    out.reserve(points.size());
    for (const ConfigPoint2 &p : points)
        out.push_back(scaled_point(p));
    return out;
}

// An int, bool or enum option as its number; absent (or of another kind) as 0.
int int_value(const DynamicPrintConfig &config, const char *key)
{
    const ConfigOption *opt = config.optptr(key);
    if (opt == nullptr)
        return 0;
    switch (opt->type()) {
    case coInt:
    case coBool:
    case coEnum: return opt->getInt();
    default: return 0;
    }
}

bool notes_name_xl(const std::string &notes)
{
    return notes.find("PRINTER_VENDOR_TARNO3D") != std::string::npos && notes.find("PRINTER_MODEL_XL") != std::string::npos;
}

} // namespace

Points get_bed_shape(const DynamicPrintConfig &config)
{
    if (const auto *area = config.option<ConfigOptionPoints>("printable_area"))
        return scaled_points(area->values);
    if (const auto *center = config.option<ConfigOptionPoint>("center"))
        return Points{scaled_point(center->value)};
    return {};
}

Points get_bed_shape(const PrintConfig &config) { return scaled_points(config.printable_area.values); }

Points get_bed_shape(const SLAPrinterConfig &config) { return scaled_points(config.printable_area.values); }

Polygon get_bed_shape_with_excluded_area(const PrintConfig &config)
{
    Polygon bed(get_bed_shape(config));

    const Points excluded_points = scaled_points(config.bed_exclude_area.values);
    Polygons excluded;
    for (size_t i = 0; i + 4 <= excluded_points.size(); i += 4)
        excluded.emplace_back(Points(excluded_points.begin() + i, excluded_points.begin() + i + 4));
    if (excluded.empty())
        return bed;

    const Polygons left = diff(Polygons{bed}, excluded, ApplySafetyOffset::Off);
    // The flat result lists outer contours and holes in no set order: take the
    // largest outer contour, never a hole or a sliver.
    const Polygon *best = nullptr;
    for (const Polygon &p : left)
        if (p.area() > 0. && (best == nullptr || p.area() > best->area()))
            best = &p;
    return best != nullptr ? *best : bed;
}

bool has_skirt(const DynamicPrintConfig &config)
{
    return (int_value(config, "skirt_height") > 0 && int_value(config, "skirt_loops") > 0) ||
           int_value(config, "draft_shield") != 0;
}

double get_real_skirt_dist(const DynamicPrintConfig &config)
{
    if (!has_skirt(config))
        return 0.;
    const ConfigOption *dist = config.optptr("skirt_distance");
    return dist != nullptr && dist->type() == coFloat ? dist->getFloat() : 0.;
}

bool is_XL_printer(const DynamicPrintConfig &config)
{
    const auto *notes = config.option<ConfigOptionString>("printer_notes");
    return notes != nullptr && notes_name_xl(notes->value);
}

bool is_XL_printer(const PrintConfig &config) { return notes_name_xl(config.printer_notes.value); }

} // namespace Kerfa
