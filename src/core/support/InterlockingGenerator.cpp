#include "core/support/InterlockingGenerator.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

ExPolygons rotated(ExPolygons polygons, double angle)
{
    for (ExPolygon &p : polygons)
        p.rotate(angle);
    return polygons;
}

ExPolygons unite(ExPolygons a, const ExPolygons &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return union_ex(a);
}

Polygon cell_square(int64_t x0, int64_t y0, int64_t sx, int64_t sy)
{
    Polygon square;
    square.points = { Point(x0, y0), Point(x0 + sx, y0), Point(x0 + sx, y0 + sy), Point(x0, y0 + sy) };
    return square;
}

} // namespace

void InterlockingGenerator::generate_interlocking_structure(PrintObject *object)
{
    const PrintObjectConfig &config = object->config();
    if (!config.interlocking_beam.value)
        return;
    // A zero beam width leaves no cell to walk: nothing to interlock.
    if (coord_t(config.interlocking_beam_width.value / SCALING_FACTOR) <= 0)
        return;
    const size_t regions = object->num_printing_regions();
    for (size_t i = 0; i < regions; ++i)
        for (size_t j = i + 1; j < regions; ++j)
            if (object->printing_region(i).extruder(frOuterWall) != object->printing_region(j).extruder(frOuterWall))
                InterlockingGenerator(*object, i, j).generateInterlockingStructure();
}

InterlockingGenerator::InterlockingGenerator(PrintObject &object_, size_t a, size_t b)
    : object(object_)
    , region_a(a)
    , region_b(b)
    , beam_width(int64_t(object_.config().interlocking_beam_width.value / SCALING_FACTOR))
    , boundary_avoidance(object_.config().interlocking_boundary_avoidance.value)
    , cell_size(2 * beam_width, 2 * beam_width, 2 * int64_t(object_.config().interlocking_beam_layer_count.value))
    , orientation(float(object_.config().interlocking_orientation.value * 3.141592653589793 / 180.))
    , voxels{ cell_size }
    , beam_layer_count(object_.config().interlocking_beam_layer_count.value)
    , depth_kernel(VoxelVec(object_.config().interlocking_depth.value, object_.config().interlocking_depth.value,
                            object_.config().interlocking_depth.value),
                   DilationKernel::Type::prism)
    , avoidance_kernel(VoxelVec(boundary_avoidance, boundary_avoidance, boundary_avoidance), DilationKernel::Type::prism)
    , avoid_boundary(boundary_avoidance > 0)
{}

ExPolygons InterlockingGenerator::region_slices(size_t region, size_t layer) const
{
    ExPolygons out;
    const Layer *l = object.layers()[layer];
    if (region < l->region_count())
        for (const Surface &s : l->get_region(region)->slices.surfaces)
            out.push_back(s.expolygon);
    return out;
}

void InterlockingGenerator::set_region_slices(size_t region, size_t layer, const ExPolygons &slices) const
{
    Layer *l = object.layers()[layer];
    if (region >= l->region_count())
        return;
    Surfaces &surfaces = l->get_region(region)->slices.surfaces;
    surfaces.clear();
    for (const ExPolygon &e : slices)
        surfaces.emplace_back(SurfaceType::Internal, e);
}

coord_t InterlockingGenerator::wall_line_width() const
{
    auto width = [&](size_t region) {
        return coord_t(object.printing_region(region).flow(object, frOuterWall, 0.1, false).width() / SCALING_FACTOR);
    };
    return std::min(width(region_a), width(region_b));
}

void InterlockingGenerator::generateInterlockingStructure() const
{
    std::array<VoxelCellSet, 2> shells = getShellVoxels(depth_kernel);
    VoxelCellSet &either = shells[0];
    VoxelCellSet &both = shells[1];
    // Move the cells of b that a lacks over to a: `both` keeps the shared ones.
    for (auto it = both.begin(); it != both.end();) {
        if (either.count(*it) == 0) {
            either.insert(*it);
            it = both.erase(it);
        } else
            ++it;
    }
    if (both.empty())
        return;
    const std::vector<ExPolygons> regions = computeUnionedVolumeRegions();
    if (avoid_boundary) {
        VoxelCellSet air;
        addBoundaryCells(regions, avoidance_kernel, air);
        for (const VoxelVec &cell : air)
            both.erase(cell);
        handleThinAreas(both);
    }
    applyMicrostructureToOutlines(both, regions);
}

