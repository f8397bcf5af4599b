#pragma once
// The fan mover stage of the layer pipeline: part-fan speed-ups are written
// earlier in time than where the cooling stage put them, because a fan needs
// a moment to spin up, optionally after a short full-speed kick-start.
// Durations come from the feed rate of G0/G1 moves (no acceleration, arcs not
// timed); speed decreases keep their place; fan commands inside custom G-code
// are a barrier nothing moves past. One per export, made on the first layer;
// serial, in layer order.

#include <cstdint>
#include <list>
#include <string>

#include "core/gcode/GCodeReader.hpp"
#include "core/print/ExtrusionEntity.hpp"

namespace Kerfa {

class GCodeWriter;

class FanMover
{
public:
    // delay: seconds a speed-up acts earlier (its magnitude counts; above 0 it
    // is at least 0.01); kickstart: seconds at full speed for a 0 to 100 %
    // increase, scaled by the increase, 0 for none.
    FanMover(const GCodeWriter &writer, float delay, bool relative_e, bool only_overhangs, float kickstart);

    // One layer's text; with `flush` everything still buffered is written too.
    std::string process_gcode(const std::string &gcode, bool flush);

    // The raw part-fan value a line sets (0..255 scale), -1 when it sets none.
    static int16_t get_fan_speed(const std::string &line, GCodeFlavor flavor);
    // The number after the first " <letter>", NaN when absent or unreadable.
    static float get_axis_value(const std::string &line, char letter);
    // Replaces the number after the first " <letter>" with `value`.
    static void change_axis_value(std::string &line, char letter, float value, int decimals);

private:
    struct BufferData
    {
        std::string raw;
        float time = 0.f;
        int16_t fan_speed = -1;
        bool is_kickstart = false;
        float x = 0.f, y = 0.f, z = 0.f, e = 0.f;
        float dx = 0.f, dy = 0.f, dz = 0.f, de = 0.f;
    };
    using Buffer = std::list<BufferData>;

    void process_line(GCodeReader &reader, const GCodeReader::GCodeLine &line);
    // A speed-up moved into the buffered past (with its kick-start).
    void move_speed_up(const std::string &raw, int percent);
    BufferData &put_in_buffer(BufferData &&data);
    Buffer::iterator remove_from_buffer(Buffer::iterator it);
    void put_in_middle_G1(Buffer::iterator item, float nb_sec, BufferData &&line_to_write);
    void print_in_middle_G1(BufferData &line_to_split, float nb_sec, const std::string &line_to_write);
    void remove_slow_fan(int16_t min_speed, float past_sec);
    void write_buffer_data(const BufferData &data);
    BufferData make_data(GCodeReader &reader, const GCodeReader::GCodeLine &line, float time, int16_t fan_speed) const;
    void split_first_part(const BufferData &data, float fraction, BufferData &first, BufferData *rest) const;

    const GCodeWriter &m_writer;
    const float m_delay;
    const bool m_relative_e;
    const bool m_only_overhangs;
    const float m_kickstart;

    GCodeReader m_reader;
    ExtrusionRole m_current_role = ExtrusionRole::Custom;
    double m_current_speed = 1000. / 60.;
    bool m_is_custom_gcode = false;
    int m_front_buffer_fan_speed = 0;
    int m_back_buffer_fan_speed = 0;
    BufferData m_current_kickstart;
    Buffer m_buffer;
    double m_buffer_time_size = 0.;
    std::string m_process_output;

    friend struct FanMoverTestAccess;
};

} // namespace Kerfa
