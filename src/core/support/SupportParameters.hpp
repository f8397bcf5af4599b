#pragma once
// The numbers every support stage works with, derived once per support run
// from one print object: which layer kinds exist, flows, spacings, densities,
// patterns, angles and gaps. A plain value, read-only after construction; it
// keeps no reference to the object. Lengths in mm unless marked scaled.

#include "core/config/PrintConfigEnums.hpp"
#include "core/print/Flow.hpp"

#include <cstddef>

namespace Kerfa {

class PrintObject;

struct SupportParameters
{
    explicit SupportParameters(const PrintObject &object);

    bool   interface_soluble { false };
    bool   soluble_interface_nonsoluble_base { false };
    bool   top_contacts_enabled { false };
    bool   bottom_contacts_enabled { false };
    size_t top_interface_layer_count { 0 };
    size_t bottom_interface_layer_count { 0 };
    size_t top_base_interface_layer_count { 0 };
    size_t bottom_base_interface_layer_count { 0 };

    Flow first_layer_support_flow;
    Flow support_base_flow;          // also the raft base
    Flow top_interface_flow;         // top interfaces and top contacts
    Flow bottom_interface_flow;      // bottom interfaces and bottom contacts
    Flow raft_interface_layer_flow;  // never replaced by the base flow

    double support_line_width_mm { 0 };
    bool   same_filament_for_interface { false };
    double min_support_layer_height { 0 };
    double xy_gap { 0 };
    double xy_gap_first_layer { 0 };
    float  base_angle { 0 };       // radians
    float  interface_angle { 0 };  // radians
    double interface_line_spacing { 0 };
    double interface_density { 0 };      // 0..1
    double raft_interface_density { 0 }; // 0..1
    double base_line_spacing { 0 };
    double base_density { 0 };           // 0..1
    SupportMaterialStyle resolved_support_style { smsGrid };
    InfillPattern base_fill_pattern { ipRectilinear };
    InfillPattern interface_fill_pattern { ipRectilinear };
    InfillPattern raft_interface_fill_pattern { ipRectilinear };
    InfillPattern contact_fill_pattern { ipRectilinear };
    bool   base_with_sheath { false };
    double double_wall_area_threshold { 0 }; // scaled^2
    float  raft_first_layer_angle { 0 };     // radians
    float  raft_base_angle { 0 };
    float  raft_interface_angle { 0 };
    bool   independent_layer_heights { false };
    double large_overhang_area { 0 };        // scaled^2
};

} // namespace Kerfa
