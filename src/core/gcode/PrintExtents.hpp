#pragma once
// How far the extrusions of a print reach on the bed (mm), half the line
// width included: the skirt, one object up to a height, and the purge tower's
// tool-change and priming extrusions. Used before the first layer to tell
// whether the tower's priming lines would hit the print.

#include "core/gcode/WipeTower.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"

#include <vector>

namespace Kerfa {

class Print;
class PrintObject;

BoundingBoxf get_print_extrusions_extents(const Print &print);
BoundingBoxf get_print_object_extrusions_extents(const PrintObject &print_object, double max_print_z);
// The tower's tool-change blocks are kept by the export (one list per layer),
// so they are passed in; the tower's placement comes from the print.
BoundingBoxf get_wipe_tower_extrusions_extents(const Print &print,
                                               const std::vector<std::vector<WipeTower::ToolChangeResult>> &tool_changes,
                                               double max_print_z);
BoundingBoxf get_wipe_tower_priming_extrusions_extents(const std::vector<WipeTower::ToolChangeResult> &priming);

} // namespace Kerfa
