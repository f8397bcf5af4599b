// Default line width, fan switches and the filament itself: colour, speeds of
// loading and cooling moves, ramming, density, type, cost, vendor.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::add_filament_options()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("line_width", coFloatOrPercent);
    def->label = "Default";
    def->category = "Quality";
    def->tooltip = "Default line width if other line widths are set to 0. If expressed as a %, it will be computed over the nozzle diameter.";
    def->sidetext = "mm or %";
    def->ratio_over = "nozzle_diameter";
    def->min = 0;
    def->max = 1000;
    def->max_literal = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloatOrPercent(0, false));

    def = this->add("reduce_fan_stop_start_freq", coBools);
    def->label = "Keep fan always on";
    def->tooltip = "If enable this setting, part cooling fan will never be stopped and will run at least at minimum speed to reduce the frequency of starting and stopping";
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("dont_slow_down_outer_wall", coBools);
    def->label = "Don't slow down outer walls";
    def->tooltip = "If enabled, this setting will ensure external perimeters are not slowed down to meet the minimum layer time. This is particularly helpful in the below scenarios:\n\n 1. To avoid changes in shine when printing glossy filaments \n2. To avoid changes in external wall speed which may create slight wall artifacts that appear like z banding \n3. To avoid printing at speeds which cause VFAs (fine artifacts) on the external walls\n\n";
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("fan_cooling_layer_time", coFloats);
    def->label = "Layer time";
    def->tooltip = "Part cooling fan will be enabled for layers of which estimated time is shorter than this value. Fan speed is interpolated between the minimum and maximum fan speeds according to layer printing time";
    def->sidetext = "s";
    def->min = 0;
    def->max = 1000;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{60});

    def = this->add("default_filament_colour", coStrings);
    def->label = "Default color";
    def->tooltip = "Default filament color";
    def->gui_type = ConfigOptionDef::GUIType::color;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{""});

    def = this->add("filament_colour", coStrings);
    def->label = "Color";
    def->tooltip = "Only used as a visual help on UI";
    def->gui_type = ConfigOptionDef::GUIType::color;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{"#F2754E"});

    def = this->add("filament_notes", coStrings);
    def->label = "Filament notes";
    def->tooltip = "You can put your notes regarding the filament here.";
    def->multiline = true;
    def->full_width = true;
    def->height = 13;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{""});

    def = this->add("required_nozzle_HRC", coInts);
    def->label = "Required nozzle HRC";
    def->tooltip = "Minimum HRC of nozzle required to print the filament. Zero means no checking of nozzle's HRC.";
    def->min = 0;
    def->max = 500;
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionInts{0});

    def = this->add("filament_max_volumetric_speed", coFloats);
    def->label = "Max volumetric speed";
    def->tooltip = "This setting stands for how much volume of filament can be melted and extruded per second. Printing speed is limited by max volumetric speed, in case of too high and unreasonable speed setting. Can't be zero";
    def->sidetext = "mm³/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{2});

    def = this->add("machine_load_filament_time", coFloat);
    def->label = "Filament load time";
    def->tooltip = "Time to load new filament when switch filament. It's usually applicable for single-extruder multi-material machines. For tool changers or multi-tool machines, it's typically 0. For statistics only";
    def->sidetext = "s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("machine_unload_filament_time", coFloat);
    def->label = "Filament unload time";
    def->tooltip = "Time to unload old filament when switch filament. It's usually applicable for single-extruder multi-material machines. For tool changers or multi-tool machines, it's typically 0. For statistics only";
    def->sidetext = "s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("machine_tool_change_time", coFloat);
    def->label = "Tool change time";
    def->tooltip = "Time taken to switch tools. It's usually applicable for tool changers or multi-tool machines. For single-extruder multi-material machines, it's typically 0. For statistics only";
    def->sidetext = "s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("filament_diameter", coFloats);
    def->label = "Diameter";
    def->tooltip = "Filament diameter is used to calculate extrusion in gcode, so it's important and should be accurate";
    def->sidetext = "mm";
    def->min = 0;
    def->set_default_value(new ConfigOptionFloats{1.75});

    def = this->add("pellet_flow_coefficient", coFloats);
    def->label = "Pellet flow coefficient";
    def->tooltip = "Pellet flow coefficient is empirically derived and allows for volume calculation for pellet printers.\n\nInternally it is converted to filament_diameter. All other volume calculations remain the same.\n\nfilament_diameter = sqrt( (4 * pellet_flow_coefficient) / PI )";
    def->min = 0;
    def->set_default_value(new ConfigOptionFloats{0.4157});

    def = this->add("filament_shrink", coPercents);
    def->label = "Shrinkage (XY)";
    def->tooltip = "Enter the shrinkage percentage that the filament will get after cooling (94% if you measure 94mm instead of 100mm). The part will be scaled in xy to compensate. Only the filament used for the perimeter is taken into account.\nBe sure to allow enough space between objects, as this compensation is done after the checks.";
    def->sidetext = "%";
    def->min = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercents{100});

    def = this->add("filament_shrinkage_compensation_z", coPercents);
    def->label = "Shrinkage (Z)";
    def->tooltip = "Enter the shrinkage percentage that the filament will get after cooling (94% if you measure 94mm instead of 100mm). The part will be scaled in Z to compensate.";
    def->sidetext = "%";
    def->min = 10;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPercents{100});

    def = this->add("filament_loading_speed", coFloats);
    def->label = "Loading speed";
    def->tooltip = "Speed used for loading the filament on the wipe tower.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{28});

    def = this->add("filament_loading_speed_start", coFloats);
    def->label = "Loading speed at the start";
    def->tooltip = "Speed used at the very beginning of loading phase.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{3});

    def = this->add("filament_unloading_speed", coFloats);
    def->label = "Unloading speed";
    def->tooltip = "Speed used for unloading the filament on the wipe tower (does not affect  initial part of unloading just after ramming).";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{90});

    def = this->add("filament_unloading_speed_start", coFloats);
    def->label = "Unloading speed at the start";
    def->tooltip = "Speed used for unloading the tip of the filament immediately after ramming.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{100});

    def = this->add("filament_toolchange_delay", coFloats);
    def->label = "Delay after unloading";
    def->tooltip = "Time to wait after the filament is unloaded. May help to get reliable toolchanges with flexible materials that may need more time to shrink to original dimensions.";
    def->sidetext = "s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("filament_cooling_moves", coInts);
    def->label = "Number of cooling moves";
    def->tooltip = "Filament is cooled by being moved back and forth in the cooling tubes. Specify desired number of these moves.";
    def->max = 20;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInts{4});

    def = this->add("filament_stamping_loading_speed", coFloats);
    def->label = "Stamping loading speed";
    def->tooltip = "Speed used for stamping.";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("filament_stamping_distance", coFloats);
    def->label = "Stamping distance measured from the center of the cooling tube";
    def->tooltip = "If set to nonzero value, filament is moved toward the nozzle between the individual cooling moves (\"stamping\"). This option configures how long this movement should be before the filament is retracted again.";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("filament_cooling_initial_speed", coFloats);
    def->label = "Speed of the first cooling move";
    def->tooltip = "Cooling moves are gradually accelerating beginning at this speed.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{2.2});

    def = this->add("filament_minimal_purge_on_wipe_tower", coFloats);
    def->label = "Minimal purge on wipe tower";
    def->tooltip = "After a tool change, the exact position of the newly loaded filament inside the nozzle may not be known, and the filament pressure is likely not yet stable. Before purging the print head into an infill or a sacrificial object, Velmor Revozu will always prime this amount of material into the wipe tower to produce successive infill or sacrificial object extrusions reliably.";
    def->sidetext = "mm³";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{15});

    def = this->add("filament_cooling_final_speed", coFloats);
    def->label = "Speed of the last cooling move";
    def->tooltip = "Cooling moves are gradually accelerating towards this speed.";
    def->sidetext = "mm/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{3.4});

    def = this->add("filament_ramming_parameters", coStrings);
    def->label = "Ramming parameters";
    def->tooltip = "This string is edited by RammingDialog and contains ramming specific parameters.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{"120 100 6.6 6.8 7.2 7.6 7.9 8.2 8.7 9.4 9.9 10.0| 0.05 6.6 0.45 6.8 0.95 7.8 1.45 8.3 1.95 9.7 2.45 10 2.95 7.6 3.45 7.6 3.95 7.6 4.45 7.6 4.95 7.6"});

    def = this->add("filament_multitool_ramming", coBools);
    def->label = "Enable ramming for multi-tool setups";
    def->tooltip = "Perform ramming when using multi-tool printer (i.e. when the 'Single Extruder Multimaterial' in Printer Settings is unchecked). When checked, a small amount of filament is rapidly extruded on the wipe tower just before the toolchange. This option is only used when the wipe tower is enabled.";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("filament_multitool_ramming_volume", coFloats);
    def->label = "Multi-tool ramming volume";
    def->tooltip = "The volume to be rammed before the toolchange.";
    def->sidetext = "mm³";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{10});

    def = this->add("filament_multitool_ramming_flow", coFloats);
    def->label = "Multi-tool ramming flow";
    def->tooltip = "Flow used for ramming the filament before the toolchange.";
    def->sidetext = "mm³/s";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{10});

    def = this->add("filament_density", coFloats);
    def->label = "Density";
    def->tooltip = "Filament density. For statistics only";
    def->sidetext = "g/cm³";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("filament_type", coStrings);
    def->label = "Type";
    def->tooltip = "The material type of filament";
    def->gui_type = ConfigOptionDef::GUIType::f_enum_open;
    def->gui_flags = "show_value";
    def->enum_values = {"ABS", "ABS-GF", "ASA", "ASA-Aero", "BVOH", "EVA", "HIPS", "PA", "PA-CF", "PA-GF", "PA6-CF", "PA11-CF", "PC", "PC-CF", "PCTG", "PE", "PE-CF", "PET-CF", "PETG", "PETG-CF", "PETG-CF10", "PHA", "PLA", "PLA-AERO", "PLA-CF", "PP", "PP-CF", "PP-GF", "PPA-CF", "PPA-GF", "PPS", "PPS-CF", "PVA", "PVB", "SBS", "TPU"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionStrings{"PLA"});

    def = this->add("filament_soluble", coBools);
    def->label = "Soluble material";
    def->tooltip = "Soluble material is commonly used to print support and support interface";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("filament_is_support", coBools);
    def->label = "Support material";
    def->tooltip = "Support material is commonly used to print support and support interface";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBools{false});

    def = this->add("temperature_vitrification", coInts);
    def->label = "Softening temperature";
    def->tooltip = "The material softens at this temperature, so when the bed temperature is equal to or greater than it, it's highly recommended to open the front door and/or remove the upper glass to avoid clogging.";
    def->sidetext = "°C";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionInts{100});

    def = this->add("filament_cost", coFloats);
    def->label = "Price";
    def->tooltip = "Filament price. For statistics only";
    def->sidetext = "money/kg";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloats{0});

    def = this->add("filament_settings_id", coStrings);
    def->set_default_value(new ConfigOptionStrings{""});

    def = this->add("filament_ids", coStrings);
    def->cli = "~~~noCLI";
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("filament_vendor", coStrings);
    def->label = "Vendor";
    def->tooltip = "Vendor of filament. For show only";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{"(Undefined)"});
}

} // namespace Kerfa
