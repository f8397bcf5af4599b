// The print's side of G-code output: the export entry, G-code taken from a
// project file, the statistics placeholders and the output file names.
//
// Output names come from templates that expand names chosen by users and
// files (plate name, model name, object names). Every expanded name goes
// through PrintBase::sanitize_output_filename, so it stays one path component
// inside the chosen folder, also after the statistics are filled in.

#include "core/Exception.hpp"
#include "core/gcode/GCode.hpp"
#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/Time.hpp"
#include "core/utils/Version.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace Kerfa {

namespace {

const char *const statistics_keys[] = { "print_time",     "normal_print_time",  "silent_print_time",
                                        "used_filament",  "extruded_volume",    "total_cost",
                                        "total_weight",   "initial_tool",       "total_toolchanges",
                                        "total_wipe_tower_cost", "total_wipe_tower_filament" };

// "%.*g" at 17 digits: 100 stays "100", 110 % becomes 110.00000000000001.
std::string format_g17(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*g", 17, value);
    return buf;
}

} // namespace

// ---- statistics -----------------------------------------------------------------

DynamicConfig PrintStatistics::config() const
{
    DynamicConfig config;
    config.set_key_value("print_time", new ConfigOptionString(estimated_normal_print_time));
    config.set_key_value("normal_print_time", new ConfigOptionString(estimated_normal_print_time));
    config.set_key_value("silent_print_time", new ConfigOptionString(estimated_silent_print_time));
    config.set_key_value("used_filament", new ConfigOptionFloat(total_used_filament / 1000.));
    config.set_key_value("extruded_volume", new ConfigOptionFloat(total_extruded_volume));
    config.set_key_value("total_cost", new ConfigOptionFloat(total_cost));
    config.set_key_value("total_weight", new ConfigOptionFloat(total_weight));
    config.set_key_value("initial_tool", new ConfigOptionInt(initial_tool));
    config.set_key_value("total_toolchanges", new ConfigOptionInt(total_toolchanges));
    config.set_key_value("total_wipe_tower_cost", new ConfigOptionFloat(total_wipe_tower_cost));
    config.set_key_value("total_wipe_tower_filament", new ConfigOptionFloat(total_wipe_tower_filament));
    return config;
}

DynamicConfig PrintStatistics::placeholders()
{
    DynamicConfig config;
    for (const char *key : statistics_keys)
        config.set_key_value(key, new ConfigOptionString(std::string("{") + key + "}"));
    return config;
}

std::string PrintStatistics::finalize_output_path(const std::string &path) const
{
    try {
        const fs::path input(path);
        const std::string extension = input.extension().string();
        const DynamicConfig values = this->config();
        const std::string stem = PlaceholderParser(nullptr).process(input.stem().string(), 0, &values);
        // The filled-in values cannot move the file out of its folder either.
        return (input.parent_path() / (PrintBase::sanitize_output_filename(stem, std::string()) + extension)).string();
    } catch (const std::exception &ex) {
        BOOST_LOG_TRIVIAL(error) << "Failed to apply the print statistics to the export file name: " << ex.what();
        return path;
    }
}

// ---- export --------------------------------------------------------------------

std::string Print::export_gcode(const std::string &path_template, GCodeProcessorResult *result,
                                ThumbnailsGeneratorCallback thumbnail_cb, UnitThumbnailsGeneratorCallback unit_thumbnail_cb)
{
    ScalingFactorLock scaling_lock;
    const std::string path = this->output_filepath(path_template, std::string());
    const std::string message = result == nullptr && !path.empty()
                                    ? I18N::translate("Exporting G-code") + " to " + path
                                    : I18N::translate("Generating G-code");
    this->set_status(80, message);

    // One generator per export; its coordinates are relative to the plate.
    auto gcode = std::make_unique<GCode>();
    gcode->set_plate_offset(m_origin.x(), m_origin.y());
    // The generator follows the ordering the print planned, tower included.
    GCode::PrintToolData tools;
    tools.tool_ordering         = &m_tool_ordering;
    if (m_wipe_tower_data.final_purge) {
        tools.priming      = &m_wipe_tower_data.priming;
        tools.tool_changes = &m_wipe_tower_data.tool_changes;
        tools.final_purge  = m_wipe_tower_data.final_purge.get();
    }
    tools.used_filament         = m_wipe_tower_data.used_filament;
    tools.number_of_toolchanges = m_wipe_tower_data.number_of_toolchanges;
    gcode->set_print_tool_data(std::move(tools));
    gcode->do_export(this, path, result, std::move(thumbnail_cb), std::move(unit_thumbnail_cb));
    if (result != nullptr)
        result->conflict_result = m_conflict_result;
    // The generator may have had to write beside `path`: the caller gets the file that exists.
    return gcode->output_path().empty() ? path : gcode->output_path();
}

void Print::export_gcode_from_previous_file(const std::string &file, GCodeProcessorResult *result,
                                            ThumbnailsGeneratorCallback thumbnail_cb,
                                            UnitThumbnailsGeneratorCallback unit_thumbnail_cb)
{
    (void) thumbnail_cb;
    (void) unit_thumbnail_cb;
    try {
        GCodeProcessor processor;
        processor.set_plate_offset(Vec2d(m_origin.x(), m_origin.y()));
        processor.process_file(file, nullptr);
        if (result != nullptr)
            *result = processor.result();
    } catch (const std::exception &) {
        BOOST_LOG_TRIVIAL(error) << "export_gcode_from_previous_file"
                                 << boost::format(": found errors when process gcode file %1%") % file;
        throw RuntimeError("Failed to process the G-code file " + file + " from previous 3mf\n");
    }
    BOOST_LOG_TRIVIAL(info) << "export_gcode_from_previous_file"
                            << boost::format(":  process the G-code file %1% successfully") % file;
}