std::array<VoxelCellSet, 2> InterlockingGenerator::getShellVoxels(const DilationKernel &kernel) const
{
    std::array<VoxelCellSet, 2> cells;
    const size_t                region[2] = { region_a, region_b };
    for (int k = 0; k < 2; ++k) {
        std::vector<ExPolygons> layers(object.layer_count());
        for (size_t l = 0; l < layers.size(); ++l)
            layers[l] = rotated(region_slices(region[k], l), orientation);
        addBoundaryCells(layers, kernel, cells[size_t(k)]);
    }
    return cells;
}

void InterlockingGenerator::addBoundaryCells(const std::vector<ExPolygons> &layers, const DilationKernel &kernel,
                                             VoxelCellSet &cells) const
{
    const CellVisitor visitor = [&cells](const VoxelVec &cell) {
        if (cell.z >= 0)
            cells.insert(cell);
        return true;
    };
    for (size_t z = 0; z < layers.size(); ++z) {
        for (const ExPolygon &polygon : layers[z])
            voxels.walkDilatedPolygons(polygon, int64_t(z), kernel, visitor);
        ExPolygons skin = layers[z];
        if (z > 0)
            skin = xor_ex(skin, layers[z - 1]);
        const float c = float(cell_size.x) * 0.5f;
        skin = offset2_ex(skin, -c, c);
        for (const ExPolygon &polygon : skin)
            voxels.walkDilatedAreas(polygon, int64_t(z), kernel, visitor);
    }
}

std::vector<ExPolygons> InterlockingGenerator::computeUnionedVolumeRegions() const
{
    const size_t            count = object.layer_count();
    std::vector<ExPolygons> regions(count + 1);
    for (size_t l = 0; l < count; ++l) {
        ExPolygons entry = region_slices(region_a, l);
        ExPolygons b = region_slices(region_b, l);
        entry.insert(entry.end(), b.begin(), b.end());
        regions[l] = rotated(offset2_ex(entry, 100.f, -100.f), orientation);
    }
    return regions;
}

void InterlockingGenerator::handleThinAreas(const VoxelCellSet &has_all_meshes) const
{
    const coord_t detect = coord_t(beam_width * boundary_avoidance + 5);
    const coord_t expand = coord_t(beam_width * (boundary_avoidance - 1) + 5);
    const coord_t close = wall_line_width() / 4;
    const size_t  count = object.layer_count();

    std::vector<Polygons> near_interlock(count);
    for (const VoxelVec &cell : has_all_meshes) {
        const int64_t bottom = cell.z * cell_size.z;
        const Polygon square = cell_square(cell.x * cell_size.x, cell.y * cell_size.y, cell_size.x, cell_size.y);
        for (int64_t l = std::max<int64_t>(bottom, 0); l < bottom + cell_size.z && l < int64_t(count); ++l)
            near_interlock[size_t(l)].push_back(square);
    }
    for (Polygons &layer : near_interlock) {
        layer = offset(union_(closing(layer, 5.f, 5.f)), float(detect));
        for (Polygon &p : layer)
            p.rotate(-double(orientation));
    }

    for (size_t l = 0; l < count; ++l) {
        const ExPolygons a = region_slices(region_a, l);
        const ExPolygons b = region_slices(region_b, l);
        const auto [border_a, border_b] = growBorderAreasPerpendicular(a, b, detect);
        const ExPolygons large_a = offset2_ex(a, -float(detect), float(detect));
        const ExPolygons large_b = offset2_ex(b, -float(detect), float(detect));
        const ExPolygons grow_a = offset_ex(
            intersection_ex(intersection_ex(intersection_ex(large_b, offset_ex(diff_ex(a, large_a), float(expand))),
                                            near_interlock[l]),
                            border_a),
            5.f);
        const ExPolygons grow_b = offset_ex(
            intersection_ex(intersection_ex(intersection_ex(large_a, offset_ex(diff_ex(b, large_b), float(expand))),
                                            near_interlock[l]),
                            border_b),
            5.f);
        set_region_slices(region_a, l, offset2_ex(diff_ex(unite(a, grow_a), grow_b), float(close), -float(close)));
        set_region_slices(region_b, l, offset2_ex(diff_ex(unite(b, grow_b), grow_a), float(close), -float(close)));
    }
}

