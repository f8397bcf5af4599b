// Timed tool (not a Google Benchmark program): slices generated meshes end to
// end with the default process at 0.2 mm, 2 walls, 15 % infill and no
// supports, and reports wall time, CPU time, peak memory and the split by
// stage. Each case runs in a child process of its own, so its peak memory is
// its own.
//
//   bench_slice_end_to_end [--case sphere|mesh1m|plate50|all] [--threads N[,M...]]
//                          [--set key=value]...
//
// --set changes one print setting (for example --set wall_generator=classic);
// the last G-code of each case is left in the temporary folder it names. Each
// case also writes the sliced-data cache and loads it into a fresh print.

#include "run_in_child.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/format/STL.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/SlicedDataCache.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Kerfa;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A closed wavy tube: walls that are not plain circles, so every layer has
// real work for walls and infill. 2 * n_theta * (n_z + 1) facets.
indexed_triangle_set make_wavy_vase(double radius, double height, int n_theta, int n_z)
{
    indexed_triangle_set its;
    for (int k = 0; k <= n_z; ++k) {
        const double z = height * k / n_z;
        for (int i = 0; i < n_theta; ++i) {
            const double t = 2 * M_PI * i / n_theta;
            const double r = radius * (1 + 0.06 * std::sin(8 * t + z / 5.));
            its.vertices.emplace_back(float(r * std::cos(t)), float(r * std::sin(t)), float(z));
        }
    }
    const int bottom = int(its.vertices.size());
    its.vertices.emplace_back(0.f, 0.f, 0.f);
    its.vertices.emplace_back(0.f, 0.f, float(height));
    const int top = bottom + 1;
    auto at = [n_theta](int k, int i) { return k * n_theta + (i % n_theta); };
    for (int k = 0; k < n_z; ++k)
        for (int i = 0; i < n_theta; ++i) {
            its.indices.emplace_back(at(k, i), at(k, i + 1), at(k + 1, i + 1));
            its.indices.emplace_back(at(k, i), at(k + 1, i + 1), at(k + 1, i));
        }
    for (int i = 0; i < n_theta; ++i) {
        its.indices.emplace_back(bottom, at(0, i + 1), at(0, i));
        its.indices.emplace_back(top, at(n_z, i), at(n_z, i + 1));
    }
    return its;
}

struct Case
{
    std::string name;
    std::vector<indexed_triangle_set> meshes; // one file each
    std::vector<Vec2d> places;                // instance offsets of each file's object
};

Case make_case(const std::string &name)
{
    Case c { name, {}, {} };
    if (name == "sphere") {
        // 4 pi^2 / fa^2 facets: fa = 2 pi / 600 gives about 360,000.
        c.meshes.push_back(its_make_sphere(25., 2 * M_PI / 600));
        c.places.emplace_back(128, 128);
    } else if (name == "mesh1m") {
        c.meshes.push_back(make_wavy_vase(30., 60., 1000, 499));
        c.places.emplace_back(128, 128);
    } else if (name == "plate50") {
        const indexed_triangle_set part = make_wavy_vase(8., 12., 96, 60);
        for (int i = 0; i < 50; ++i) {
            c.meshes.push_back(part);
            c.places.emplace_back(18 + 22 * (i % 10), 50 + 22 * (i / 10));
        }
    } else {
        std::fprintf(stderr, "unknown case \"%s\" (sphere, mesh1m, plate50, all)\n", name.c_str());
        std::exit(2);
    }
    return c;
}

DynamicPrintConfig default_process(const std::vector<std::pair<std::string, std::string>> &overrides)
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.set_deserialize_strict("layer_height", "0.2");
    config.set_deserialize_strict("initial_layer_print_height", "0.2");
    config.set_deserialize_strict("wall_loops", "2");
    config.set_deserialize_strict("sparse_infill_density", "15%");
    config.set_deserialize_strict("enable_support", "0");
    config.set_deserialize_strict("enable_prime_tower", "0");
    // Relative extrusion, as printers are set up: validation wants the reset.
    config.set_deserialize_strict("before_layer_change_gcode", "G92 E0");
    for (const auto &[key, value] : overrides)
        config.set_deserialize_strict(key, value);
    return config;
}

struct Report
{
    double load_s = 0, total_s = 0, gcode_s = 0;
    // Writing the sliced-data cache, and rebuilding the layers from it in a
    // fresh print (the alternative to slicing again).
    double cache_export_s = 0, cache_load_s = 0;
    std::map<std::string, double> stages;
    size_t layers = 0;
};

