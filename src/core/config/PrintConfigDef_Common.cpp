// Options shared by every printer technology: bed shape, nozzle layout, print host.
// Definitions are added in this exact order: each addition takes the next
// serialization ordinal, which undo snapshots rely on.

#include "core/config/PrintConfigDef.hpp"
#include "core/config/PrintConfigDefBuild.hpp"

namespace Kerfa {

void PrintConfigDef::init_common_params()
{
    ConfigOptionDef* def = nullptr;

    def = this->add("printer_technology", coEnum);
    def->label = "Printer technology";
    def->tooltip = "Printer technology";
    def->enum_keys_map = &enum_name_map<PrinterTechnology>();
    def->enum_values = {"FFF", "SLA"};
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionEnum<PrinterTechnology>(enum_default<PrinterTechnology>("FFF")));

    def = this->add("printable_area", coPoints);
    def->label = "Printable area";
    def->tooltip = "Shape of the printable area of the bed, as polygon points in the XY plane";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoints{ConfigPoint2(0, 0), ConfigPoint2(200, 0), ConfigPoint2(200, 200), ConfigPoint2(0, 200)});

    def = this->add("bed_exclude_area", coPoints);
    def->label = "Bed exclude area";
    def->tooltip = "Unprintable area in XY plane. For example, Hollin Series printers use the front left corner to cut filament during filament change. The area is expressed as polygon by points in following format: \"XxY, XxY, ...\"";
    def->gui_type = ConfigOptionDef::GUIType::one_string;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionPoints{ConfigPoint2(0, 0)});

    def = this->add("bed_custom_texture", coString);
    def->label = "Bed custom texture";
    def->tooltip = "Image file shown as the texture of the bed";
    def->gui_type = ConfigOptionDef::GUIType::one_string;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("bed_custom_model", coString);
    def->label = "Bed custom model";
    def->tooltip = "Model file shown as the bed";
    def->gui_type = ConfigOptionDef::GUIType::one_string;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("elefant_foot_compensation", coFloat);
    def->label = "Elephant foot compensation";
    def->category = "Quality";
    def->tooltip = "Shrink the initial layer on build plate to compensate for elephant foot effect";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("elefant_foot_compensation_layers", coInt);
    def->label = "Elephant foot compensation layers";
    def->category = "Quality";
    def->tooltip = "The number of layers on which the elephant foot compensation will be active. The first layer will be shrunk by the elephant foot compensation value, then the next layers will be linearly shrunk less, up to the layer indicated by this value.";
    def->sidetext = "layers";
    def->min = 1;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionInt(1));

    def = this->add("layer_height", coFloat);
    def->label = "Layer height";
    def->category = "Quality";
    def->tooltip = "Slicing height for each layer. Smaller layer height means more accurate and more printing time";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(0.2));

    def = this->add("x_edge_gap", coFloats);
    def->label = "X edge gap";
    def->tooltip = "X-axis edge gap (mm), two values";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 390;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{17, 17});

    def = this->add("y_edge_gap", coFloats);
    def->label = "Y edge gap";
    def->tooltip = "Y-axis edge gap (mm), two values";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 390;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{20, 20});

    def = this->add("x_center_gap", coFloat);
    def->label = "X center gap";
    def->tooltip = "X-axis center gap (mm)";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(65));

    def = this->add("y_center_gap", coFloat);
    def->label = "Y center gap";
    def->tooltip = "Y-axis center gap (mm)";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(55));

    def = this->add("x_nozzle_travel", coFloats);
    def->label = "X nozzle travel";
    def->tooltip = "Collision zone width (mm), two values";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 390;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{60, 60});

    def = this->add("y_nozzle_travel", coFloats);
    def->label = "Y nozzle travel";
    def->tooltip = "Collision zone depth (mm), two values";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 390;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloats{310, 310});

    def = this->add("nozzle_size_x", coFloat);
    def->label = "Nozzle size X";
    def->tooltip = "Nozzle dimension in X (mm)";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(65));

    def = this->add("nozzle_size_y", coFloat);
    def->label = "Nozzle size Y";
    def->tooltip = "Nozzle dimension in Y (mm)";
    def->sidetext = "mm";
    def->min = 0;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(55));

    def = this->add("printable_height", coFloat);
    def->label = "Printable height";
    def->tooltip = "Maximum printable height which is limited by mechanism of printer";
    def->sidetext = "mm";
    def->min = 0;
    def->max = 214700;
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionFloat(100));

    def = this->add("enable_idle_nozzle_avoidance", coBool);
    def->label = "Idle nozzle collision avoidance";
    def->tooltip = "When enabled, the slicer will emit G-code to move idle nozzles out of the way before printing a path (for multi-nozzle printers). Configure nozzle size and collision area below when this is on.";
    def->mode = comSimple;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("preferred_orientation", coFloat);
    def->label = "Preferred orientation";
    def->tooltip = "Automatically orient stls on the Z-axis upon initial import";
    def->sidetext = "°";
    def->min = -360;
    def->max = 360;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionFloat(0));

    def = this->add("preset_names", coStrings);
    def->label = "Printer preset names";
    def->mode = comDevelop;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("vdl_use_printhost", coBool);
    def->label = "Use 3rd-party print host";
    def->tooltip = "Allow controlling VindleLab's printer through 3rd party print hosts";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("print_host", coString);
    def->label = "Hostname, IP or URL";
    def->tooltip = "Velmor Revozu can upload G-code files to a printer host. This field should contain the host name, IP address or URL of the printer host. A printer host behind a proxy with basic authentication enabled can be reached by putting the user name and password into the URL in the following format: https://username:password@your-printer-address/";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("print_host_webui", coString);
    def->label = "Device UI";
    def->tooltip = "Specify the URL of your device user interface if it's not same as print_host";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printhost_apikey", coString);
    def->label = "API Key / Password";
    def->tooltip = "Velmor Revozu can upload G-code files to a printer host. This field should contain the API Key or the password required for authentication.";
    def->cli = "~~~noCLI";
    def->secret = true;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printhost_port", coString);
    def->label = "Printer";
    def->tooltip = "Name of the printer";
    def->cli = "~~~noCLI";
    def->gui_type = ConfigOptionDef::GUIType::select_only;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printhost_cafile", coString);
    def->label = "HTTPS CA File";
    def->tooltip = "Custom CA certificate file can be specified for HTTPS OctoPrint connections, in crt/pem format. If left blank, the default OS CA certificate repository is used.";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printhost_user", coString);
    def->label = "User";
    def->cli = "~~~noCLI";
    def->secret = true;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printhost_password", coString);
    def->label = "Password";
    def->cli = "~~~noCLI";
    def->secret = true;
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionString(""));

    def = this->add("printhost_ssl_ignore_revoke", coBool);
    def->label = "Ignore HTTPS certificate revocation checks";
    def->tooltip = "Ignore HTTPS certificate revocation checks in case of missing or offline distribution points. One may want to enable this option for self signed certificates if connection fails.";
    def->cli = "~~~noCLI";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionBool(false));

    def = this->add("preset_names", coStrings);
    def->label = "Printer preset names";
    def->tooltip = "Names of presets related to the physical printer";
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionStrings{});

    def = this->add("printhost_authorization_type", coEnum);
    def->label = "Authorization Type";
    def->cli = "~~~noCLI";
    def->enum_keys_map = &enum_name_map<AuthorizationType>();
    def->enum_values = {"key", "user"};
    def->enum_labels = {"API key", "HTTP digest"};
    def->mode = comAdvanced;
    def->set_default_value(new ConfigOptionEnum<AuthorizationType>(enum_default<AuthorizationType>("key")));

    def = this->add("preset_name", coString);
    def->set_default_value(new ConfigOptionString(""));
}

} // namespace Kerfa
