#include "core/config/PrintConfigGroup.hpp"

namespace Kerfa {

KERFA_DEFINE_STATIC_CACHE(MachineEnvelopeConfig)
KERFA_DEFINE_STATIC_CACHE(GCodeConfig)

// Tag constructor: members as their types construct them.
MachineEnvelopeConfig::MachineEnvelopeConfig(int) {}

// The enum lists carry the name map of their enumeration from the start, so
// that every instance (also one never given a default) writes names, not
// empty texts.
GCodeConfig::GCodeConfig(int)
{
    z_hop_types.names_map = &enum_name_map<ZHopType>();
    retract_lift_enforce.names_map = &enum_name_map<RetractLiftEnforceType>();
}

KERFA_DEFINE_SIMPLE_GROUP(MachineEnvelopeConfig, KERFA_MACHINE_ENVELOPE_CONFIG_MEMBERS)
KERFA_DEFINE_SIMPLE_GROUP(GCodeConfig, KERFA_GCODE_CONFIG_MEMBERS)

} // namespace Kerfa
