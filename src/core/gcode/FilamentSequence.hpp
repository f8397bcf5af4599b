#pragma once
// The per-layer filament order of a plate: ranges of layers, each with the
// filaments printed on them in order. Stored in the settings as a count
// (other_layers_print_sequence_nums) and one flat integer list
// (other_layers_print_sequence): per entry its first layer, its last layer,
// then its filaments.

#include <cstdint>
#include <utility>
#include <vector>

namespace Kerfa {

// One range: layers first..last (1-based, inclusive) print `order` (1-based
// filaments) in that sequence.
struct LayerPrintSequence
{
    std::pair<int32_t, int32_t> layers { 0, 0 };
    std::vector<int32_t> order;

    bool operator==(const LayerPrintSequence &) const = default;
};

// Cuts `flat` into `count` equal slices (left-over values at the end are
// ignored); empty when count is 0 or the list is empty. Throws
// ConfigurationError naming other_layers_print_sequence when the count is
// negative or the slices cannot hold the two layer numbers.
std::vector<LayerPrintSequence> get_other_layers_print_sequence(int count, const std::vector<int> &flat);

// The stored form of a sequence: its entry count and the flat list.
void get_other_layers_print_sequence(const std::vector<LayerPrintSequence> &sequence, int &count, std::vector<int> &flat);

} // namespace Kerfa
