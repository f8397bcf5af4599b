#include "kerfa/SlicePlate.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"

#include <cerrno>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Kerfa {

namespace {

// The operations of the print that slicing calls. The print pipeline is
// being built in steps; until all of them are there, --slice fails with one
// clear message instead of doing part of the job.
template<class P>
concept PrintPipeline = requires(P &print, const P &cprint, const Model &model, DynamicPrintConfig config, const std::string &path,
                                 GCodeProcessorResult *result, Polygons *collisions,
                                 std::vector<std::pair<Polygon, float>> *heights) {
    print.apply(model, config);
    { cprint.validate(nullptr, collisions, heights).text } -> std::convertible_to<std::string>;
    print.process();
    { print.export_gcode(path, result, nullptr, nullptr) } -> std::convertible_to<std::string>;
};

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

template<class P>
SliceResult run_pipeline(const Model &model, const DynamicPrintConfig &config, const std::filesystem::path &output_dir,
                         const SliceProgressFn &progress)
{
    if constexpr (PrintPipeline<P>) {
        Model plate = model;
        plate.center_instances_around_point(bed_center(config));

        P print;
        print.set_status_callback([&progress](const PrintBase::SlicingStatus &status) {
            if (progress)
                progress(status.percent, status.text);
        });
        print.apply(plate, config);

        Polygons collisions;
        std::vector<std::pair<Polygon, float>> heights;
        using Finding = std::remove_cvref_t<decltype(static_cast<const P &>(print).validate(nullptr, nullptr, nullptr))>;
        Finding warning;
        const auto error = static_cast<const P &>(print).validate(&warning, &collisions, &heights);
        if (!error.text.empty())
            throw RuntimeError(error.text);
        if (!warning.text.empty() && progress)
            progress(-1, warning.text);

        print.process();

        PrivateFolder work(output_dir);
        GCodeProcessorResult result;
        const std::filesystem::path written = print.export_gcode((work.path() / "").string(), &result, nullptr, nullptr);
        std::error_code ec;
        if (written.empty() || !std::filesystem::equivalent(written.parent_path(), work.path(), ec))
            throw ExportError("The G-code export wrote \"" + written.string() + "\", outside the output folder");
        sync_file(written);
        const std::filesystem::path target = output_dir / written.filename();
        std::filesystem::rename(written, target, ec);
        if (ec)
            throw ExportError("Cannot move the G-code to \"" + target.string() + "\": " + ec.message());

        SliceResult out;
        out.gcode_path = target;
        const auto &normal = result.print_statistics.modes[size_t(PrintEstimatedStatistics::ETimeMode::Normal)];
        out.layer_count = normal.layers_times.size();
        out.print_time_s = normal.time;
        return out;
    } else {
        (void)model;
        (void)config;
        (void)output_dir;
        (void)progress;
        throw RuntimeError(slicing_unavailable_message());
    }
}

} // namespace

bool slicing_available() { return PrintPipeline<Print>; }

const std::string &slicing_unavailable_message()
{
    static const std::string text = "--slice: slicing is not available in this build yet (the print pipeline cannot apply, "
                                    "process and export a print); nothing was sliced";
    return text;
}

SliceResult slice_plate(const Model &model, const DynamicPrintConfig &config, const std::filesystem::path &output_dir,
                        const SliceProgressFn &progress)
{
    return run_pipeline<Print>(model, config, output_dir, progress);
}

} // namespace Kerfa
