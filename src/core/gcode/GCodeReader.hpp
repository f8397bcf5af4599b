#pragma once
// Splits G-code text into lines and each line into its command word and axis
// words, keeping the last commanded position. Reads in-memory text, whole
// files and raw lines of files. Numbers are read with '.' as the decimal point
// whatever the locale. One reader is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

// Index of a word letter in a parsed line after the coordinate axes X, Y, Z
// (Axis); every other upper-case letter is UNKNOWN_AXIS.
enum GCodeAxis : uint8_t { E = 3, F = 4, I = 5, J = 6, P = 7, UNKNOWN_AXIS = 8, NUM_AXES = 8 };

} // namespace Kerfa

namespace Kerfa {


class GCodeReader
{
public:
    class GCodeLine
    {
    public:
        GCodeLine() { reset(); }
        void reset()
        {
            m_raw.clear();
            m_mask = 0;
            for (float &v : m_axis)
                v = 0.f;
        }

        // The line as read, without its terminator; the comment is part of it.
        const std::string &raw() const { return m_raw; }
        // The first word after leading blanks.
        std::string_view cmd() const { return cmd_view(m_raw); }
        // The text after the first ';', empty when there is none.
        std::string_view comment() const;
        bool cmd_is(std::string_view name) const { return cmd() == name; }

        bool has(int axis) const { return (m_mask & (1u << axis)) != 0; }
        float value(int axis) const { return m_axis[axis]; }
        bool has_x() const { return has(X); }
        bool has_y() const { return has(Y); }
        bool has_z() const { return has(Z); }
        bool has_e() const { return has(E); }
        bool has_f() const { return has(F); }
        bool has_unknown_axis() const { return (m_mask & (1u << UNKNOWN_AXIS)) != 0; }
        float x() const { return m_axis[X]; }
        float y() const { return m_axis[Y]; }
        float z() const { return m_axis[Z]; }
        float e() const { return m_axis[E]; }
        float f() const { return m_axis[F]; }

        // Words found by rescanning the raw text (case-sensitive letter). A bare
        // letter counts as present with the value 0.
        bool has(char letter) const;
        bool has_value(char letter, float &value) const;

        // Sets an axis value (P cannot be set) and rewrites the raw text with
        // `decimal_digits` digits after the point.
        void set(int axis, float new_value, int decimal_digits = 3);

        static std::string extract_cmd(std::string_view raw) { return std::string(cmd_view(raw)); }

        std::string m_raw;
        float m_axis[NUM_AXES];
        uint32_t m_mask;

    private:
        static std::string_view cmd_view(std::string_view raw);
        bool has_value_impl(char letter, float &value, bool need_value) const;
    };

    using Callback = std::function<void(GCodeReader &, const GCodeLine &)>;
    using RawCallback = std::function<void(GCodeReader &, const char *begin, const char *end)>;

    void apply_config(const GCodeConfig &config) { m_config = config; }
    void apply_config(const DynamicPrintConfig &config);
    const GCodeConfig &config() const { return m_config; }

    float x() const { return m_position[X]; }
    float y() const { return m_position[Y]; }
    float z() const { return m_position[Z]; }
    float e() const { return m_position[E]; }
    float f() const { return m_position[F]; }
    float position(int axis) const { return m_position[axis]; }
    void set_position(int axis, float value) { m_position[axis] = value; }
    void reset_positions()
    {
        for (float &v : m_position)
            v = 0.f;
    }

    // Stops the running parse loop after the current line (for callbacks).
    void quit_parsing() { m_parsing = false; }
    bool parsing() const { return m_parsing; }

    // Parses the line at `ptr` (the text ends at `end` or at a NUL) into
    // `line`; `command` receives the span of the command word. Returns the start
    // of the next line.
    const char *parse_line_internal(const char *ptr, const char *end, GCodeLine &line,
                                    std::pair<const char *, const char *> &command);
    // Copies the words of a G0-G3 or G92 line into the position.
    void update_coordinates(GCodeLine &line, std::pair<const char *, const char *> &command);

    // Parses in-memory text line by line; `callback(reader, line)` sees each.
    template<class CallbackT>
    void parse_buffer(std::string_view buffer, CallbackT &&callback)
    {
        const char *ptr = buffer.data();
        const char *const end = ptr + buffer.size();
        GCodeLine line;
        m_parsing = true;
        while (ptr != end && *ptr != 0) {
            line.reset();
            std::pair<const char *, const char *> command(nullptr, nullptr);
            ptr = parse_line_internal(ptr, end, line, command);
            callback(*this, line);
            update_coordinates(line, command);
            if (!m_parsing)
                break;
        }
    }

    // Reads a file; false when it cannot be opened or a read fails (lines
    // handed over before the failure stay processed). A line number word
    // ("N123") at the start of a line is skipped.
    bool parse_file(const std::string &path, const Callback &callback);
    // The same, appending to `line_end_offsets` the offset of the byte after
    // every line feed.
    bool parse_file(const std::string &path, const Callback &callback, std::vector<size_t> &line_end_offsets);
    // Hands each raw line (without terminator) over without parsing it.
    bool parse_file_raw(const std::string &path, const RawCallback &callback);

private:
    template<class LineFn>
    bool read_lines(const std::string &path, LineFn &&on_line, std::vector<size_t> *line_end_offsets);
    void parse_file_line(const char *begin, const char *end, GCodeLine &line, const Callback &callback);

    GCodeConfig m_config;
    float m_position[NUM_AXES] = {};
    bool m_parsing = false;
};

} // namespace Kerfa
