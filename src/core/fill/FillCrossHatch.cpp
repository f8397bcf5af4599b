#include "core/fill/FillCrossHatch.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Kerfa {

namespace {

// Nearest integer, halves away from zero.
coord_t round_coord(double v)
{
    return coord_t(std::llround(v));
}

// c rounded down to a multiple of m (m > 0), also below zero.
coord_t align_down(coord_t c, coord_t m)
{
    return c >= 0 ? c / m * m : (c - m + 1) / m * m;
}

void transpose(Polylines &polylines)
{
    for (Polyline &polyline : polylines)
        for (Point &p : polyline.points)
            p = Point(p.y(), p.x());
}

// Lines of one transition layer in pattern coordinates: rows of a zig-zag of
// amplitude `amplitude_factor`, every other row shifted by half a period.
Polylines generate_transform_pattern(double amplitude_factor, int direction, double grid, double width, double height)
{
    const double period = 2. * grid;
    const double o      = amplitude_factor * 0.125 * period;
    const Point cycle[] = { Point(round_coord(0.25 * period - o), round_coord(o)),
                            Point(round_coord(0.25 * period + o), round_coord(o)),
                            Point(round_coord(0.75 * period - o), round_coord(-o)),
                            Point(round_coord(0.75 * period + o), round_coord(-o)) };
    const double along  = direction < 0 ? height : width;
    const double across = direction < 0 ? width : height;

    Polyline row;
    const int cycles = int(along / period + 2.);
    row.points.reserve(size_t(std::max(cycles, 0)) * 4);
    for (int i = 0; i < cycles; ++i)
        for (const Point &p : cycle)
            row.points.push_back(p + Point(round_coord(period * i), 0));

    const int rows = int(across / period + 2.);
    Polylines out;
    out.reserve(size_t(std::max(rows, 0)) * 2);
    for (int j = 0; j < rows; ++j) {
        out.push_back(row);
        out.back().translate(0, round_coord(period * j));
    }
    for (int k = 0; k < rows; ++k) {
        out.push_back(row);
        out.back().translate(round_coord(-0.5 * period), round_coord(period * (k + 0.5)));
    }
    if (direction < 0)
        transpose(out);
    return out;
}

// Straight lines `grid` apart of one repeat layer in pattern coordinates.
Polylines generate_repeat_pattern(int direction, double grid, double width, double height)
{
    const double along  = direction < 0 ? height : width;
    const double across = direction < 0 ? width : height;
    const int count     = int(std::floor(across / grid + 1.));
    Polylines out;
    out.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const coord_t y = round_coord(grid * i);
        Polyline line;
        line.points.emplace_back(0, y);
        const Point end(round_coord(along), y);
        if (end != line.points.front())
            line.points.push_back(end);
        out.push_back(std::move(line));
    }
    if (direction < 0)
        transpose(out);
    return out;
}

} // namespace

void FillCrossHatch::_fill_surface_single(const FillParams &params, unsigned int /*thickness_layers*/,
                                          const InfillDirection & /*direction*/, ExPolygon expolygon,
                                          Polylines &polylines_out)
{
    const bool rotated = std::abs(this->angle) >= 1e-4;
    if (rotated)
        expolygon.rotate(-double(this->angle));

    // Lines are spread a little wider below full density.
    const float density = params.density;
    auto grid_scaled    = int64_t(this->spacing / SCALING_FACTOR / double(density));
    if (density < 0.999f)
        grid_scaled = int64_t(double(grid_scaled) * 1.08);
    const auto grid = double(grid_scaled);
    // Thin straight blocks at low density keep the transitions frequent.
    const float repeat_ratio = density >= 0.3f ? 1.f : std::clamp(1.f - std::exp(-5.f * density), 0.2f, 1.f);
    const double transition_thickness = 0.4 * grid;
    const double repeat_thickness     = double(repeat_ratio) * grid;
    const double period               = transition_thickness + repeat_thickness;
    const double zs                   = this->z / SCALING_FACTOR;

    BoundingBox bb = get_extents(expolygon.contour);
    const auto module = coord_t(4 * grid_scaled);
    bb.merge(Point(align_down(bb.min.x(), module), align_down(bb.min.y(), module)));
    const double width  = double(bb.size().x());
    const double height = double(bb.size().y());

    const double zh        = zs + transition_thickness + repeat_thickness / 2.;
    const double remains   = zh - std::floor(zh / period) * period;
    const double trans_z   = remains - repeat_thickness;
    const auto phase       = int32_t(std::fmod(zh, 2. * period) - (period - 1.));
    const int direction    = phase <= 0 ? -1 : 1;

    Polylines pattern;
    if (trans_z < 0) {
        pattern = generate_repeat_pattern(direction, grid, width, height);
    } else {
        // The zig-zag grows in the old direction, then shrinks in the new one.
        const double progress = std::fmod(trans_z, transition_thickness) / transition_thickness;
        pattern = progress < 0.5 ? generate_transform_pattern((progress + 0.1) * 2., direction, grid, width, height)
                                 : generate_transform_pattern((1.1 - progress) * 2., -direction, grid, width, height);
    }
    for (Polyline &polyline : pattern)
        polyline.translate(bb.min);

    Polylines pieces = intersection_pl(pattern, to_polygons(expolygon));
    const double min_length = 0.8 * this->spacing / SCALING_FACTOR;
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [min_length](const Polyline &p) { return p.length() < min_length; }),
                 pieces.end());
    if (pieces.empty())
        return;

    const size_t first = polylines_out.size();
    if (params.anchor_length_max < 0.05f || pieces.size() == 1) {
        Polylines chained = chain_polylines(std::move(pieces));
        polylines_out.insert(polylines_out.end(), std::make_move_iterator(chained.begin()),
                             std::make_move_iterator(chained.end()));
    } else {
        Fill::connect_infill(std::move(pieces), expolygon, polylines_out, this->spacing, params);
    }

    if (rotated)
        for (size_t i = first; i < polylines_out.size(); ++i)
            polylines_out[i].rotate(double(this->angle));
}

} // namespace Kerfa
