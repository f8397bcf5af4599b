// The one rewrite of an exported file: progress lines, estimated times,
// filament statistics and tool preheat lines go in, line ends are recorded,
// move ids follow the new line numbers, and the copy replaces the file.
#include "core/gcode/GCodeProcessor.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/gcode/GCodeWriter.hpp"

#include <boost/log/trivial.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>

#include "core/Exception.hpp"
#include "core/utils/Files.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/Time.hpp"

namespace Kerfa {

namespace {

using TimeMachine = GCodeProcessor::TimeMachine;

constexpr size_t ReadBlockSize = 65536 * 10;
constexpr size_t SizeLimitBytes = 65536;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_terminator(const std::string &s, size_t i)
{
    if (i >= s.size())
        return true;
    const char c = s[i];
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

size_t skip_blanks(const std::string &s)
{
    size_t i = 0;
    while (i < s.size() && is_blank(s[i]))
        ++i;
    return i;
}

// 0: no move line; 1: G0-G3, and G10/G11, which the analyser times as moves
// of E, so progress stays on the move it was computed for; 2: G28.
int move_line_kind(const std::string &line)
{
    const size_t i = skip_blanks(line);
    if (line.size() < i + 2 || line[i] != 'G')
        return 0;
    const char d = line[i + 1];
    if (d >= '0' && d <= '3' && is_terminator(line, i + 2))
        return 1;
    if (line.size() > i + 2 && is_terminator(line, i + 3)) {
        const char d2 = line[i + 2];
        if (d == '2' && d2 == '8')
            return 2;
        if (d == '1' && (d2 == '0' || d2 == '1'))
            return 1;
    }
    return 0;
}

int whole_minutes(float seconds) { return int((seconds + 0.5f) / 60.f); }
int percent_of(float elapsed, float total) { return total > 0.f ? int(elapsed * 100.f / total) : 0; }

std::string format_one(const std::string &format, const std::string &a)
{
    std::string out = format;
    const size_t pos = out.find("%s");
    if (pos != std::string::npos)
        out.replace(pos, 2, a);
    return out;
}

std::string format_two(const std::string &format, const std::string &a, const std::string &b)
{
    return format_one(format_one(format, a), b);
}

std::string first_word(const std::string &text)
{
    return GCodeReader::GCodeLine::extract_cmd(text);
}

bool iequals(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

bool is_start_command(std::string_view cmd)
{
    return iequals(cmd, "G28") || iequals(cmd, "G29") || iequals(cmd, "PRINT_START") || iequals(cmd, "START_PRINT");
}

struct Backtrace
{
    float window;
    unsigned int steps;
    float time_step() const { return steps > 0 ? window / float(steps) : 0.f; }
};

class ExportLines
{
public:
    enum class EFlushMode { SizeLimit, TimeWindow };

    struct LineData
    {
        std::string text;
        std::array<float, 2> elapsed;
    };

    ExportLines(EFlushMode mode, std::array<TimeMachine, 2> &machines) : m_mode(mode), m_machines(machines) {}

    void begin_input_line(size_t n) { m_line_id_map.push_back({ n, 0 }); }

    void append_line(const std::string &text)
    {
        m_pending_lines.push_back({ text, m_current_times });
        m_pending_bytes += text.size();
        ++m_output_lines;
        if (!m_line_id_map.empty())
            m_line_id_map.back().second = m_output_lines;
    }

    void track_move(uint32_t id)
    {
        std::vector<TimeMachine::G1LinesCacheItem> &normal = m_machines[0].g1_times;
        while (m_cache_cursor < normal.size() && normal[m_cache_cursor].g1_line_id < id)
            ++m_cache_cursor;
        if (m_cache_cursor < normal.size() && normal[m_cache_cursor].g1_line_id == id) {
            m_current_times[0] = normal[m_cache_cursor].elapsed_time;
            const std::vector<TimeMachine::G1LinesCacheItem> &silent = m_machines[1].g1_times;
            if (!silent.empty() && m_cache_cursor < silent.size())
                m_current_times[1] = silent[m_cache_cursor].elapsed_time;
        }
    }

    template<class Inserter, class Replacer>
    void insert_lines(const Backtrace &backtrace, const std::string &cmd, Inserter &&inserter, Replacer &&replacer)
    {
        size_t offset = 0;
        float last_time = 0.f;
        for (unsigned int i = 1; i <= backtrace.steps; ++i) {
            const size_t start = m_pending_lines.size() - std::min(offset, m_pending_lines.size());
            const float target = m_current_times[0] - backtrace.time_step() * float(i);
            size_t pos = start;
            while (pos > 0) {
                LineData &prev = m_pending_lines[pos - 1];
                if (prev.elapsed[0] <= target)
                    break;
                const std::string prev_cmd = first_word(prev.text);
                if (prev_cmd == cmd || is_start_command(prev_cmd))
                    break;
                const std::string replaced = replacer(prev.text);
                m_pending_bytes = m_pending_bytes - prev.text.size() + replaced.size();
                prev.text = replaced;
                --pos;
            }
            if (pos > 0) {
                const std::string prev_cmd = first_word(m_pending_lines[pos - 1].text);
                if (prev_cmd == cmd || is_start_command(prev_cmd))
                    return;
            }
            if (pos == start || pos == 0)
                continue;
            const LineData &prev = m_pending_lines[pos - 1];
            if (prev.elapsed[0] == last_time)
                continue;
            std::vector<float> lead_times{ m_current_times[0] - prev.elapsed[0] };
            if (!m_machines[1].g1_times.empty())
                lead_times.push_back(m_current_times[1] - prev.elapsed[1]);
            const std::array<float, 2> elapsed = prev.elapsed;
            const std::string text = inserter(i, lead_times);
            m_pending_lines.insert(m_pending_lines.begin() + ptrdiff_t(pos), LineData{ text, elapsed });
            const size_t after = m_pending_lines.size() - pos - 1;
            m_pending_bytes += text.size();
            const size_t k = std::min(after, m_line_id_map.size());
            for (size_t j = m_line_id_map.size() - k; j < m_line_id_map.size(); ++j)
                ++m_line_id_map[j].second;
            ++m_output_lines;
            offset = after + 1;
            last_time = elapsed[0];
        }
    }

    // Returns false when the write failed.
    bool write_ready(FILE *out, std::vector<size_t> &line_end_offsets, float max_backtrace)
    {
        if (m_pending_lines.empty())
            return true;
        size_t take = 0;
        if (m_mode == EFlushMode::TimeWindow) {
            const float limit = m_current_times[0] - 1.1f * max_backtrace;
            while (take + 1 < m_pending_lines.size() && m_pending_lines[take].elapsed[0] < limit)
                ++take;
        } else if (m_pending_bytes >= SizeLimitBytes)
            take = m_pending_lines.size();
        return write(out, take, line_end_offsets);
    }

    bool write_all(FILE *out, std::vector<size_t> &line_end_offsets)
    {
        return write(out, m_pending_lines.size(), line_end_offsets);
    }

    const std::vector<std::pair<size_t, size_t>> &line_id_map() const { return m_line_id_map; }
    const std::array<float, 2> &current_times() const { return m_current_times; }
    EFlushMode mode() const { return m_mode; }

private:
    bool write(FILE *out, size_t take, std::vector<size_t> &line_end_offsets)
    {
        if (take == 0)
            return true;
        std::string joined;
        for (size_t i = 0; i < take; ++i) {
            joined += m_pending_lines.front().text;
            m_pending_bytes -= m_pending_lines.front().text.size();
            m_pending_lines.pop_front();
        }
        if (m_pending_lines.empty())
            m_pending_bytes = 0;
        if (joined.empty())
            return true;
        if (std::fwrite(joined.data(), 1, joined.size(), out) != joined.size())
            return false;
        for (size_t j = 0; j < joined.size(); ++j)
            if (joined[j] == '\n')
                line_end_offsets.push_back(m_bytes_written + j + 1);
        m_bytes_written += joined.size();
        return true;
    }

    EFlushMode m_mode;
    std::array<TimeMachine, 2> &m_machines;
    std::array<float, 2> m_current_times{ 0.f, 0.f };
    size_t m_pending_bytes = 0;
    std::deque<LineData> m_pending_lines;
    size_t m_output_lines = 0;
    std::vector<std::pair<size_t, size_t>> m_line_id_map;
    size_t m_cache_cursor = 0;
    size_t m_bytes_written = 0;
};

struct FileCloser
{
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

const std::string PostProcessFailed = "GCode processor post process export failed.\n";

} // namespace

void GCodeProcessor::run_post_process()
{
    const std::string in_path = m_result.filename;
    const std::string out_path = in_path + ".postprocess";
    FilePtr in(std::fopen(in_path.c_str(), "rb"));
    if (!in)
        throw RuntimeError(PostProcessFailed + "Cannot open file for reading.\n");
    FilePtr out(std::fopen(out_path.c_str(), "wb"));
    if (!out)
        throw RuntimeError(PostProcessFailed + "Cannot open file for writing.\n");

    // Filament statistics per slot.
    const size_t slots = m_result.extruders_count;
    std::vector<double> filament_mm(slots, 0.), filament_cm3(slots, 0.), filament_g(slots, 0.), filament_cost(slots, 0.);
    double total_g = 0., total_cost = 0.;
    for (const auto &[slot, volume] : m_result.print_statistics.total_volumes) {
        if (slot >= slots)
            continue;
        const double d = slot < m_result.filament_diameters.size() ? double(m_result.filament_diameters[slot]) : 1.75;
        const double rho = slot < m_result.filament_densities.size() ? double(m_result.filament_densities[slot]) : 1.245;
        const double cost = slot < m_result.filament_costs.size() ? double(m_result.filament_costs[slot]) : 29.99;
        filament_mm[slot] = volume / ((d * 0.5) * (d * 0.5) * 3.141592653589793);
        filament_cm3[slot] = volume * 0.001;
        filament_g[slot] = filament_cm3[slot] * rho;
        filament_cost[slot] = filament_g[slot] * cost * 0.001;
        total_g += filament_g[slot];
        total_cost += filament_cost[slot];
    }

    std::array<TimeMachine, 2> &machines = m_time_processor.machines;
    std::array<std::pair<int, int>, 2> last_progress{};
    std::array<int, 2> last_stop_minutes{};
    std::array<size_t, 2> cache_cursors{ 0, 0 };
    for (size_t i = 0; i < 2; ++i) {
        last_progress[i] = { 0, whole_minutes(machines[i].time) };
        last_stop_minutes[i] = whole_minutes(machines[i].time);
    }
    uint32_t move_lines = 0;
    float max_backtrace = 120.f;
    ExportLines lines(m_result.backtrace_enabled ? ExportLines::EFlushMode::TimeWindow : ExportLines::EFlushMode::SizeLimit,
                      machines);
    m_result.line_end_offsets.clear();

    const auto progress_line = [this](const std::string &format, int percent, int minutes) {
        return m_disable_m73 ? std::string() : format_two(format, std::to_string(percent), std::to_string(minutes));
    };
    const auto stop_line = [this](const std::string &format, int minutes) {
        return m_disable_m73 ? std::string() : format_one(format, std::to_string(minutes));
    };
    const auto two_decimals = [](float minutes) { return float_to_string_decimal_point(minutes, 2); };

    const auto emit_progress = [&](uint32_t k) {
        for (size_t i = 0; i < 2; ++i) {
            TimeMachine &m = machines[i];
            if (!m.enabled)
                continue;
            size_t &cursor = cache_cursors[i];
            while (cursor < m.g1_times.size() && m.g1_times[cursor].g1_line_id < k)
                ++cursor;
            if (cursor >= m.g1_times.size() || m.g1_times[cursor].g1_line_id != k)
                continue;
            const float e = m.g1_times[cursor].elapsed_time;
            const int p = percent_of(e, m.time);
            const int minutes = whole_minutes(m.time - e);
            if (std::make_pair(p, minutes) != last_progress[i]) {
                lines.append_line(progress_line(m.m73_main_format, p, minutes));
                last_progress[i] = { p, minutes };
            }
            if (m.stop_times.empty())
                continue;
            const auto first_after = [&m](float t) {
                return std::find_if(m.stop_times.begin(), m.stop_times.end(),
                                    [t](const TimeMachine::StopTime &s) { return s.elapsed_time > t; });
            };
            const auto stop = first_after(e);
            if (stop == m.stop_times.end())
                continue;
            const int s = whole_minutes(stop->elapsed_time - e);
            if (s == last_stop_minutes[i])
                continue;
            if (s >= 1) {
                lines.append_line(stop_line(m.m73_stop_format, s));
                last_stop_minutes[i] = s;
                continue;
            }
            bool is_last = cursor + 1 >= m.g1_times.size();
            if (!is_last) {
                const float next_e = m.g1_times[cursor + 1].elapsed_time;
                const auto next_stop = first_after(next_e);
                is_last = next_stop != stop ||
                          (string_to_double_decimal_point(two_decimals((stop->elapsed_time - e) / 60.f)) > 0. &&
                           string_to_double_decimal_point(two_decimals((stop->elapsed_time - next_e) / 60.f)) == 0.);
            }
            if (!is_last)
                continue;
            if (stop + 1 == m.stop_times.end())
                lines.append_line(stop_line(m.m73_stop_format, s));
            else
                lines.append_line(format_one(m.m73_stop_format, two_decimals((stop->elapsed_time - e) / 60.f)));
            last_stop_minutes[i] = s;
        }
    };

    const auto preheat_before_tool_change = [&](const std::string &line) {
        const std::string cmd = first_word(line);
        int tool = 0;
        bool valid = cmd.size() >= 2;
        if (valid) {
            const char *b = cmd.data() + 1, *e = cmd.data() + cmd.size();
            const auto [ptr, ec] = std::from_chars(b, e, tool);
            valid = ec == std::errc() && ptr == e;
        }
        const int count = int(m_extruder_temps_config.size());
        // -1 selects no tool: nothing to preheat; without temperatures no line can be built.
        if (valid && tool != -1 && count > 0) {
            if (tool < 0 || tool >= count) {
                tool = count - 1;
                const std::string message = "GCode Post-Processor encountered an invalid toolchange, maybe from a custom gcode:"
                                            "\n> " + line + "Generated M104 lines may be incorrect.";
                BOOST_LOG_TRIVIAL(error) << message;
                if (m_attached_print != nullptr && m_warning_sink)
                    m_warning_sink(message);
            }
            const auto inserter = [&, tool](unsigned int, const std::vector<float> &lead_times) {
                const std::vector<float> &temps =
                    m_layer_id == 1 ? m_extruder_temps_first_layer_config : m_extruder_temps_config;
                const int temperature = size_t(tool) < temps.size() ? int(temps[size_t(tool)]) : 0;
                const auto secs = [](float t) { return std::to_string(long(std::lround(t))); };
                if (m_is_XL_printer) {
                    std::string text = "M104.1 T" + std::to_string(tool);
                    if (!lead_times.empty())
                        text += " P" + secs(lead_times[0]);
                    if (lead_times.size() > 1)
                        text += " Q" + secs(lead_times[1]);
                    return text + " S" + std::to_string(temperature) + "\n";
                }
                return GCodeWriter::set_temperature(unsigned(std::max(temperature, 0)), m_flavor, false, tool,
                                               "preheat T" + std::to_string(tool) + " time: " +
                                                   (lead_times.empty() ? std::string("0") : secs(lead_times[0])) + "s");
            };
            const auto replacer = [tool](const std::string &text) {
                const size_t i = skip_blanks(text);
                if (text.compare(i, 4, "M104") != 0 || !is_terminator(text, i + 4))
                    return text;
                GCodeReader reader;
                bool drop = false;
                reader.parse_buffer(text, [&](GCodeReader &, const GCodeReader::GCodeLine &l) {
                    float t;
                    if (l.has_value('T', t) && l.raw().find("cooldown") != std::string::npos && int(t) == tool)
                        drop = true;
                });
                return drop ? std::string("; removed M104\n") : text;
            };
            lines.insert_lines(Backtrace{ m_preheat_time, unsigned(std::max(1, m_preheat_steps)) }, cmd, inserter,
                               replacer);
        }
        max_backtrace = std::max(max_backtrace, m_preheat_time);
    };

    const auto fail_write = [&]() {
        out.reset();
        std::remove(out_path.c_str());
        throw RuntimeError(PostProcessFailed + "Is the disk full?");
    };

    const auto fill_list = [](const std::string &prefix, const std::vector<double> &values) {
        std::string text = prefix;
        char buf[64];
        for (size_t i = 0; i < values.size(); ++i) {
            std::snprintf(buf, sizeof(buf), i + 1 < values.size() ? " %.2lf," : " %.2lf\n", values[i]);
            text += buf;
        }
        return text;
    };
    const auto fill_total = [](const std::string &prefix, double value) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), " %.2lf\n", value);
        return prefix + buf;
    };

