#pragma once
// Definition tables of the placeholders custom G-code may use besides the
// print options: slicing state, print statistics, objects, dimensions,
// temperatures, time stamps, presets, and the variables only some custom
// G-code blocks offer. Entries carry key, type, label and tooltip only (no
// defaults or limits): the G-code generator fills the values at run time and
// the custom G-code editor lists them.
//
// The editor builds its own instances of the first nine tables; the
// block-specific table has one process-wide instance. All are read-only once
// built.

#include "core/config/Config.hpp"

#include <map>
#include <string>
#include <vector>

namespace Kerfa {

// State at the start of a custom block, read only.
class ReadOnlySlicingStatesConfigDef : public ConfigDef
{
public:
    ReadOnlySlicingStatesConfigDef();
};

// State a custom block may assign to hand it back to the generator.
class ReadWriteSlicingStatesConfigDef : public ConfigDef
{
public:
    ReadWriteSlicingStatesConfigDef();
};

class OtherSlicingStatesConfigDef : public ConfigDef
{
public:
    OtherSlicingStatesConfigDef();
};

class PrintStatisticsConfigDef : public ConfigDef
{
public:
    PrintStatisticsConfigDef();
};

class ObjectsInfoConfigDef : public ConfigDef
{
public:
    ObjectsInfoConfigDef();
};

class DimensionsConfigDef : public ConfigDef
{
public:
    DimensionsConfigDef();
};

class TemperaturesConfigDef : public ConfigDef
{
public:
    TemperaturesConfigDef();
};

class TimestampsConfigDef : public ConfigDef
{
public:
    TimestampsConfigDef();
};

class OtherPresetsConfigDef : public ConfigDef
{
public:
    OtherPresetsConfigDef();
};

// Variables that exist only inside particular custom blocks. `fan_speed` is
// listed without a type (coNone) and without texts.
class CustomGcodeSpecificConfigDef : public ConfigDef
{
public:
    CustomGcodeSpecificConfigDef();
};

// The one block-specific table, built on first use (thread-safe); code that
// runs during static initialisation must call the function.
const CustomGcodeSpecificConfigDef &custom_gcode_specific_config_def_instance();
extern const CustomGcodeSpecificConfigDef &custom_gcode_specific_config_def;

// Custom G-code option key -> the block-specific placeholders that block
// offers, in order. A block offering none has an empty list; a key that is not
// a custom G-code option has no entry. `toolchange_z` is offered without a
// definition in the table above: the generator sets it for tool changes.
const std::map<std::string, std::vector<std::string>> &custom_gcode_specific_placeholders();

} // namespace Kerfa
