// Timed tool (not a Google Benchmark program): tree supports of a generated
// 50 mm object with many overhangs (a grid of pillars carrying cantilevers at
// different heights and mushroom caps), next to the walls and infill of the
// same object. The print is processed with supports off, then slim, hybrid
// and organic tree supports are generated on the same layers, each timed per
// stage from the generator's profiler. Each thread count runs in a child
// process of its own; peak memory of a support run is the rise of the
// process's peak resident set during that run.
//
//   bench_support_tree [--threads N[,M...]] [--style slim|hybrid|organic|all]

#include "run_in_child.hpp"

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Kerfa;

namespace {

using Clock = std::chrono::steady_clock;

indexed_triangle_set box(double x, double y, double z, double sx, double sy, double sz)
{
    indexed_triangle_set its = its_make_cube(sx, sy, sz);
    for (stl_vertex &v : its.vertices)
        v += stl_vertex(float(x), float(y), float(z));
    return its;
}

// 4 x 4 pillars of 4 mm, 50 mm tall, 22 mm apart. Every pillar carries a
// 12 mm cantilever at a height of its own pointing to one of the four sides;
// odd pillars a second one 15 mm higher, even ones a 12 mm mushroom cap.
// Overlapping boxes: the slicer unions them.
indexed_triangle_set make_object()
{
    indexed_triangle_set its;
    const double height = 50.;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double x = 10. + 22. * i, y = 10. + 22. * j;
            its_merge(its, box(x, y, 0, 4, 4, height));
            auto arm = [&](double z, int side) {
                switch (side % 4) {
                case 0: its_merge(its, box(x + 3, y, z, 13, 4, 2)); break;
                case 1: its_merge(its, box(x - 12, y, z, 13, 4, 2)); break;
                case 2: its_merge(its, box(x, y + 3, z, 4, 13, 2)); break;
                default: its_merge(its, box(x, y - 12, z, 4, 13, 2)); break;
                }
            };
            const int k = i * 4 + j;
            const double z1 = 6. + 2.5 * (k % 12);
            arm(z1, i + j);
            if (k % 2 == 1)
                arm(z1 + 15., i + j + 1);
            else
                its_merge(its, box(x - 4, y - 4, height - 2, 12, 12, 2));
        }
    return its;
}

DynamicPrintConfig base_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.set_deserialize_strict("layer_height", "0.2");
    config.set_deserialize_strict("initial_layer_print_height", "0.2");
    config.set_deserialize_strict("wall_loops", "2");
    config.set_deserialize_strict("sparse_infill_density", "15%");
    config.set_deserialize_strict("enable_prime_tower", "0");
    config.set_deserialize_strict("enable_support", "0");
    config.set_key_value("support_type", new ConfigOptionEnum<SupportType>(stTreeAuto));
    return config;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double cpu_seconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long status_kb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

// Sets the peak resident set back to the current one (Linux 4.0 and later).
void reset_peak_rss()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

struct Split
{
    double wall = 0, cpu = 0;
};

// The status texts of the object steps, mapped to the report's stages.
std::string stage_of(const std::string &text)
{
    if (text.find("Slicing") != std::string::npos)
        return "slice";
    if (text.find("walls") != std::string::npos)
        return "walls";
    if (text.find("infill") != std::string::npos)
        return "infill";
    return "other";
}

const char *style_name(SupportMaterialStyle s)
{
    switch (s) {
    case smsTreeSlim: return "slim";
    case smsTreeHybrid: return "hybrid";
    case smsTreeOrganic: return "organic";
    default: return "?";
    }
}

