#include "core/utils/Log.hpp"

#include "core/platform/Platform.hpp"
#include "core/utils/Dirs.hpp"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>

namespace logging = boost::log;
namespace expr = boost::log::expressions;
namespace sinks = boost::log::sinks;

namespace Kerfa {

namespace {

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;
using ConsoleSink = sinks::synchronous_sink<sinks::text_ostream_backend>;

std::atomic<unsigned int> logSeverity{static_cast<unsigned int>(logging::trivial::debug)};
std::mutex g_sink_mutex;
boost::shared_ptr<FileSink> g_log_sink;
boost::shared_ptr<ConsoleSink> g_console_sink;

logging::trivial::severity_level level_to_severity(unsigned int level)
{
    return level < 6 ? static_cast<logging::trivial::severity_level>(5 - level) : logging::trivial::trace;
}

template<class Sink> void set_record_format(Sink &sink)
{
    sink.set_formatter(expr::stream
                       << "[" << logging::trivial::severity << "]\t"
                       << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%Y-%m-%d %H:%M:%S.%f")
                       << "[Thread " << expr::attr<logging::attributes::current_thread_id::value_type>("ThreadID")
                       << "]:" << expr::smessage);
}

void add_console_sink()
{
    auto backend = boost::make_shared<sinks::text_ostream_backend>();
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::cout, boost::null_deleter()));
    auto sink = boost::make_shared<ConsoleSink>(backend);
    set_record_format(*sink);
    logging::core::get()->add_sink(sink);
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    g_console_sink = sink;
}

void add_common_attributes_once()
{
    static std::once_flag once;
    std::call_once(once, [] { logging::add_common_attributes(); });
}

} // namespace

void set_logging_level(unsigned int level)
{
    const auto severity = level_to_severity(level);
    // One at a time, so that the stored threshold and the installed filter
    // agree when two threads set the level at once.
    static std::mutex level_mutex;
    std::lock_guard<std::mutex> lock(level_mutex);
    logSeverity = static_cast<unsigned int>(severity);
    logging::core::get()->set_filter(logging::trivial::severity >= severity);
}

unsigned int get_logging_level()
{
    const unsigned int s = logSeverity;
    return s <= 5 ? 5 - s : 1;
}

unsigned int level_string_to_boost(const std::string &level)
{
    static const char *names[] = {"fatal", "error", "warning", "info", "debug", "trace"};
    for (unsigned int i = 0; i < 6; ++i)
        if (level == names[i])
            return i;
    return 4;
}

std::string get_string_logging_level(unsigned int level)
{
    static const char *names[] = {"fatal", "error", "warning", "info", "debug", "trace"};
    return level <= 5 ? names[level] : "error";
}

void trace(unsigned int level, const char *message)
{
    const char *text = message != nullptr ? message : "";
    switch (level_to_severity(level)) {
    case logging::trivial::fatal: BOOST_LOG_TRIVIAL(fatal) << text; break;
    case logging::trivial::error: BOOST_LOG_TRIVIAL(error) << text; break;
    case logging::trivial::warning: BOOST_LOG_TRIVIAL(warning) << text; break;
    case logging::trivial::info: BOOST_LOG_TRIVIAL(info) << text; break;
    case logging::trivial::debug: BOOST_LOG_TRIVIAL(debug) << text; break;
    default: BOOST_LOG_TRIVIAL(trace) << text; break;
    }
}

void set_log_path_and_level(const std::string &file_name, unsigned int level)
{
    if (!is_macos_support_boost_add_file_log()) {
        add_common_attributes_once();
        set_logging_level(level);
        return;
    }
    try {
        const std::filesystem::path folder = std::filesystem::path(user_data_dir()) / "log";
        if (!std::filesystem::exists(folder))
            std::filesystem::create_directories(folder);
        if (file_name.empty()) {
            add_console_sink();
        } else {
            const std::string pattern = (folder / file_name).string() + ".%N";
            auto backend = boost::make_shared<sinks::text_file_backend>(
                logging::keywords::file_name = pattern, logging::keywords::rotation_size = 104857600);
            auto sink = boost::make_shared<FileSink>(backend);
            set_record_format(*sink);
            logging::core::get()->add_sink(sink);
            std::lock_guard<std::mutex> lock(g_sink_mutex);
            g_log_sink = sink;
        }
    } catch (...) {
        // Logging never keeps the program from starting.
        add_console_sink();
    }
    add_common_attributes_once();
    set_logging_level(level);
}

void flush_logs()
{
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    if (g_log_sink)
        g_log_sink->flush();
    if (g_console_sink)
        g_console_sink->flush();
}

void remove_log_sinks()
{
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    if (g_log_sink) {
        g_log_sink->flush();
        logging::core::get()->remove_sink(g_log_sink);
        g_log_sink.reset();
    }
    if (g_console_sink) {
        g_console_sink->flush();
        logging::core::get()->remove_sink(g_console_sink);
        g_console_sink.reset();
    }
}

std::string format_memsize_MB(uint64_t bytes)
{
    const uint64_t mb = (bytes + 500000) / 1000000;
    std::string digits = std::to_string(mb);
    std::string out;
    const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits, i, 3);
    }
    return out + "MB";
}

std::string log_memory_info(bool ignore_loglevel)
{
    if (!ignore_loglevel && logSeverity > static_cast<unsigned int>(logging::trivial::info))
        return {};
    uint64_t bytes = 0;
    std::string out = " Resident memory: ";
    out += process_resident_memory(bytes) ? format_memsize_MB(bytes) : std::string("N/A");
    out += "; Peak memory usage: ";
    out += process_peak_memory(bytes) ? format_memsize_MB(bytes) : std::string("N/A");
    return out;
}

uint64_t total_physical_memory() { return physical_memory_bytes(); }

} // namespace Kerfa
