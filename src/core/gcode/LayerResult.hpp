#pragma once
// One layer's G-code text as it passes between the stages of the generator's
// layer pipeline (layer source, spiral vase, pressure equaliser, cooling, fan
// mover, adaptive pressure advance, output). Each stage takes the text by move
// and hands on the text for the next.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace Kerfa {

struct LayerResult
{
    std::string gcode;
    // The object layer's id, or its support layer's when it has none.
    size_t layer_id = 0;
    bool spiral_vase_on = false;
    // Set for a layer holding an object or raft layer, and for the last layer:
    // the cooling stage processes what it collected up to here.
    bool flush_cooling = false;
    // Carries no layer: stages with state pass it on, the pressure equaliser
    // uses it to release the layer it holds.
    bool is_nop = false;

    static LayerResult make_nop_layer_result()
    {
        return {"", size_t(std::numeric_limits<int64_t>::max()), false, false, true};
    }
};

} // namespace Kerfa