void run(int threads, const std::vector<SupportMaterialStyle> &styles)
{
    GlobalThreadLimit limit { size_t(threads) };
    Model model;
    ModelObject *object = model.add_object("overhangs", "", TriangleMesh(make_object()));
    // The mesh spans about -2..92 mm: in the middle of the 200 mm bed.
    object->add_instance()->set_offset(Vec3d(55, 55, 0));
    object->ensure_on_bed();

    // Walls and infill, supports off.
    DynamicPrintConfig config = base_config();
    Print print;
    std::map<std::string, Split> stages;
    std::string stage = "apply";
    auto mark = Clock::now();
    double mark_cpu = cpu_seconds();
    print.set_status_callback([&](const PrintBase::SlicingStatus &status) {
        if (status.percent < 0 || status.text.empty())
            return;
        const auto now = Clock::now();
        const double now_cpu = cpu_seconds();
        stages[stage].wall += seconds(mark, now);
        stages[stage].cpu += now_cpu - mark_cpu;
        mark = now;
        mark_cpu = now_cpu;
        stage = stage_of(status.text);
    });
    print.apply(model, config);
    print.process();
    stages[stage].wall += seconds(mark, Clock::now());
    stages[stage].cpu += cpu_seconds() - mark_cpu;
    print.set_status_callback(nullptr);
    PrintObject &po = *print.objects().front();
    const Split walls_infill { stages["walls"].wall + stages["infill"].wall, stages["walls"].cpu + stages["infill"].cpu };
    std::printf("threads %d  object: %zu layers\n", threads, po.layer_count());
    std::printf("  walls+infill  wall %8.1f ms  cpu %8.1f ms   (walls %.1f / %.1f, infill %.1f / %.1f, slice %.1f / %.1f)\n",
                walls_infill.wall * 1e3, walls_infill.cpu * 1e3, stages["walls"].wall * 1e3, stages["walls"].cpu * 1e3,
                stages["infill"].wall * 1e3, stages["infill"].cpu * 1e3, stages["slice"].wall * 1e3,
                stages["slice"].cpu * 1e3);

    double layer_based_cpu = 0, layer_based_wall = 0;
    for (SupportMaterialStyle style : styles) {
        config.set_deserialize_strict("enable_support", "1");
        config.set_key_value("support_style", new ConfigOptionEnum<SupportMaterialStyle>(style));
        print.apply(model, config);
        PrintObject &obj = *print.objects().front();
        obj.clear_support_layers();
        reset_peak_rss();
        const long rss_before = status_kb("VmRSS");
        const auto start = Clock::now();
        const double start_cpu = cpu_seconds();
        TreeSupport generator(obj, obj.slicing_parameters());
        generator.generate();
        const double wall = seconds(start, Clock::now()), cpu = cpu_seconds() - start_cpu;
        const long peak_rise = status_kb("VmHWM") - rss_before;
        size_t extrusions = 0;
        for (const SupportLayer *l : obj.support_layers())
            extrusions += l->support_fills.entities.size();
        std::printf("  %-8s      wall %8.1f ms  cpu %8.1f ms  peak +%.1f MB  %zu support layers, %zu extrusion groups\n",
                    style_name(style), wall * 1e3, cpu * 1e3, double(peak_rise) / 1024., obj.support_layer_count(),
                    extrusions);
        const double ratio_cpu = walls_infill.cpu > 0 ? cpu / walls_infill.cpu : 0.;
        const double ratio_wall = walls_infill.wall > 0 ? wall / walls_infill.wall : 0.;
        if (style == smsTreeOrganic && layer_based_cpu > 0)
            std::printf("                / walls+infill %.2f (cpu) %.2f (wall);  / layer-based %.2f (cpu) %.2f (wall)\n",
                        ratio_cpu, ratio_wall, cpu / layer_based_cpu, wall / layer_based_wall);
        else
            std::printf("                / walls+infill %.2f (cpu) %.2f (wall)\n", ratio_cpu, ratio_wall);
        if (style != smsTreeOrganic) {
            // The slower of the layer-based styles is what organic is held to.
            layer_based_cpu = std::max(layer_based_cpu, cpu);
            layer_based_wall = std::max(layer_based_wall, wall);
        }
        const TreeSupportProfiler &p = generator.profiler();
        std::printf("                stages (ms):");
        using S = TreeSupportProfiler;
        const std::vector<S::Stage> shown = style == smsTreeOrganic
            ? std::vector<S::Stage>{ S::DetectOverhangs, S::OrganicVolumes, S::OrganicTips, S::OrganicGrowth,
                                     S::OrganicPlacement, S::OrganicDraw, S::OrganicLayers }
            : std::vector<S::Stage>{ S::DetectOverhangs, S::GenerateContactNodes, S::LayerHeights, S::DropDownNodes,
                                     S::SmoothNodes, S::DrawCircles, S::BaseInfill, S::GenerateToolpaths };
        for (S::Stage s : shown)
            std::printf("  %s %u", S::name(s), p.ms(s));
        std::printf("\n");
        std::fflush(stdout);
    }
}

bool run_in_child(int threads, const std::vector<SupportMaterialStyle> &styles)
{
    return KerfaBench::run_in_child("threads " + std::to_string(threads), [&] { run(threads, styles); });
}

} // namespace

int main(int argc, char **argv)
{
    set_logging_level(1);
    std::vector<int> threads;
    std::vector<SupportMaterialStyle> styles;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--threads" && has_value) {
            const std::string list = argv[++i];
            for (size_t pos = 0; pos <= list.size();) {
                const size_t comma = std::min(list.find(',', pos), list.size());
                threads.push_back(std::max(1, std::atoi(list.substr(pos, comma - pos).c_str())));
                pos = comma + 1;
            }
        } else if (arg == "--style" && has_value) {
            const std::string v = argv[++i];
            if (v == "slim")
                styles.push_back(smsTreeSlim);
            else if (v == "hybrid")
                styles.push_back(smsTreeHybrid);
            else if (v == "organic")
                styles.push_back(smsTreeOrganic);
            else if (v == "all")
                styles.insert(styles.end(), { smsTreeSlim, smsTreeHybrid, smsTreeOrganic });
            else {
                std::fprintf(stderr, "unknown style \"%s\" (slim, hybrid, organic, all)\n", v.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--threads N[,M...]] [--style slim|hybrid|organic|all]\n", argv[0]);
            return 2;
        }
    }
    if (threads.empty())
        threads = { 1, 8 };
    if (styles.empty())
        styles = { smsTreeSlim, smsTreeHybrid, smsTreeOrganic };
    bool ok = true;
    for (int t : threads)
        ok &= run_in_child(t, styles);
    return ok ? 0 : 1;
}
