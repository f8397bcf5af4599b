#pragma once
// A sliced print made by hand for whole-file exports: objects with a model
// cube, one region each (its own filament), and layers holding a 10 mm square
// wall loop with one infill line inside; helpers for a temporary folder.

#include "GCodeLines.hpp"
#include "core/print/PrintFixture.hpp"

#include "core/gcode/GCode.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace KerfaTest {

struct ExportRegionsAccess : Kerfa::Print
{
    static std::vector<Kerfa::PrintRegion *> &of(Kerfa::Print &print)
    {
        return print.*(&ExportRegionsAccess::m_print_regions);
    }
    static Kerfa::DynamicPrintConfig &full_config(Kerfa::Print &print)
    {
        return print.*(&ExportRegionsAccess::m_full_print_config);
    }
};

inline Kerfa::Point export_pt(double x_mm, double y_mm)
{
    return Kerfa::Point(Kerfa::coord_t(std::llround(x_mm / Kerfa::SCALING_FACTOR)),
                        Kerfa::coord_t(std::llround(y_mm / Kerfa::SCALING_FACTOR)));
}

struct ExportPrint
{
    FixturePrint print;
    std::vector<std::unique_ptr<Kerfa::PrintRegion>> regions;

    explicit ExportPrint(Kerfa::GCodeFlavor flavor = Kerfa::gcfMarlinFirmware, const std::string &name = "cube",
                         size_t instances = 1, size_t layers = 3, size_t filaments = 1, int object_filament = 1)
    {
        auto &c = print.m_config;
        c.nozzle_diameter.values = std::vector<double>(filaments, 0.4);
        c.filament_diameter.values = std::vector<double>(filaments, 1.75);
        c.gcode_flavor.value = flavor;
        c.exclude_object.value = true;
        c.machine_start_gcode.value = "G28 ; home\n";
        c.machine_end_gcode.value = "M84\n";
        c.enable_prime_tower.value = false;
        c.initial_layer_print_height.value = 0.2;
        add_object(name, instances, layers, object_filament, 0.);
    }

    // An object printing its walls and infill with `filament` (1-based),
    // instances 20 mm apart from x_mm on.
    FixtureObject *add_object(const std::string &name, size_t instances, size_t layers, int filament, double x_mm)
    {
        using namespace Kerfa;
        ModelObject *model_object = print.m_model.add_object(name.c_str(), "", TriangleMesh(its_make_cube(10, 10, 10)));
        auto *object = new FixtureObject(&print, model_object);
        print.m_objects.push_back(object);
        object->m_config.layer_height.value = 0.2;
        object->m_config.line_width.value = 0.4;
        object->m_config.line_width.percent = false;
        for (size_t i = 0; i < instances; ++i) {
            ModelInstance *mi = model_object->add_instance();
            mi->arrange_order = int(print.num_object_instances()) + 1;
            object->m_instances.push_back(PrintInstance{object, mi, export_pt(x_mm + 20. * double(i), 0.)});
        }
        PrintRegionConfig config;
        config.wall_filament.value = filament;
        config.sparse_infill_filament.value = filament;
        config.solid_infill_filament.value = filament;
        config.seam_gap.value = 0;
        config.seam_gap.percent = false;
        config.enable_overhang_speed.value = false;
        config.wipe_on_loops.value = false;
        config.wipe_before_external_loop.value = false;
        config.small_perimeter_threshold.value = 0;
        config.seam_slope_type.value = sstNone;
        regions.push_back(std::make_unique<PrintRegion>(config));
        PrintRegion *region = regions.back().get();
        object->m_all_regions.push_back(region);
        region->set_print_region_id(int(ExportRegionsAccess::of(print).size()));
        ExportRegionsAccess::of(print).push_back(region);

        Layer *below = nullptr;
        for (size_t i = 0; i < layers; ++i) {
            const double z = 0.2 * double(i + 1);
            Layer *layer = object->add_layer(int(i), 0.2, z, z - 0.1);
            layer->add_region(region);
            // The wall runs half a line width inside the slice outline.
            layer->sliced_polygons = {square_mm(-0.225, -0.225, 10.45)};
            auto *walls = new ExtrusionEntityCollection();
            ExtrusionPath path(ExtrusionRole::OuterWall, 0.05, 0.45f, 0.2f);
            for (const auto &[x, y] : {std::pair{0., 0.}, {10., 0.}, {10., 10.}, {0., 10.}, {0., 0.}})
                path.polyline.points.push_back(export_pt(x, y));
            walls->append(ExtrusionLoop(path, elrDefault));
            layer->get_region(0)->perimeters.entities.push_back(walls);
            auto *infill = new ExtrusionEntityCollection();
            ExtrusionPath line(ExtrusionRole::SparseInfill, 0.05, 0.45f, 0.2f);
            line.polyline.points = {export_pt(1, 5), export_pt(9, 5)};
            infill->append(line);
            layer->get_region(0)->fills.entities.push_back(infill);
            if (below != nullptr) {
                below->upper_layer = layer;
                layer->lower_layer = below;
            }
            below = layer;
        }
        return object;
    }
};

struct TempDir
{
    std::filesystem::path path;
    TempDir()
    {
        path = std::filesystem::temp_directory_path() /
               ("kerfa_gcode_export_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(path))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string export_text(ExportPrint &p, const TempDir &dir, Kerfa::GCodeProcessorResult *result = nullptr)
{
    Kerfa::GCode gcode;
    const std::filesystem::path target = dir.path / "out.gcode";
    gcode.do_export(&p.print, target.string(), result);
    return read_file(target);
}

} // namespace KerfaTest
