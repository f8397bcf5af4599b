// The export entry: state checks, the temporary file beside the target, the
// analyser hook, the checks after writing, statistics and the final rename;
// the output stream and the generator's coordinate conversions.

#include "core/gcode/GCode.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/AvoidCrossingPerimeters.hpp"
#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/FanMover.hpp"
#include "core/gcode/PressureEqualizer.hpp"
#include "core/gcode/SmallAreaInfillFlowCompensator.hpp"
#include "core/gcode/SpiralVase.hpp"
#include "core/gcode/RetractWhenCrossingPerimeters.hpp"
#include "core/gcode/SeamPlacer.hpp"
#include "core/gcode/Thumbnails.hpp"
#include "core/gcode/WipeTowerIntegration.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/utils/Files.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Time.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <system_error>

namespace Kerfa {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- output stream

void GCode::GCodeOutputStream::write(const char *text)
{
    if (text == nullptr)
        return;
    write(std::string(text));
}

void GCode::GCodeOutputStream::write(const std::string &text)
{
    if (m_file == nullptr || text.empty())
        return;
    // Errors surface through is_error().
    std::fwrite(text.data(), 1, text.size(), m_file);
    m_analyser.process_buffer(text);
}

void GCode::GCodeOutputStream::writeln(const std::string &text)
{
    if (text.empty())
        return;
    if (text.back() == '\n')
        write(text);
    else
        write(text + "\n");
}

void GCode::GCodeOutputStream::write_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        char stack_buffer[1024];
        if (length < int(sizeof(stack_buffer))) {
            std::vsnprintf(stack_buffer, sizeof(stack_buffer), format, args);
            write(std::string(stack_buffer, size_t(length)));
        } else {
            std::string heap(size_t(length) + 1, '\0');
            std::vsnprintf(heap.data(), heap.size(), format, args);
            heap.resize(size_t(length));
            write(heap);
        }
    }
    va_end(args);
}

void GCode::GCodeOutputStream::flush()
{
    if (m_file != nullptr)
        std::fflush(m_file);
}

bool GCode::GCodeOutputStream::is_error() const
{
    return m_file != nullptr && std::ferror(m_file) != 0;
}

void GCode::GCodeOutputStream::close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool force_create_directory(const std::string &path)
{
    if (path.empty())
        return false;
    const fs::path p(path);
    if (fs::exists(p))
        return false;
    if (p.has_parent_path() && p.parent_path() != p)
        force_create_directory(p.parent_path().string());
    return fs::create_directory(p);
}

// ---------------------------------------------------------------- generator

GCode::GCode()
{
    // The travel planner and the internal-region test live as long as this
    // generator; the hooks only run when their options are on.
    auto planner = std::make_shared<Kerfa::AvoidCrossingPerimeters>();
    m_avoid_crossing.init_layer = [planner](const Layer &layer) { planner->init_layer(layer); };
    m_avoid_crossing.travel_to = [planner](const GCode &gcode, const Point &target) {
        TravelRequest request;
        request.print = gcode.m_print;
        request.layer = gcode.m_layer;
        request.last_position = gcode.m_last_position;
        request.origin = gcode.m_origin;
        request.external = gcode.m_avoid_crossing.use_external_paths || gcode.m_avoid_crossing.use_external_paths_once;
        request.max_detour = gcode.m_config.max_travel_detour_distance.value;
        request.max_detour_percent = gcode.m_config.max_travel_detour_distance.percent;
        return planner->travel_to(request, target);
    };
    auto retraction = std::make_shared<RetractWhenCrossingPerimeters>();
    m_travel_inside_internal_regions = [retraction](const Layer &layer, const Polyline &travel) {
        return retraction->travel_inside_internal_regions(layer, travel);
    };
}
GCode::~GCode() = default;

void GCode::set_plate_offset(double x, double y)
{
    m_writer.set_plate_offset(Vec2d(x, y));
    m_processor.set_plate_offset(Vec2d(x, y));
}