void Print::set_gcode_file_ready()
{
    // A done step is not started again; set_done gives it a new time stamp.
    this->set_started(PrintStep::GCodeExport);
    this->set_done(PrintStep::GCodeExport);
    BOOST_LOG_TRIVIAL(info) << "set_gcode_file_ready" << ": done";
}

void Print::set_gcode_file_invalidated()
{
    PrintBaseWithState::invalidate_step(PrintStep::GCodeExport);
    BOOST_LOG_TRIVIAL(info) << "set_gcode_file_invalidated" << ": done";
}

// ---- output names --------------------------------------------------------------

std::string Print::get_plate_number_formatted() const
{
    std::string number = std::to_string(this->get_plate_index() + 1);
    if (number.size() < 2)
        number.insert(number.begin(), 2 - number.size(), '0');
    return number;
}

std::string Print::get_model_name() const
{
    return m_model.model_info ? m_model.model_info->model_name : std::string();
}

void Print::update_object_placeholders(DynamicConfig &config, const std::string &default_ext) const
{
    size_t num_objects = 0, num_instances = 0;
    std::vector<std::string> scale;
    std::string input_file;
    for (const auto &object : m_model.objects) {
        const ModelInstance *counted = nullptr;
        for (const auto &instance : object->instances)
            if (object->printable && instance->printable &&
                instance->print_volume_state == ModelInstanceEPrintVolumeState::Inside) {
                ++num_instances;
                counted = instance.get();
            }
        if (counted == nullptr)
            continue;
        ++num_objects;
        const Vec3d factor = counted->get_transformation().get_scaling_factor() * 100.;
        scale.push_back("x:" + format_g17(factor.x()) + "% y:" + format_g17(factor.y()) + "% z:" + format_g17(factor.z()) + "%");
        if (input_file.empty())
            input_file = object->name.empty() ? object->input_file : object->name;
    }
    config.set_key_value("num_objects", new ConfigOptionInt(int(num_objects)));
    config.set_key_value("num_instances", new ConfigOptionInt(int(num_instances)));
    config.set_key_value("scale", new ConfigOptionStrings(scale));
    if (!input_file.empty()) {
        const std::string name = fs::path(input_file).filename().string();
        const size_t dot = name.rfind('.');
        std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        // Templates may write the name into G-code: no control characters.
        for (char &c : base)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        config.set_key_value("input_filename", new ConfigOptionString(base + default_ext));
        config.set_key_value("input_filename_base", new ConfigOptionString(base));
    }
}

std::string Print::output_filename(const std::string &format, const std::string &default_ext,
                                   const std::string &filename_base, const DynamicConfig *config_override) const
{
    DynamicConfig config;
    if (config_override != nullptr)
        config = *config_override;
    config.set_key_value("version", new ConfigOptionString(std::string(app_version())));
    PlaceholderParser::update_timestamp(config);
    this->update_object_placeholders(config, default_ext);
    if (!filename_base.empty()) {
        config.set_key_value("input_filename", new ConfigOptionString(filename_base + default_ext));
        config.set_key_value("input_filename_base", new ConfigOptionString(filename_base));
    }
    try {
        std::string name;
        if (!format.empty())
            name = m_placeholder_parser.process(format, 0, &config);
        else if (const auto *base = config.option<ConfigOptionString>("input_filename_base"); base != nullptr && !base->value.empty())
            name = base->value + default_ext;
        return PrintBase::sanitize_output_filename(name, default_ext);
    } catch (const std::runtime_error &err) {
        throw PlaceholderParserError(I18N::translate("Failed processing of the filename_format template.") + "\n" + err.what());
    }
}

std::string Print::output_filename_with_format(const std::string &format, const std::string &default_ext,
                                               const std::string &filename_base) const
{
    DynamicConfig config = this->finished() ? m_print_statistics.config() : PrintStatistics::placeholders();
    const std::string normal_time = short_time(m_print_statistics.estimated_normal_print_time);
    config.set_key_value("print_time", new ConfigOptionString(normal_time));
    config.set_key_value("normal_print_time", new ConfigOptionString(normal_time));
    config.set_key_value("silent_print_time", new ConfigOptionString(short_time(m_print_statistics.estimated_silent_print_time)));
    const int num_extruders = int(m_config.nozzle_diameter.values.size());
    config.set_key_value("num_filaments", new ConfigOptionInt(num_extruders));
    config.set_key_value("num_extruders", new ConfigOptionInt(num_extruders));
    config.set_key_value("plate_name", new ConfigOptionString(this->get_plate_name()));
    config.set_key_value("plate_number", new ConfigOptionString(this->get_plate_number_formatted()));
    config.set_key_value("model_name", new ConfigOptionString(this->get_model_name()));
    config.set_key_value("initial_tool", new ConfigOptionInt(m_print_statistics.initial_tool));
    return this->output_filename(format, default_ext.empty() ? std::string(".gcode") : default_ext, filename_base, &config);
}

std::string Print::output_filename(const std::string &filename_base) const
{
    return this->output_filename_with_format(m_config.filename_format.value, ".gcode", filename_base);
}

std::string Print::output_filepath(const std::string &path, const std::string &filename_base) const
{
    if (path.empty()) {
        const fs::path folder = fs::path(m_model.propose_export_file_name_and_path()).parent_path();
        return (folder / this->output_filename(filename_base)).string();
    }
    std::error_code ec;
    if (fs::is_directory(fs::path(path), ec))
        return (fs::path(path) / this->output_filename(filename_base)).string();
    return path;
}

} // namespace Kerfa
