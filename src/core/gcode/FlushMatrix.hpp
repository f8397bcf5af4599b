#pragma once
// The one reader of flush_volumes_matrix: the volume (mm^3) purged when
// changing from one extruder to another, row = extruder changed from,
// column = extruder changed to. Every user (extruder ordering, purge tower,
// tool changes) reads it here, so a matrix too small for the extruders in use
// fails once, with the option named, instead of being read out of range.

#include <cstddef>
#include <vector>

namespace Kerfa {

class PrintConfig;

// Rows of single-precision costs, n x n, 0-based extruders.
using FlushMatrix = std::vector<std::vector<float>>;

// The side of a flat matrix: integer part of sqrt(entries) + 0.0001.
size_t flush_matrix_side(size_t entries);

// Reads a flat row-major matrix of side flush_matrix_side(values.size())
// (values past n x n are ignored). Throws ConfigurationError naming
// flush_volumes_matrix when it has fewer than `extruder_count` rows.
FlushMatrix read_flush_matrix(const std::vector<double> &values, size_t extruder_count);
// The same over the configuration's flush_volumes_matrix.
FlushMatrix read_flush_matrix(const PrintConfig &config, size_t extruder_count);

// An n x n matrix with every entry `value`.
FlushMatrix uniform_flush_matrix(size_t n, float value);

} // namespace Kerfa