void GCode::apply_print_config(const PrintConfig &print_config)
{
    m_writer.apply_print_config(print_config);
    m_config.apply(print_config);
    m_resolution_scaled = m_config.resolution.value / SCALING_FACTOR;
    const auto &area = m_config.printable_area.values;
    if (m_config.nozzle_diameter.values.size() > 3 && area.size() >= 4) {
        BoundingBoxf box;
        for (const auto &p : area)
            box.merge(Vec2d(p.x(), p.y()));
        auto s = [](double v) { return coord_t(std::llround(v / SCALING_FACTOR)); };
        m_nozzle_positions[0] = Point(s(box.min.x()), s(box.min.y()));
        m_nozzle_positions[1] = Point(s(box.min.x()), s(box.max.y()));
        m_nozzle_positions[2] = Point(s(box.max.x()), s(box.min.y()));
        m_nozzle_positions[3] = Point(s(box.max.x()), s(box.max.y()));
        const double w = m_config.nozzle_size_x.value, d = m_config.nozzle_size_y.value;
        m_nozzle_outline = Polygon({Point(0, 0), Point(s(w), 0), Point(s(w), s(d)), Point(0, s(d))});
    }
}

void GCode::set_extruders(const std::vector<unsigned int> &extruder_ids)
{
    m_writer.set_extruders(extruder_ids);
    m_wipe.enable = false;
    for (unsigned int id : extruder_ids)
        if (m_config.wipe.get_at(id)) {
            m_wipe.enable = true;
            break;
        }
}

std::string GCode::preamble()
{
    std::string out = m_writer.preamble();
    // Tell the writer its Z without writing a command.
    m_writer.travel_to_z(m_config.z_offset.value);
    return out;
}

void GCode::set_origin(const Vec2d &origin)
{
    const Point shift(coord_t(std::llround((m_origin.x() - origin.x()) / SCALING_FACTOR)),
                      coord_t(std::llround((m_origin.y() - origin.y()) / SCALING_FACTOR)));
    m_last_position += shift;
    for (Point &p : m_wipe.path.points)
        p += shift;
    m_origin = origin;
}

namespace {
Vec2d extruder_offset(const GCode &gcode)
{
    const Extruder *e = gcode.writer().extruder();
    if (e == nullptr)
        return Vec2d::Zero();
    const auto &off = gcode.config().extruder_offset.get_at(e->id());
    return Vec2d(off.x(), off.y());
}
} // namespace

Vec2d GCode::point_to_gcode(const Point &point) const
{
    return m_origin + Vec2d(unscale(double(point.x())), unscale(double(point.y()))) - extruder_offset(*this);
}

Vec2d GCode::point_to_gcode_quantized(const Point &point) const
{
    const Vec2d p = point_to_gcode(point);
    return Vec2d(std::round(p.x() * 1000.) / 1000., std::round(p.y() * 1000.) / 1000.);
}

Point GCode::gcode_to_point(const Vec2d &point) const
{
    Vec2d p = point - m_origin;
    if (m_writer.extruder() != nullptr)
        p += extruder_offset(*this);
    return Point(coord_t(p.x() / SCALING_FACTOR), coord_t(p.y() / SCALING_FACTOR));
}

bool GCode::on_first_layer() const
{
    return m_layer != nullptr && m_layer->id() == 0 && std::abs(m_layer->print_z - m_layer->height) < 1e-4;
}

// ---------------------------------------------------------------- export entry

namespace {

std::string source_name(const char *name)
{
    return I18N::translate(name);
}

// (source, tag) pairs of reserved analyser tags in the custom G-code, at most 5.
std::vector<std::pair<std::string, std::string>> validate_custom_gcode(const Print &print)
{
    static constexpr unsigned int max_tags = 5;
    std::vector<std::pair<std::string, std::string>> out;
    const PrintConfig &config = print.config();
    auto check = [&out](const std::string &source, const std::string &text) {
        if (out.size() >= max_tags)
            return;
        std::vector<std::string> tags;
        if (GCodeProcessor::contains_reserved_tags(text, max_tags, tags))
            for (const std::string &tag : tags) {
                if (out.size() >= max_tags)
                    break;
                out.emplace_back(source, tag);
            }
    };
    check(source_name("Machine start G-code"), config.machine_start_gcode.value);
    check(source_name("Machine end G-code"), config.machine_end_gcode.value);
    check(source_name("Before layer change G-code"), config.before_layer_change_gcode.value);
    check(source_name("Layer change G-code"), config.layer_change_gcode.value);
    check(source_name("Time lapse G-code"), config.time_lapse_gcode.value);
    check(source_name("Change filament G-code"), config.change_filament_gcode.value);
    check(source_name("Printing by object G-code"), config.printing_by_object_gcode.value);
    check(source_name("Change extrusion role G-code"), config.change_extrusion_role_gcode.value);
    check(source_name("Pause G-code"), config.machine_pause_gcode.value);
    check(source_name("Template Custom G-code"), config.template_custom_gcode.value);
    for (const std::string &text : config.filament_start_gcode.values)
        check(source_name("Filament start G-code"), text);
    for (const std::string &text : config.filament_end_gcode.values)
        check(source_name("Filament end G-code"), text);
    return out;
}

void remove_quietly(const std::string &path)
{
    std::error_code ec;
    fs::remove(fs::path(path), ec);
}

} // namespace

