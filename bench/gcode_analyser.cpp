// About 100 MB of generated G-code: MB/s of the line reader alone, of the
// full analysis with both time modes, and of the post-pass set against a
// plain chunked copy of the same file.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeReader.hpp"

using namespace Kerfa;

namespace {

// Layers of short extrusions, role and width tags, retractions and travels.
std::string make_gcode(size_t target_bytes)
{
    std::string g = ";_GP_FIRST_LINE_M73_PLACEHOLDER\n;_GP_ESTIMATED_PRINTING_TIME_PLACEHOLDER\nM83\nM204 S2000\n";
    g.reserve(target_bytes + 4096);
    char buf[128];
    int layer = 0;
    while (g.size() < target_bytes) {
        ++layer;
        std::snprintf(buf, sizeof(buf), ";LAYER_CHANGE\n;Z:%g\n;HEIGHT:0.2\nG1 Z%.2f F600\n", layer * 0.2, layer * 0.2);
        g += buf;
        g += ";TYPE:Outer wall\n;WIDTH:0.45\n";
        for (int i = 0; i < 2000; ++i) {
            const double a = i * 0.00314159;
            std::snprintf(buf, sizeof(buf), "G1 X%.3f Y%.3f E%.5f F%d\n", 100. + 40. * std::cos(a), 100. + 40. * std::sin(a),
                          0.0123 + (i % 7) * 0.001, 1800 + (i % 5) * 600);
            g += buf;
            if (i % 250 == 0)
                g += "G1 E-0.8 F2400\nG0 X120 Y90 F9000\nG1 E0.8 F2400\n;TYPE:Sparse infill\n";
        }
    }
    g += ";_GP_LAST_LINE_M73_PLACEHOLDER\n";
    return g;
}

struct BenchFile
{
    BenchFile()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        path = dir + "/bench.gcode";
        text = make_gcode(100u << 20);
        std::ofstream(path, std::ios::binary) << text;
    }
    ~BenchFile() { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string path;
    std::string text;
};

BenchFile &bench_file()
{
    static BenchFile file;
    return file;
}

void set_mb(benchmark::State &state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Reader(benchmark::State &state)
{
    BenchFile &f = bench_file();
    for (auto _ : state) {
        GCodeReader reader;
        size_t lines = 0;
        reader.parse_file(f.path, [&lines](GCodeReader &, const GCodeReader::GCodeLine &) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    set_mb(state, f.text.size());
}

PrintConfig bench_config()
{
    PrintConfig cfg;
    cfg.gcode_flavor.value = gcfMarlinFirmware;
    return cfg;
}

void BM_AnalysisBothModes(benchmark::State &state)
{
    BenchFile &f = bench_file();
    for (auto _ : state) {
        GCodeProcessor p;
        p.apply_config(bench_config());
        p.enable_stealth_time_estimator(true);
        p.process_buffer(f.text);
        p.finalize(false);
        benchmark::DoNotOptimize(p.get_result().moves.size());
    }
    set_mb(state, f.text.size());
}

void BM_PostPass(benchmark::State &state)
{
    BenchFile &f = bench_file();
    const std::string tmp = f.dir + "/export.gcode.tmp";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(f.path, tmp, std::filesystem::copy_options::overwrite_existing);
        GCodeProcessor p;
        p.initialize(tmp);
        p.reset();
        p.apply_config(bench_config());
        p.enable_stealth_time_estimator(true);
        p.process_buffer(f.text);
        state.ResumeTiming();
        // Finalising adds only the last bookings to the one rewrite of the file.
        p.finalize(true);
    }
    set_mb(state, f.text.size());
}

void BM_ChunkedCopy(benchmark::State &state)
{
    BenchFile &f = bench_file();
    const std::string out = f.dir + "/copy.gcode";
    std::vector<char> buffer(65536 * 10);
    for (auto _ : state) {
        FILE *in = std::fopen(f.path.c_str(), "rb");
        FILE *o = std::fopen(out.c_str(), "wb");
        if (in == nullptr || o == nullptr)
            std::abort();
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
            std::fwrite(buffer.data(), 1, n, o);
        std::fclose(in);
        std::fclose(o);
    }
    set_mb(state, f.text.size());
}

} // namespace

BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnalysisBothModes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PostPass)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChunkedCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