std::pair<ExPolygons, ExPolygons> InterlockingGenerator::growBorderAreasPerpendicular(const ExPolygons &a,
                                                                                      const ExPolygons &b,
                                                                                      coord_t detect) const
{
    const coord_t line = wall_line_width();
    const ExPolygons shrunk =
        offset_ex(unite(offset_ex(a, float(line)), offset_ex(b, float(line))), -2.f * float(line));
    ExPolygons border_a = diff_ex(a, shrunk);
    ExPolygons border_b = diff_ex(b, shrunk);
    const coord_t rounds = line > 0 ? detect / line + 2 : 2;
    for (coord_t i = 0; i < rounds; ++i) {
        const ExPolygons t_a = offset_ex(border_a, float(line));
        const ExPolygons t_b = offset_ex(border_b, float(line));
        border_a = diff_ex(t_a, t_b);
        border_b = diff_ex(t_b, t_a);
    }
    return { std::move(border_a), std::move(border_b) };
}

std::array<std::array<ExPolygons, 2>, 2> InterlockingGenerator::generateMicrostructure() const
{
    const int64_t cx = cell_size.x, cy = cell_size.y, h = cx / 2;
    std::array<std::array<ExPolygons, 2>, 2> patterns;
    auto rect = [](std::initializer_list<Point> points) {
        ExPolygon e;
        e.contour.points = points;
        return ExPolygons{ e };
    };
    patterns[0][0] = rect({ Point(0, 0), Point(h, 0), Point(h, cy), Point(0, cy) });
    patterns[0][1] = rect({ Point(h, 0), Point(cx, 0), Point(cx, cy), Point(h, cy) });
    for (int r = 0; r < 2; ++r) {
        patterns[1][size_t(r)] = patterns[0][size_t(r)];
        for (ExPolygon &e : patterns[1][size_t(r)])
            for (Point &p : e.contour.points)
                p = Point(p.y(), p.x());
    }
    return patterns;
}

void InterlockingGenerator::applyMicrostructureToOutlines(const VoxelCellSet &cells,
                                                          const std::vector<ExPolygons> &layer_regions) const
{
    const auto    patterns = generateMicrostructure();
    const int64_t count = int64_t(object.layer_count());
    const size_t  beam_layers = size_t((count + beam_layer_count - 1) / beam_layer_count);
    std::array<std::vector<ExPolygons>, 2> structure{ std::vector<ExPolygons>(beam_layers),
                                                      std::vector<ExPolygons>(beam_layers) };
    for (const VoxelVec &cell : cells) {
        const int64_t bottom = cell.z * cell_size.z;
        if (bottom >= count || bottom < 0)
            continue;
        for (size_t r = 0; r < 2; ++r)
            for (int64_t l = bottom; l < bottom + cell_size.z && l < count; l += beam_layer_count) {
                const size_t k = size_t(l / beam_layer_count);
                for (ExPolygon e : patterns[k % 2][r]) {
                    e.translate(Point(cell.x * cell_size.x, cell.y * cell_size.y));
                    structure[r][k].push_back(std::move(e));
                }
            }
    }
    for (std::vector<ExPolygons> &per_region : structure)
        for (ExPolygons &layer : per_region)
            layer = rotated(union_ex(layer), -double(orientation));

    const size_t region[2] = { region_a, region_b };
    for (size_t r = 0; r < 2; ++r)
        for (int64_t l = 0; l < count; ++l) {
            const size_t     k = size_t(l / beam_layer_count);
            const ExPolygons outline = rotated(layer_regions[size_t(l)], -double(orientation));
            const ExPolygons here = intersection_ex(structure[r][k], outline);
            const ExPolygons &other = structure[1 - r][k];
            set_region_slices(region[r], size_t(l), unite(diff_ex(region_slices(region[r], size_t(l)), other), here));
        }
}

} // namespace Kerfa