    using GCodeTags::ETags;
    const std::string first_line_tag(GCodeTags::reserved_tag(ETags::First_Line_M73_Placeholder));
    const std::string last_line_tag(GCodeTags::reserved_tag(ETags::Last_Line_M73_Placeholder));
    const std::string time_tag(GCodeTags::reserved_tag(ETags::Estimated_Printing_Time_Placeholder));
    const std::string layers_tag(GCodeTags::reserved_tag(ETags::Total_Layer_Number_Placeholder));

    size_t line_number = 0;
    const auto process_line = [&](std::string line) {
        lines.begin_input_line(++line_number);
        if (move_line_kind(line) != 0)
            lines.track_move(move_lines + 1);

        bool consumed = false;
        if (line.size() >= 3) {
            const std::string_view tag = std::string_view(line).substr(1, line.size() - 2);
            if (tag == first_line_tag || tag == last_line_tag) {
                const bool first = tag == first_line_tag;
                bool any = false;
                for (size_t i = 0; i < 2; ++i) {
                    TimeMachine &m = machines[i];
                    if (!m.enabled)
                        continue;
                    any = true;
                    lines.append_line(first ? progress_line(m.m73_main_format, 0, whole_minutes(m.time))
                                            : progress_line(m.m73_main_format, 100, 0));
                    if (first && !m.stop_times.empty()) {
                        const int minutes = whole_minutes(m.stop_times.front().elapsed_time);
                        lines.append_line(stop_line(m.m73_stop_format, minutes));
                        last_stop_minutes[i] = minutes;
                    }
                }
                consumed = any;
            } else if (tag == time_tag) {
                char buf[1024];
                std::snprintf(buf, sizeof(buf), "; estimated printing time (%s mode) = %s\n", "normal",
                              get_time_dhms(machines[0].time).c_str());
                lines.append_line(buf);
                if (machines[1].enabled) {
                    std::snprintf(buf, sizeof(buf), "; estimated printing time (%s mode) = %s\n", "silent",
                                  get_time_dhms(machines[1].time).c_str());
                    lines.append_line(buf);
                }
                std::snprintf(buf, sizeof(buf), "; estimated first layer printing time (%s mode) = %s\n", "normal",
                              get_time_dhms(machines[0].prepare_time).c_str());
                lines.append_line(buf);
                if (machines[1].enabled) {
                    std::snprintf(buf, sizeof(buf), "; estimated first layer printing time (%s mode) = %s\n", "silent",
                                  get_time_dhms(machines[1].prepare_time).c_str());
                    lines.append_line(buf);
                }
                consumed = true;
            } else if (tag == layers_tag) {
                char buf[64];
                std::snprintf(buf, sizeof(buf), "; total layer number: %u\n", m_layer_id);
                lines.append_line(buf);
            }
        }

        if (!consumed) {
            bool statistics = false;
            if (line.size() >= 8 && line[0] == ';' && line[1] == ' ' && (line[2] == 't' || line[2] == 'f')) {
                const std::pair<const char *, const std::vector<double> *> lists[] = {
                    { "; filament used [mm] =", &filament_mm },
                    { "; filament used [g] =", &filament_g },
                    { nullptr, nullptr },
                    { "; filament used [cm3] =", &filament_cm3 },
                    { "; filament cost =", &filament_cost },
                    { nullptr, nullptr },
                };
                const char *totals[] = { nullptr, nullptr, "; total filament used [g] =", nullptr, nullptr,
                                         "; total filament cost =" };
                const double total_values[] = { 0., 0., total_g, 0., 0., total_cost };
                for (size_t i = 0; i < 6; ++i) {
                    const char *prefix = lists[i].first ? lists[i].first : totals[i];
                    if (line.rfind(prefix, 0) == 0) {
                        line = lists[i].first ? fill_list(prefix, *lists[i].second) : fill_total(prefix, total_values[i]);
                        statistics = true;
                    }
                }
            }
            if (statistics)
                lines.append_line(line);
            else {
                const int kind = move_line_kind(line);
                if (kind == 1) {
                    lines.append_line(line);
                    emit_progress(move_lines);
                    ++move_lines;
                } else if (kind == 2) {
                    ++move_lines;
                    lines.append_line(line);
                } else {
                    if (lines.mode() == ExportLines::EFlushMode::TimeWindow && line[skip_blanks(line)] == 'T')
                        preheat_before_tool_change(line);
                    lines.append_line(line);
                }
            }
        }
        if (!lines.write_ready(out.get(), m_result.line_end_offsets, max_backtrace))
            fail_write();
    };

