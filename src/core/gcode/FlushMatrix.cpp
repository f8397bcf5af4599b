#include "core/gcode/FlushMatrix.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

#include <cmath>
#include <string>

namespace Kerfa {

size_t flush_matrix_side(size_t entries)
{
    return size_t(std::sqrt(double(entries)) + 0.0001);
}

FlushMatrix read_flush_matrix(const std::vector<double> &values, size_t extruder_count)
{
    const size_t n = flush_matrix_side(values.size());
    if (n < extruder_count)
        throw ConfigurationError("flush_volumes_matrix: " + std::to_string(values.size()) + " values give a " +
                                 std::to_string(n) + " x " + std::to_string(n) + " matrix, but " +
                                 std::to_string(extruder_count) + " extruders are used; it needs at least " +
                                 std::to_string(extruder_count * extruder_count) + " values");
    FlushMatrix out(n, std::vector<float>(n));
    for (size_t from = 0; from < n; ++from)
        for (size_t to = 0; to < n; ++to)
            out[from][to] = float(values[from * n + to]);
    return out;
}

FlushMatrix read_flush_matrix(const PrintConfig &config, size_t extruder_count)
{
    return read_flush_matrix(config.flush_volumes_matrix.values, extruder_count);
}

FlushMatrix uniform_flush_matrix(size_t n, float value)
{
    return FlushMatrix(n, std::vector<float>(n, value));
}

} // namespace Kerfa