std::string move_gcode_into_place(const std::string &path_tmp, const std::string &path, const RenameFileFn &rename)
{
    const RenameFileFn &move = rename ? rename : RenameFileFn(rename_file);
    std::string final_path = path;
    std::error_code ec = move(path_tmp, final_path);
    if (ec && ec == std::errc::permission_denied) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
        final_path = path + ".alt." + std::to_string(ms) + ".gcode";
        ec = move(path_tmp, final_path);
    }
    if (ec) {
        const std::string message = "Failed to rename the output G-code file from " + path_tmp + " to " + final_path +
                                    "\n" + "error code " + ec.message() + "\n" + "Is " + path_tmp + " locked?" + "\n";
        remove_quietly(path_tmp);
        throw RuntimeError(message);
    }
    return final_path;
}

std::string get_bed_temp_key(BedType type)
{
    switch (type) {
    case bedRedaRudav: return "cool_plate_temp";
    case bedEngineeringPlate: return "eng_plate_temp";
    case bedHighTempPlate: return "hot_plate_temp";
    case bedTexturedPEIPlate: return "textured_plate_temp";
    case bedTexturedRedaRudav: return "textured_cool_plate_temp";
    case bedDevivevivPlate: return "deviveviv_plate_temp";
    default: return {};
    }
}

std::string get_bed_temp_1st_layer_key(BedType type)
{
    const std::string key = get_bed_temp_key(type);
    return key.empty() ? key : key + "_initial_layer";
}