    // Lines keep their terminators; a CR LF pair split by a block stays two lines.
    std::vector<char> buffer(ReadBlockSize, 0);
    std::string pending;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (std::ferror(in.get())) {
            in.reset();
            out.reset();
            throw RuntimeError(PostProcessFailed + "Error while reading from file.\n");
        }
        if (n == 0)
            break;
        size_t start = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != '\n' && c != '\r')
                continue;
            size_t end = i + 1;
            if (c == '\r' && end < n && buffer[end] == '\n')
                ++end;
            pending.append(buffer.data() + start, end - start);
            process_line(std::move(pending));
            pending.clear();
            start = end;
            i = end - 1;
        }
        pending.append(buffer.data() + start, n - start);
    }
    if (!pending.empty())
        process_line(std::move(pending));
    if (!lines.write_all(out.get(), m_result.line_end_offsets))
        fail_write();
    if (std::fflush(out.get()) != 0)
        fail_write();
    out.reset();
    in.reset();

    // Move ids become line numbers of the rewritten file.
    const auto &map = lines.line_id_map();
    size_t cursor = 0;
    for (GCodeProcessorResult::MoveVertex &move : m_result.moves) {
        while (cursor < map.size() && map[cursor].first < move.gcode_id)
            ++cursor;
        if (cursor < map.size() && map[cursor].first == move.gcode_id)
            move.gcode_id = uint32_t(map[cursor].second);
    }

    std::string target = in_path;
    std::error_code ec = rename_file(out_path, target);
    if (ec && ec == std::errc::permission_denied) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        target = in_path + ".alt." + std::to_string(ms) + ".gcode";
        ec = rename_file(out_path, target);
    }
    if (ec)
        // The rewritten copy stays in place so nothing of the export is lost.
        throw RuntimeError("Failed to rename the output G-code file from " + out_path + " to " + target + "\n" +
                           "error code " + ec.message() + "\n" + "Is " + out_path + " locked?" + "\n");
    m_result.filename = target;
}

} // namespace Kerfa
