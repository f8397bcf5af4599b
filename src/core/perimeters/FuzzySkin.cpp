#include "core/perimeters/FuzzySkin.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/clipping/LineSplit.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa {

namespace {

uint64_t mix(uint64_t x)
{
    constexpr uint64_t m = 0x0e9846af9b1a615dULL;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 28;
    return x;
}

uint64_t hash_double(double v)
{
    if (v == 0.)
        return 0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

struct ThreadRandom
{
    std::mt19937 engine;
    std::uniform_real_distribution<double> distribution{ 0., 1. };

    ThreadRandom()
    {
        std::random_device device;
        if (device.entropy() > 0.)
            engine.seed(device());
        else
            engine.seed(static_cast<std::mt19937::result_type>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    }
};

ThreadRandom &thread_random()
{
    thread_local ThreadRandom random;
    return random;
}

// Points of a wall split by regions, each tagged with its index (closed: the
// first point again at the end).
Algorithm::SplitLineJunctions split_points(const Points &points, const ExPolygons &regions, bool closed)
{
    if (points.empty())
        return {};
    ClipperZUtils::ZPath path;
    path.reserve(points.size() + 1);
    for (size_t i = 0; i < points.size(); ++i)
        path.emplace_back(points[i].x(), points[i].y(), int64_t(i));
    if (closed)
        path.emplace_back(points.front().x(), points.front().y(), int64_t(points.size()));
    return Algorithm::do_split_line(path, regions, closed);
}

void drop_repeated_points(Points &points)
{
    points.erase(std::unique(points.begin(), points.end()), points.end());
    while (points.size() > 1 && points.front() == points.back())
        points.pop_back();
}

} // namespace

FuzzySkinConfig FuzzySkinConfig::from_region(const PrintRegionConfig &config)
{
    FuzzySkinConfig c;
    c.type = config.fuzzy_skin.value;
    c.thickness = coord_t(config.fuzzy_skin_thickness.value / SCALING_FACTOR);
    c.point_distance = coord_t(config.fuzzy_skin_point_distance.value / SCALING_FACTOR);
    c.first_layer = config.fuzzy_skin_first_layer.value;
    c.noise_type = config.fuzzy_skin_noise_type.value;
    c.noise_scale = config.fuzzy_skin_scale.value;
    c.noise_octaves = config.fuzzy_skin_octaves.value;
    c.noise_persistence = config.fuzzy_skin_persistence.value;
    return c;
}

bool FuzzySkinConfig::applies(bool is_contour, int wall_index, int layer_id) const
{
    if (type == fstNone || (layer_id < 1 && !first_layer))
        return false;
    switch (type) {
    case fstExternal: return is_contour && wall_index == 0;
    case fstAll: return wall_index == 0;
    case fstAllWalls: return true;
    default: return false;
    }
}

size_t FuzzySkinConfigHash::operator()(const FuzzySkinConfig &c) const
{
    uint64_t seed = uint64_t(int64_t(c.type));
    auto combine = [&seed](uint64_t h) { seed = mix(seed + 0x9e3779b9ULL + h); };
    combine(uint64_t(c.thickness));
    combine(uint64_t(c.point_distance));
    combine(uint64_t(c.first_layer));
    combine(uint64_t(int64_t(c.noise_type)));
    combine(hash_double(c.noise_scale));
    combine(uint64_t(int64_t(c.noise_octaves)));
    combine(hash_double(c.noise_persistence));
    return size_t(seed);
}

double random_value() { return thread_random().distribution(thread_random().engine); }

void fuzzy_skin_seed_for_tests(uint64_t seed)
{
    ThreadRandom &random = thread_random();
    random.engine.seed(static_cast<std::mt19937::result_type>(seed));
    random.distribution.reset();
}

namespace {

// The walk shared by point and junction lists: `emit(a, normal, p_index)`
// for every new sample at `a` on the segment ending at input index p_index.
template<class Position, class Emit>
void fuzzy_walk(size_t count, Position &&position, bool closed, bool skip_repeats, const FuzzySkinConfig &config, Emit &&emit,
                std::function<void(size_t)> &&copy)
{
    const double min_spacing = double(config.point_distance) * 3. / 4.;
    const double spread = double(config.point_distance) / 2.;
    double carry = random_value() * min_spacing / 2.;
    Point previous = closed ? position(count - 1) : position(0);
    for (size_t i = 0; i < count; ++i) {
        const Point p = position(i);
        if (!closed && i == 0 && !skip_repeats) {
            previous = p;
            continue;
        }
        if (skip_repeats && p == previous) {
            copy(i);
            continue;
        }
        const Vec2f64 d = (p - previous).cast<double>();
        const double length = d.norm();
        if (length > 0.) {
            const Vec2f64 normal = Vec2f64(-d.y(), d.x()) / length;
            while (carry < length) {
                const Vec2f64 step = d * (carry / length);
                const Point a(previous.x() + coord_t(step.x()), previous.y() + coord_t(step.y()));
                emit(a, normal, i);
                carry += min_spacing + random_value() * spread;
            }
        }
        carry -= length;
        previous = p;
    }
}

// Displacement of one sample, never beyond the thickness whatever the noise gives.
Point displaced(const Point &a, const Vec2f64 &normal, const FuzzyNoise::Source &noise, double slice_z, coord_t thickness)
{
    double value = noise.value(double(a.x()) * SCALING_FACTOR, double(a.y()) * SCALING_FACTOR, slice_z);
    if (!std::isfinite(value))
        value = 0.;
    const double r = std::clamp(value, -1., 1.) * double(thickness);
    return Point(a.x() + coord_t(normal.x() * r), a.y() + coord_t(normal.y() * r));
}

// A point distance of zero would never advance along the wall.
bool can_fuzz(const FuzzySkinConfig &config) { return config.point_distance > 0; }

} // namespace

void fuzzy_polyline(Points &points, bool closed, double slice_z, const FuzzySkinConfig &config)
{
    if (points.size() < 2 || !can_fuzz(config))
        return;
    const FuzzyNoise::Source noise(config);
    Points out;
    out.reserve(points.size());
    fuzzy_walk(
        points.size(), [&points](size_t i) { return points[i]; }, closed, false, config,
        [&](const Point &a, const Vec2f64 &normal, size_t) { out.push_back(displaced(a, normal, noise, slice_z, config.thickness)); },
        [](size_t) {});
    while (out.size() < 3) {
        out.push_back(points[points.size() - 2]);
        if (points.size() == 2)
            break;
    }
    if (out.size() >= 3)
        points = std::move(out);
}

void fuzzy_extrusion_line(std::vector<Arachne::ExtrusionJunction> &junctions, double slice_z, const FuzzySkinConfig &config)
{
    if (junctions.size() < 2 || !can_fuzz(config))
        return;
    const FuzzyNoise::Source noise(config);
    std::vector<Arachne::ExtrusionJunction> out;
    out.reserve(junctions.size());
    fuzzy_walk(
        junctions.size(), [&junctions](size_t i) { return junctions[i].position; }, false, true, config,
        [&](const Point &a, const Vec2f64 &normal, size_t i) {
            out.emplace_back(displaced(a, normal, noise, slice_z, config.thickness), junctions[i].width,
                             junctions[i].inset_index);
        },
        [&](size_t i) { out.push_back(junctions[i]); });
    while (out.size() < 3) {
        out.push_back(junctions[junctions.size() - 2]);
        if (junctions.size() == 2)
            break;
    }
    if (junctions.back().position == junctions.front().position)
        out.front().position = out.back().position;
    if (out.size() >= 3)
        junctions = std::move(out);
}

bool fuzzy_skin_wall(Points &points, bool is_contour, int wall_index, int layer_id, double slice_z, const FuzzyRegions &regions)
{
    if (regions.size() == 1) {
        const FuzzySkinConfig &config = regions.begin()->first;
        if (!config.applies(is_contour, wall_index, layer_id))
            return false;
        fuzzy_polyline(points, true, slice_z, config);
        return true;
    }
    bool applied = false;
    for (const auto &[config, area] : regions) {
        if (!config.applies(is_contour, wall_index, layer_id))
            continue;
        applied = true;
        const Algorithm::SplitLineJunctions split = split_points(points, area, true);
        if (split.empty())
            continue;
        if (std::all_of(split.begin(), split.end(), [](const auto &j) { return j.clipped; })) {
            fuzzy_polyline(points, true, slice_z, config);
            continue;
        }
        Points wall, segment;
        wall.reserve(points.size());
        auto flush = [&, &config = config]() {
            wall.push_back(segment.front());
            const Point last = segment.back();
            fuzzy_polyline(segment, false, slice_z, config);
            wall.insert(wall.end(), segment.begin(), segment.end());
            wall.push_back(last);
            segment.clear();
        };
        for (const Algorithm::SplitLineJunction &j : split) {
            if (j.clipped) {
                segment.push_back(j.point);
            } else if (segment.empty()) {
                wall.push_back(j.point);
            } else {
                segment.push_back(j.point);
                flush();
            }
        }
        if (!segment.empty()) {
            segment.push_back(split.front().point);
            flush();
        }
        // The stretch ends repeat points the flush already placed.
        drop_repeated_points(wall);
        points = std::move(wall);
    }
    return applied;
}

bool fuzzy_skin_wall(std::vector<Arachne::ExtrusionJunction> &junctions, bool is_contour, int wall_index, int layer_id,
                     double slice_z, const FuzzyRegions &regions)
{
    using Junctions = std::vector<Arachne::ExtrusionJunction>;
    if (regions.size() == 1) {
        const FuzzySkinConfig &config = regions.begin()->first;
        if (!config.applies(is_contour, wall_index, layer_id))
            return false;
        fuzzy_extrusion_line(junctions, slice_z, config);
        return true;
    }
    bool applied = false;
    for (const auto &[config, area] : regions) {
        if (!config.applies(is_contour, wall_index, layer_id))
            continue;
        applied = true;
        Points positions;
        positions.reserve(junctions.size());
        for (const Arachne::ExtrusionJunction &j : junctions)
            positions.push_back(j.position);
        const Algorithm::SplitLineJunctions split = split_points(positions, area, false);
        if (split.empty())
            continue;
        if (std::all_of(split.begin(), split.end(), [](const auto &j) { return j.clipped; })) {
            fuzzy_extrusion_line(junctions, slice_z, config);
            continue;
        }
        const Junctions source = junctions;
        auto junction_of = [&source](const Algorithm::SplitLineJunction &j) {
            if (j.src_idx >= 0)
                return source[size_t(j.src_idx)];
            const Arachne::ExtrusionJunction &from = source[size_t(~j.src_idx)];
            return Arachne::ExtrusionJunction(j.point, from.width, from.inset_index);
        };
        Junctions wall, segment;
        wall.reserve(source.size());
        auto flush = [&, &config = config]() {
            wall.push_back(segment.front());
            const Arachne::ExtrusionJunction last = segment.back();
            fuzzy_extrusion_line(segment, slice_z, config);
            wall.insert(wall.end(), segment.begin(), segment.end());
            wall.push_back(last);
            segment.clear();
        };
        for (const Algorithm::SplitLineJunction &j : split) {
            if (j.clipped)
                segment.push_back(junction_of(j));
            else if (segment.empty())
                wall.push_back(junction_of(j));
            else {
                segment.push_back(junction_of(j));
                flush();
            }
        }
        if (!segment.empty())
            flush();
        // The stretch ends repeat junctions the flush already placed.
        wall.erase(std::unique(wall.begin(), wall.end()), wall.end());
        junctions = std::move(wall);
    }
    return applied;
}

void group_region_by_fuzzify(PerimeterGenerator &generator)
{
    generator.regions_by_fuzzify.clear();
    generator.has_fuzzy_skin = false;
    generator.has_fuzzy_hole = false;
    if (generator.grouped_regions == nullptr)
        return;
    std::unordered_map<FuzzySkinConfig, SurfacesPtr, FuzzySkinConfigHash> surfaces_by_config;
    for (const PerimeterRegion &region : *generator.grouped_regions) {
        const FuzzySkinConfig config = FuzzySkinConfig::from_region(*region.config);
        SurfacesPtr &list = surfaces_by_config[config];
        if (region.slices != nullptr)
            for (const Surface &s : region.slices->surfaces)
                list.push_back(&s);
        if (config.type != fstNone) {
            generator.has_fuzzy_skin = true;
            if (config.type != fstExternal)
                generator.has_fuzzy_hole = true;
        }
    }
    if (surfaces_by_config.size() == 1) {
        generator.regions_by_fuzzify.emplace(surfaces_by_config.begin()->first, ExPolygons{});
        return;
    }
    for (const auto &[config, surfaces] : surfaces_by_config)
        generator.regions_by_fuzzify.emplace(config, offset_ex(surfaces, 10.f));
}

} // namespace Kerfa