// Maps the print's status texts to the report's stages.
std::string stage_of(const std::string &text)
{
    if (text.find("Slicing") != std::string::npos)
        return "slice";
    if (text.find("walls") != std::string::npos)
        return "perimeters";
    if (text.find("infill") != std::string::npos)
        return "infill";
    return "other";
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

Report run_case(const Case &c, const DynamicPrintConfig &config, const fs::path &dir)
{
    std::vector<std::string> files;
    for (size_t i = 0; i < c.meshes.size(); ++i) {
        const fs::path file = dir / ("part" + std::to_string(i) + ".stl");
        if (!store_stl(file.c_str(), TriangleMesh(c.meshes[i]), true))
            throw std::runtime_error("cannot write " + file.string());
        files.push_back(file.string());
    }

    Report report;
    const auto start = Clock::now();
    Model model;
    for (size_t i = 0; i < files.size(); ++i) {
        Model loaded = Model::read_from_file(files[i]);
        for (const auto &object : loaded.objects) {
            ModelObject *added = model.add_object(*object);
            if (added->instances.empty())
                added->add_instance();
            added->instances.front()->set_offset(Vec3d(c.places[i].x(), c.places[i].y(), 0));
            added->ensure_on_bed();
        }
    }
    auto mark = Clock::now();
    report.load_s = seconds(start, mark);

    Print print;
    std::string stage = "apply";
    print.set_status_callback([&](const PrintBase::SlicingStatus &status) {
        if (status.percent < 0 || status.text.empty())
            return;
        const auto now = Clock::now();
        report.stages[stage] += seconds(mark, now);
        mark = now;
        stage = stage_of(status.text);
    });
    print.apply(model, config);
    // As the kerfa command does: a real run validates before processing.
    StringObjectException warning;
    Polygons collisions;
    std::vector<std::pair<Polygon, float>> too_tall;
    if (const StringObjectException finding = print.validate(&warning, &collisions, &too_tall); !finding.text.empty())
        throw std::runtime_error(finding.text);
    print.process();
    auto now = Clock::now();
    report.stages[stage] += seconds(mark, now);
    print.set_status_callback(nullptr);

    GCodeProcessorResult result;
    print.export_gcode((dir / "").string(), &result, nullptr, nullptr);
    const auto end = Clock::now();
    report.gcode_s = seconds(now, end);
    report.total_s = seconds(start, end);
    report.layers = result.print_statistics.modes[0].layers_times.size();

    set_sliced_cache_root(dir);
    const std::string cache = (dir / "cache").string();
    auto cache_start = Clock::now();
    if (print.export_cached_data(cache) != 0)
        throw std::runtime_error("the cache export failed");
    auto cache_mid = Clock::now();
    Print reloaded;
    reloaded.apply(model, config);
    if (reloaded.load_cached_data(cache) != 0)
        throw std::runtime_error("the cache load failed");
    report.cache_export_s = seconds(cache_start, cache_mid);
    report.cache_load_s   = seconds(cache_mid, Clock::now());
    return report;
}

double cpu_seconds(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs one case in a child process; returns false when it failed.
bool run_in_child(const std::string &name, int threads, const std::vector<std::pair<std::string, std::string>> &overrides)
{
    return KerfaBench::run_in_child(name, [&] {
        const Case c = make_case(name);
        const DynamicPrintConfig config = default_process(overrides);
        char pattern[] = "/tmp/kerfa-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        GlobalThreadLimit limit { size_t(threads) };
        const Report r = run_case(c, config, pattern);
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%-8s threads %2d  wall %7.2f s  cpu %7.2f s  peak %6.0f MB  layers %zu\n", name.c_str(), threads,
                    r.total_s, cpu_seconds(usage), usage.ru_maxrss / 1024., r.layers);
        std::printf("         load %.2f", r.load_s);
        for (const auto &[stage, s] : r.stages)
            std::printf("  %s %.2f", stage.c_str(), s);
        std::printf("  gcode %.2f   (G-code in %s)\n", r.gcode_s, pattern);
        double sliced = 0;
        for (const auto &[stage, s] : r.stages)
            sliced += stage == "apply" ? 0. : s;
        std::printf("         cache export %.2f  load %.2f  (load / slicing %.2f)\n", r.cache_export_s,
                    r.cache_load_s, sliced > 0 ? r.cache_load_s / sliced : 0.);
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char **argv)
{
    set_logging_level(1);
    std::vector<std::string> cases;
    std::vector<int> threads;
    std::vector<std::pair<std::string, std::string>> overrides;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--case" && has_value) {
            const std::string v = argv[++i];
            if (v == "all")
                cases.insert(cases.end(), { "sphere", "mesh1m", "plate50" });
            else
                cases.push_back(v);
        } else if (arg == "--threads" && has_value) {
            std::string list = argv[++i];
            for (size_t pos = 0; pos <= list.size();) {
                const size_t comma = std::min(list.find(',', pos), list.size());
                threads.push_back(std::max(1, std::atoi(list.substr(pos, comma - pos).c_str())));
                pos = comma + 1;
            }
        } else if (arg == "--set" && has_value) {
            const std::string kv = argv[++i];
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--set wants key=value, got \"%s\"\n", kv.c_str());
                return 2;
            }
            overrides.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else {
            std::fprintf(stderr, "usage: %s [--case sphere|mesh1m|plate50|all] [--threads N[,M...]] [--set key=value]...\n",
                         argv[0]);
            return 2;
        }
    }
    if (cases.empty())
        cases.insert(cases.end(), { "sphere", "mesh1m", "plate50" });
    if (threads.empty())
        threads.push_back(int(std::max(1u, std::thread::hardware_concurrency())));

    bool ok = true;
    for (const std::string &name : cases)
        for (int t : threads)
            ok &= run_in_child(name, t, overrides);
    return ok ? 0 : 1;
}
