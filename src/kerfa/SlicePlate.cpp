#include "kerfa/SlicePlate.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/model/Model.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/print/Print.hpp"
#include "core/utils/Files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Kerfa {

namespace {

// A folder of our own inside the output folder, removed with everything in it.
class PrivateFolder
{
public:
    explicit PrivateFolder(const std::filesystem::path &parent)
    {
        std::string pattern = (parent / ".kerfa-slice-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw RuntimeError("Cannot create a working folder in \"" + parent.string() + "\": " + std::strerror(errno));
        m_path = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void sync_file(const std::filesystem::path &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw ExportError("Cannot write \"" + file.string() + "\": " + std::strerror(err));
    }
    ::close(fd);
}

Vec2d bed_center(const DynamicPrintConfig &config)
{
    const auto *area = config.option<ConfigOptionPoints>("printable_area");
    if (area == nullptr || area->values.empty())
        throw RuntimeError("The printer settings have no printable area (printable_area)");
    BoundingBoxf box;
    for (const Vec2d &p : area->values)
        box.merge(p);
    return box.center();
}

// Print::validate measures heights only; an object reaching off the bed
// sideways is refused here.
void check_placement(Model &plate, const DynamicPrintConfig &config)
{
    const auto *area = config.option<ConfigOptionPoints>("printable_area");
    const auto *height = config.option<ConfigOptionFloat>("printable_height");
    BuildVolume volume({ area->values }, height != nullptr ? height->value : 0.);
    plate.update_print_volume_state(volume);
    for (const auto &object : plate.objects)
        for (const auto &instance : object->instances)
            if (instance->print_volume_state != ModelInstanceEPrintVolumeState::Inside)
                throw RuntimeError("\"" + object->name + "\" does not fit inside the printable volume; nothing was sliced");
}

// Puts the finished file at `target`; across file systems by a copy that
// replaces the target only once complete.
void move_into_place(const std::filesystem::path &from, const std::filesystem::path &target)
{
    std::error_code ec;
    std::filesystem::rename(from, target, ec);
    if (ec == std::errc::cross_device_link) {
        std::string why;
        if (copy_file(from.string(), target.string(), why, true) != COPY_OK)
            throw ExportError("Cannot copy the G-code to \"" + target.string() + "\": " + why);
        return;
    }
    if (ec)
        throw ExportError("Cannot move the G-code to \"" + target.string() + "\": " + ec.message());
}

SliceResult run_pipeline(const Model &model, const DynamicPrintConfig &config, const std::filesystem::path &output_dir,
                         const SliceProgressFn &progress, ScriptTrust scripts)
{
    Model plate = model;
    plate.center_instances_around_point(bed_center(config));
    check_placement(plate, config);

    Print print;
    // Warning reports come with percent -1; an empty one only clears.
    print.set_status_callback([&progress](const PrintBase::SlicingStatus &status) {
        if (progress && !(status.percent < 0 && status.text.empty()))
            progress(status.percent, status.text);
    });
    print.apply(plate, config);
    StringObjectException warning;
    Polygons collisions;
    std::vector<std::pair<Polygon, float>> too_tall;
    const StringObjectException finding = print.validate(&warning, &collisions, &too_tall);
    if (!finding.text.empty())
        throw RuntimeError(finding.text);
    if (!warning.text.empty() && progress)
        progress(-1, warning.text);
    print.process();

    PrivateFolder work(output_dir);
    GCodeProcessorResult result;
    const std::filesystem::path written = print.export_gcode((work.path() / "").string(), &result, nullptr, nullptr);
    std::error_code ec;
    if (written.empty() || !std::filesystem::equivalent(written.parent_path(), work.path(), ec))
        throw ExportError("The G-code export wrote \"" + written.string() + "\", outside the output folder");
    std::filesystem::path target = output_dir / written.filename();
    std::filesystem::path finished = written;

    // Scripts work on the file in the private folder, so a failed script
    // leaves nothing under the final name.
    PostProcessRequest request;
    request.gcode_path = written.string();
    request.output_name = target.string();
    request.host = "File";
    request.trust = scripts;
    request.throw_if_canceled = [&print]() { print.throw_if_canceled(); };
    const PostProcessResult processed = run_post_process_scripts(request, print.full_print_config());
    if (processed.ran) {
        finished = processed.working_path;
        if (processed.output_name_changed)
            target = processed.output_name;
    }
    gcode_add_line_number(finished.string(), print.full_print_config());

    sync_file(finished);
    move_into_place(finished, target);

    SliceResult out;
    out.gcode_path = target;
    const auto &normal = result.print_statistics.modes[size_t(PrintEstimatedStatistics::ETimeMode::Normal)];
    out.layer_count = normal.layers_times.size();
    out.print_time_s = normal.time;
    return out;
}

} // namespace

SliceResult slice_plate(const Model &model, const DynamicPrintConfig &config, const std::filesystem::path &output_dir,
                        const SliceProgressFn &progress, ScriptTrust scripts)
{
    return run_pipeline(model, config, output_dir, progress, scripts);
}

} // namespace Kerfa