void GCode::do_export(Print *print, const std::string &path, GCodeProcessorResult *result,
                      ThumbnailsGeneratorCallback thumbnail_cb, UnitThumbnailsGeneratorCallback unit_thumbnail_cb)
{
    // Numbers are written by locale-free formatters: no process-wide locale change.
    m_print = print;
    m_writer.set_full_gcode_comment(print->config().gcode_comments.value);

    m_output_path.clear();
    if (print->is_step_done(PrintStep::GCodeExport) && fs::exists(fs::path(path))) {
        m_output_path = path;
        return;
    }

    BOOST_LOG_TRIVIAL(info) << boost::format("Will export G-code to %1% soon") % path;
    print->set_started(PrintStep::GCodeExport);

    const auto dangerous = validate_custom_gcode(*print);
    if (!dangerous.empty()) {
        std::string reports;
        for (const auto &[source, tag] : dangerous)
            reports += source + ": \"" + tag + "\"\n";
        BOOST_LOG_TRIVIAL(warning) << "Dangerous keywords in custom Gcode: " << reports
                                   << "\nThis may cause problems in g-code visualization and printing time estimation.";
    }

    BOOST_LOG_TRIVIAL(info) << "Exporting G-code..." << log_memory_info();

    // The earlier target stays until the new file takes its name.
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    if (!folder.empty() && !fs::exists(folder)) {
        force_create_directory(folder.string());
        BOOST_LOG_TRIVIAL(error) << "[WARNING]: the parent path " << folder.string() << " is not there, create it!\n";
    }

    const std::string path_tmp = path + ".tmp";
    m_processor.initialize(path_tmp);
    m_processor.set_attached_print(print);
    GCodeOutputStream file(std::fopen(path_tmp.c_str(), "wb"), m_processor);
    if (!file.is_open()) {
        BOOST_LOG_TRIVIAL(error) << "G-code export to " << path << " failed.\nCannot open the file for writing.\n\n";
        if (!folder.empty() && !fs::exists(folder))
            BOOST_LOG_TRIVIAL(error) << "the parent path " << folder.string() << " is not there!!!\n";
        throw RuntimeError("G-code export to " + path + " failed.\nCannot open the file for writing.\n");
    }

    // Every failure from here on leaves no temporary file behind.
    auto fail_cleanup = [&file, &path_tmp]() {
        file.close();
        remove_quietly(path_tmp);
        remove_quietly(path_tmp + ".postprocess");
    };

    try {
        if (m_export_sequence)
            m_export_sequence(*this, *print, file);
        else
            _do_export(*print, file, std::move(thumbnail_cb), std::move(unit_thumbnail_cb));
    } catch (...) {
        fail_cleanup();
        throw;
    }

    file.flush();
    if (file.is_error()) {
        fail_cleanup();
        throw RuntimeError("G-code export to " + path + " failed\nIs the disk full?\n");
    }
    file.close();

    try {
        check_placeholder_parser_failed();
    } catch (...) {
        fail_cleanup();
        throw;
    }

    BOOST_LOG_TRIVIAL(debug) << "Start processing gcode, " << log_memory_info();

    int timelapse_code = 0;
    if (m_config.printer_structure.value == pstI3) {
        if (m_spiral_vase)
            timelapse_code += 1;
        if (m_config.print_sequence.value == psByObject)
            timelapse_code += 2;
    }
    m_timelapse_warning_code = timelapse_code;

    GCodeProcessorResult &analysis = m_processor.result();
    analysis.long_retraction_when_cut = false;
    for (const Extruder &e : m_writer.extruders())
        if (m_config.long_retractions_when_cut.get_at(e.id()) && m_config.retraction_distances_when_cut.get_at(e.id()) > 0)
            analysis.long_retraction_when_cut = true;

    const std::string bed_key = get_bed_temp_key(m_config.curr_bed_type.value);
    if (!bed_key.empty()) {
        const auto *temps = m_config.option<ConfigOptionInts>(bed_key);
        if (temps != nullptr)
            for (unsigned int id : m_first_layer_extruders)
                if (temps->get_at(id) == 0) {
                    analysis.bed_match.matched = false;
                    analysis.bed_match.bed_type_name = ConfigOptionEnum<BedType>::get_enum_names()[size_t(m_config.curr_bed_type.value)];
                    analysis.bed_match.filament_id = int(id);
                    break;
                }
    }

    try {
        m_processor.finalize(true);
    } catch (...) {
        fail_cleanup();
        throw;
    }

    PrintStatistics &stats = print->print_statistics();
    using Mode = PrintEstimatedStatistics::ETimeMode;
    const auto &estimated = m_processor.result().print_statistics;
    stats.estimated_normal_print_time = get_time_dhms(estimated.modes[size_t(Mode::Normal)].time);
    stats.estimated_silent_print_time = m_processor.is_stealth_time_estimator_enabled()
                                            ? get_time_dhms(estimated.modes[size_t(Mode::Stealth)].time)
                                            : "N/A";
    double used = 0., volume_total = 0., weight_total = 0., cost_total = 0.;
    for (const auto &[id, volume] : estimated.total_volumes) {
        volume_total += volume;
        for (const Extruder &e : m_writer.extruders())
            if (e.id() == id) {
                const double weight = volume * e.filament_density() * 0.001;
                const double radius = e.filament_diameter() / 2.;
                used += volume / (M_PI * radius * radius);
                weight_total += weight;
                cost_total += weight * e.filament_cost() * 0.001;
                break;
            }
    }
    stats.total_used_filament = used;
    stats.total_extruded_volume = volume_total;
    stats.total_weight = weight_total;
    stats.total_cost = cost_total + m_config.time_cost.value * (estimated.modes[size_t(Mode::Normal)].time / 3600.);
    stats.filament_stats = estimated.total_volumes;

    BOOST_LOG_TRIVIAL(debug) << boost::format("Finished processing gcode to %1% ") % path_tmp;

    const std::string final_path = move_gcode_into_place(path_tmp, path);
    m_output_path = final_path;
    BOOST_LOG_TRIVIAL(info) << boost::format("rename_file from %1% to %2% successfully") % path_tmp % final_path;

    if (result != nullptr) {
        *result = m_processor.result();
        result->filename = final_path;
    }
    BOOST_LOG_TRIVIAL(info) << "Exporting G-code finished" << log_memory_info();
    print->set_done(PrintStep::GCodeExport);
}

} // namespace Kerfa
