#include "core/gcode/FilamentSequence.hpp"

#include "core/Exception.hpp"

#include <string>

namespace Kerfa {

std::vector<LayerPrintSequence> get_other_layers_print_sequence(int count, const std::vector<int> &flat)
{
    std::vector<LayerPrintSequence> out;
    if (count == 0 || flat.empty())
        return out;
    if (count < 0)
        throw ConfigurationError("other_layers_print_sequence_nums: " + std::to_string(count) +
                                 " is not a valid number of layer ranges");
    const size_t slice = flat.size() / size_t(count);
    if (slice < 2)
        throw ConfigurationError("other_layers_print_sequence: " + std::to_string(flat.size()) + " values cannot hold " +
                                 std::to_string(count) + " layer ranges (other_layers_print_sequence_nums); each needs "
                                 "a first and a last layer");
    out.reserve(size_t(count));
    for (size_t i = 0; i < size_t(count); ++i) {
        auto first = flat.begin() + std::ptrdiff_t(i * slice);
        LayerPrintSequence entry;
        entry.layers = { first[0], first[1] };
        entry.order.assign(first + 2, first + std::ptrdiff_t(slice));
        out.push_back(std::move(entry));
    }
    return out;
}

void get_other_layers_print_sequence(const std::vector<LayerPrintSequence> &sequence, int &count, std::vector<int> &flat)
{
    count = int(sequence.size());
    flat.clear();
    for (const LayerPrintSequence &entry : sequence) {
        flat.push_back(entry.layers.first);
        flat.push_back(entry.layers.second);
        flat.insert(flat.end(), entry.order.begin(), entry.order.end());
    }
}

} // namespace Kerfa
