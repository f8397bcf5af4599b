#include "kerfa/CLI.hpp"

#include "kerfa/Progress.hpp"
#include "kerfa/SlicePlate.hpp"

#include "core/Exception.hpp"
#include "core/config/CLIConfigDef.hpp"
#include "core/config/ConfigSecrets.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/format/STL.hpp"
#include "core/format/vds_3mf.hpp"
#include "core/geometry/primitives/Geometry.hpp"
#include "core/model/Model.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Version.hpp"

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace Kerfa {

namespace {

// Command-line entries this program carries out. Every other entry of the
// command-line tables fails the run when given, so that nothing asked for is
// silently skipped.
const std::set<std::string> &supported_cli_keys()
{
    static const std::set<std::string> keys = {
        // actions
        "slice", "help", "info", "export_stl", "export_settings", "export_3mf", "pipe",
        // transformations
        "scale", "rotate", "rotate_x", "rotate_y", "ensure_on_bed", "convert_unit", "arrange", "orient",
        // the rest
        "load_settings", "load_filaments", "outputdir", "debug", "datadir", "trust_project_scripts",
    };
    return keys;
}

bool is_cli_key(const std::string &key)
{
    return cli_actions_config_def.has(key) || cli_transform_config_def.has(key) || cli_misc_config_def.has(key);
}

// The flag a user typed for a key, for messages.
std::string flag_of(const std::string &key)
{
    const ConfigOptionDef *def = DynamicPrintAndCLIConfig::s_def.get(key);
    const std::vector<std::string> args = def != nullptr ? def->cli_args(key) : std::vector<std::string>{ key };
    const std::string &first = args.empty() ? key : args.front();
    return (first.size() == 1 ? "-" : "--") + first;
}

// Log records go to standard error, keeping standard output for results.
void log_to_stderr()
{
    namespace logging = boost::log;
    using Sink = logging::sinks::synchronous_sink<logging::sinks::text_ostream_backend>;
    auto backend = boost::make_shared<logging::sinks::text_ostream_backend>();
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
    backend->auto_flush(true);
    auto sink = boost::make_shared<Sink>(backend);
    sink->set_formatter([](const logging::record_view &rec, logging::formatting_ostream &out) {
        if (auto severity = rec[logging::trivial::severity])
            out << "[" << *severity << "] ";
        out << rec[logging::expressions::smessage];
    });
    logging::core::get()->add_sink(sink);
}

// Settings are also accepted under their own keys ("--layer_height"), not
// only as flags ("--layer-height"): such words are turned into the flag.
std::vector<std::string> normalize_flags(int argc, const char *const argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    for (size_t i = 1; i < args.size(); ++i) {
        std::string &arg = args[i];
        if (arg == "--")
            break;
        if (arg.rfind("--", 0) != 0)
            continue;
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (name.find('_') == std::string::npos)
            continue;
        const ConfigOptionDef *def = DynamicPrintAndCLIConfig::s_def.get(name);
        if (def == nullptr)
            continue;
        const std::vector<std::string> flags = def->cli_args(name);
        if (flags.empty() || std::find(flags.begin(), flags.end(), name) != flags.end())
            continue;
        arg = "--" + flags.front() + (eq == std::string::npos ? std::string() : arg.substr(eq));
    }
    return args;
}

void print_help(std::ostream &out)
{
    out << "Usage: kerfa [OPTIONS] [MODEL FILES]\n"
           "\n"
           "Loads the model files (STL, OBJ) onto one plate, applies the settings and\n"
           "transformations, then carries out the actions. Without an action the\n"
           "interface would start; until it exists, a bare \"kerfa\" prints this help.\n"
           "\n"
           "Actions:\n";
    cli_actions_config_def.print_cli_help(out, false);
    out << "\nTransformations (applied to every object, in the order convert unit, scale,\n"
           "rotate around X, Y, Z, ensure on bed):\n";
    cli_transform_config_def.print_cli_help(out, false);
    out << "\nOther options:\n";
    cli_misc_config_def.print_cli_help(out, false);
    out << "\nSettings: any printer, filament or process setting as --key value\n"
           "(for example --layer_height 0.2 --wall_loops 3); these win over the files\n"
           "given with --load-settings (JSON presets or INI files, separated by \";\").\n"
           "Output files go into --outputdir (default: the current folder); --export-stl\n"
           "writes every object into one STL named after the first model file.\n"
           "\n"
           "Exit status: 0 on success, 1 when a file, setting or action fails,\n"
           "2 when the command line cannot be read.\n";
}

// A name that stays one path component inside the folder it is put in.
bool is_plain_file_name(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || (unsigned char)c < 0x20 || c == 0x7f; });
}

// The stem of a model file as an output name: control characters replaced,
// never empty.
std::string output_stem(const std::string &model_file)
{
    std::string stem = fs::path(model_file).stem().string();
    for (char &c : stem)
        if ((unsigned char)c < 0x20 || c == 0x7f || c == '/')
            c = '_';
    if (stem.empty() || stem == "." || stem == "..")
        stem = "model";
    return stem;
}

bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

std::string format_duration(double seconds)
{
    const long total = std::lround(std::max(0., seconds));
    std::ostringstream out;
    if (total >= 3600)
        out << total / 3600 << "h ";
    if (total >= 60)
        out << (total / 60) % 60 << "m ";
    out << total % 60 << "s";
    return out.str();
}

bool is_gcode_file(const std::string &file)
{
    std::string ext = fs::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".gcode" || ext == ".g" || ext == ".gco";
}

// Loads one settings file into `config`. JSON presets and G-code files by
// their suffix, anything else as INI. Returns a problem text, empty on
// success.
std::string load_settings_file(const std::string &file, DynamicPrintConfig &config)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        return "settings file \"" + file + "\" does not exist";
    if (!fs::is_regular_file(file, ec))
        return "settings file \"" + file + "\" is not a regular file";
    try {
        const std::string ext = fs::path(file).extension().string();
        std::string lower = ext;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower == ".json") {
            ConfigSubstitutionContext context(ForwardCompatibilitySubstitutionRule::Disable);
            std::map<std::string, std::string> header;
            std::string reason;
            if (config.load_from_json(file, context, false, header, reason) != 0)
                return "cannot read settings file \"" + file + "\": " + (reason.empty() ? "not a settings file" : reason);
            // A preset that only names its base leaves most settings out; we
            // have no preset library here to fill them in.
            if (auto it = header.find("inherits"); it != header.end() && !it->second.empty())
                return "settings file \"" + file + "\" inherits from \"" + it->second +
                       "\", which cannot be resolved here; give a file with every setting";
        } else if (lower == ".gcode" || lower == ".g" || lower == ".gco") {
            config.load_from_gcode_file(file, ForwardCompatibilitySubstitutionRule::Disable);
        } else {
            config.load_from_ini(file, ForwardCompatibilitySubstitutionRule::Disable);
        }
    } catch (const std::exception &e) {
        return "cannot read settings file \"" + file + "\": " + e.what();
    }
    return {};
}

// Puts the vector settings of filament file `index` at that index of the
// lists in `config`; single values are taken over as they are.
void merge_filament(const DynamicPrintConfig &filament, size_t index, size_t count, DynamicPrintConfig &config)
{
    for (const t_config_option_key &key : filament.keys()) {
        const ConfigOption *src = filament.optptr(key);
        if (src == nullptr)
            continue;
        if (!src->is_vector()) {
            config.set_key_value(key, src->clone());
            continue;
        }
        const auto *src_vec = static_cast<const ConfigOptionVectorBase *>(src);
        if (src_vec->size() == 0)
            continue;
        auto *dst = dynamic_cast<ConfigOptionVectorBase *>(config.optptr(key, true));
        if (dst == nullptr)
            continue;
        dst->resize(std::max(count, dst->size()), src);
        dst->set_at(src, index, 0);
    }
}

class Run
{
public:
    int execute(int argc, const char *const argv[]);

private:
    template<class T> const T *cli_opt(const std::string &key) { return m_cli.option<T>(key, true); }
    bool given(const std::string &key) const { return m_given.count(key) > 0; }
    void problem(std::string text) { m_problems.push_back(std::move(text)); }
    int report_problems();

    void check_command_line();
    void build_print_config();
    void load_models();
    void transform_models();
    void print_info();
    void export_stl();
    void export_3mf();
    void export_settings();
    void slice();

    fs::path output_path(const std::string &name) const { return m_output_dir / name; }

    DynamicPrintAndCLIConfig m_cli;
    std::vector<std::string> m_model_files;
    std::set<std::string> m_given;        // keys typed on the command line
    std::vector<std::string> m_print_keys; // of those, the print settings
    std::vector<std::string> m_problems;
    // The settings file that gave the post-processing scripts, when it is a
    // G-code file: its settings came with a print, not from the user.
    std::string m_scripts_from_print_file;

    DynamicPrintConfig m_print_config;
    Model m_model;
    fs::path m_output_dir;
    ProgressReporter m_progress;
};

int Run::report_problems()
{
    if (m_problems.empty())
        return CliSuccess;
    if (m_problems.size() == 1) {
        std::cerr << "kerfa: error: " << m_problems.front() << std::endl;
    } else {
        std::cerr << "kerfa: error: " << m_problems.size() << " problems, nothing was done:" << std::endl;
        for (const std::string &p : m_problems)
            std::cerr << "  " << p << std::endl;
    }
    return CliFailure;
}

// What can be checked from the command line alone, before any file is read.
void Run::check_command_line()
{
    for (const std::string &key : m_given)
        if (is_cli_key(key) && supported_cli_keys().count(key) == 0)
            problem(flag_of(key) + " is not supported by this build yet");

    if (given("arrange") && cli_opt<ConfigOptionInt>("arrange")->value != 0)
        problem("--arrange: arranging objects is not available in this build yet (only --arrange 0)");
    if (given("orient") && cli_opt<ConfigOptionInt>("orient")->value != 0)
        problem("--orient: automatic orientation is not available in this build yet (only --orient 0)");

    if (given("slice")) {
        const int plate = cli_opt<ConfigOptionInt>("slice")->value;
        if (plate != 0 && plate != 1)
            problem("--slice " + std::to_string(plate) + ": there is one plate; use 0 (all plates) or 1");
    }

    const double scale = cli_opt<ConfigOptionFloat>("scale")->value;
    if (!std::isfinite(scale) || scale <= 0.)
        problem("--scale: the factor must be a number greater than 0");
    for (const char *key : { "rotate", "rotate_x", "rotate_y" })
        if (!std::isfinite(cli_opt<ConfigOptionFloat>(key)->value))
            problem(flag_of(key) + ": the angle must be a finite number of degrees");
    if (cli_opt<ConfigOptionInt>("debug")->value < 0)
        problem("--debug: the level must be 0 (fatal) to 5 (trace)");

    if (given("export_settings")) {
        const std::string &name = cli_opt<ConfigOptionString>("export_settings")->value;
        const std::string ext = fs::path(name).extension().string();
        if (!is_plain_file_name(name))
            problem("--export-settings: \"" + name + "\" must be a plain file name; choose the folder with --outputdir");
        else if (ext != ".json" && ext != ".ini")
            problem("--export-settings: \"" + name + "\" must end in .json or .ini");
    }

    if (given("datadir")) {
        std::error_code ec;
        const std::string &dir = cli_opt<ConfigOptionString>("datadir")->value;
        if (!fs::is_directory(dir, ec))
            problem("--datadir: \"" + dir + "\" is not a folder");
    }

    if (given("export_3mf")) {
        const std::string &name = cli_opt<ConfigOptionString>("export_3mf")->value;
        if (!is_plain_file_name(name))
            problem("--export-3mf: \"" + name + "\" must be a plain file name; choose the folder with --outputdir");
        else if (fs::path(name).extension() != ".3mf")
            problem("--export-3mf: \"" + name + "\" must end in .3mf");
    }

    const bool writes = given("slice") || given("export_stl") || given("export_settings") || given("export_3mf");
    const std::string &outdir = cli_opt<ConfigOptionString>("outputdir")->value;
    m_output_dir = outdir.empty() ? fs::path(".") : fs::path(outdir);
    if (writes || given("outputdir")) {
        std::error_code ec;
        if (!fs::exists(m_output_dir, ec))
            problem("--outputdir: folder \"" + m_output_dir.string() + "\" does not exist");
        else if (!fs::is_directory(m_output_dir, ec))
            problem("--outputdir: \"" + m_output_dir.string() + "\" is not a folder");
    }

    for (const std::string &file : m_model_files) {
        std::error_code ec;
        if (!fs::exists(file, ec))
            problem("model file \"" + file + "\" does not exist");
        else if (!fs::is_regular_file(file, ec))
            problem("model file \"" + file + "\" is not a regular file");
    }

    const bool needs_models = given("slice") || given("export_stl") || given("export_3mf") || given("info");
    if (needs_models && m_model_files.empty())
        problem("the plate is empty: give at least one model file");
    if (!needs_models && !given("export_settings")) {
        if (m_model_files.empty())
            problem("nothing to do: give an action (--slice, --export-stl, --export-3mf, --export-settings, --info); see "
                    "kerfa --help");
        else
            problem("nothing to do with the model files: give an action (--slice, --export-stl, --export-3mf, --info); see "
                    "kerfa --help");
    }

    if (given("export_stl") && !m_model_files.empty()) {
        const fs::path target = output_path(output_stem(m_model_files.front()) + ".stl");
        for (const std::string &file : m_model_files)
            if (same_file(target, file))
                problem("--export-stl: \"" + target.string() + "\" would overwrite the model file \"" + file +
                        "\"; choose another --outputdir");
    }
    if (given("export_3mf")) {
        const fs::path target = output_path(cli_opt<ConfigOptionString>("export_3mf")->value);
        for (const std::string &file : m_model_files)
            if (same_file(target, file))
                problem("--export-3mf: \"" + target.string() + "\" would overwrite the model file \"" + file +
                        "\"; choose another name or --outputdir");
    }
}

// The printer, filament and process settings: defaults, then the settings
// files in order, then the filament files, then settings typed on the
// command line. Checked as a whole when anything will use them.
void Run::build_print_config()
{
    m_print_config = DynamicPrintConfig::full_print_config();

    for (const std::string &file : cli_opt<ConfigOptionStrings>("load_settings")->values) {
        DynamicPrintConfig loaded;
        if (std::string p = load_settings_file(file, loaded); !p.empty()) {
            problem("--load-settings: " + p);
            continue;
        }
        m_print_config.apply(loaded, true);
        if (loaded.has("post_process"))
            m_scripts_from_print_file = is_gcode_file(file) ? file : std::string();
    }

    const std::vector<std::string> &filaments = cli_opt<ConfigOptionStrings>("load_filaments")->values;
    for (size_t i = 0; i < filaments.size(); ++i) {
        DynamicPrintConfig loaded;
        if (std::string p = load_settings_file(filaments[i], loaded); !p.empty()) {
            problem("--load-filaments: " + p);
            continue;
        }
        try {
            merge_filament(loaded, i, filaments.size(), m_print_config);
        } catch (const std::exception &e) {
            problem("--load-filaments: cannot use \"" + filaments[i] + "\": " + e.what());
        }
    }

    for (const std::string &key : m_print_keys)
        if (const ConfigOption *opt = m_cli.optptr(key))
            m_print_config.set_key_value(key, opt->clone());
    if (std::find(m_print_keys.begin(), m_print_keys.end(), "post_process") != m_print_keys.end())
        m_scripts_from_print_file.clear();

    if (given("slice") || given("export_settings")) {
        // Messages never quote a secret's value: the checks do not cover them.
        for (const auto &[key, message] : m_print_config.validate(true))
            problem((std::find(m_print_keys.begin(), m_print_keys.end(), key) != m_print_keys.end() ? flag_of(key) : key) +
                    ": " + message);
    }
}

void Run::load_models()
{
    for (const std::string &file : m_model_files) {
        try {
            Model loaded = Model::read_from_file(file);
            for (auto &object : loaded.objects)
                m_model.add_object(*object);
        } catch (const std::exception &e) {
            problem("cannot load model file \"" + file + "\": " + e.what());
        }
    }
}

void Run::transform_models()
{
    if (cli_opt<ConfigOptionBool>("convert_unit")->value)
        m_model.convert_from_imperial_units(false);
    const double scale = cli_opt<ConfigOptionFloat>("scale")->value;
    const double rx = cli_opt<ConfigOptionFloat>("rotate_x")->value;
    const double ry = cli_opt<ConfigOptionFloat>("rotate_y")->value;
    const double rz = cli_opt<ConfigOptionFloat>("rotate")->value;
    const bool on_bed = cli_opt<ConfigOptionBool>("ensure_on_bed")->value;
    for (auto &object : m_model.objects) {
        if (scale != 1.)
            object->scale(scale);
        if (rx != 0.)
            object->rotate(Geometry::deg2rad(rx), X);
        if (ry != 0.)
            object->rotate(Geometry::deg2rad(ry), Y);
        if (rz != 0.)
            object->rotate(Geometry::deg2rad(rz), Z);
        // Lifts an object partly below the bed; one resting on or above it stays.
        if (on_bed && object->min_z() < 0.)
            object->ensure_on_bed(false);
    }
}

void Run::print_info()
{
    for (const auto &object : m_model.objects)
        object->print_info(std::cout);
}

void Run::export_stl()
{
    const fs::path target = output_path(output_stem(m_model_files.front()) + ".stl");
    m_progress.report(0, "Exporting STL");
    if (!store_stl(target.c_str(), m_model, true))
        throw ExportError("--export-stl: cannot write \"" + target.string() + "\"");
    m_progress.report(100, "Exporting STL");
    std::cout << "STL written to " << target.string() << std::endl;
}

// The models and the settings as a project; secrets stay out of it, as
// out of exported settings.
void Run::export_3mf()
{
    const fs::path target = output_path(cli_opt<ConfigOptionString>("export_3mf")->value);
    DynamicPrintConfig config = m_print_config;
    const ConfigDef *def = config.def();
    for (const t_config_option_key &key : config.keys())
        if (is_secret_option(def, key))
            config.erase(key);
    m_progress.report(0, "Exporting project");
    const std::string path = target.string();
    StoreParams params;
    params.path = path.c_str();
    params.model = &m_model;
    params.config = &config;
    params.strategy = SaveStrategy::Zip64;
    std::vector<std::string> errors;
    if (!store_vds_3mf(params, &errors)) {
        std::string why = errors.empty() ? std::string("the project could not be written") : errors.front();
        throw ExportError("--export-3mf: cannot write \"" + path + "\": " + why);
    }
    m_progress.report(100, "Exporting project");
    std::cout << "Project written to " << path << std::endl;
}

void Run::export_settings()
{
    const std::string &name = cli_opt<ConfigOptionString>("export_settings")->value;
    const fs::path target = output_path(name);
    // Host keys and passwords stay out of shared settings files.
    DynamicPrintConfig config = m_print_config;
    const ConfigDef *def = config.def();
    for (const t_config_option_key &key : config.keys())
        if (is_secret_option(def, key))
            config.erase(key);
    try {
        if (fs::path(name).extension() == ".json")
            config.save_to_json(target.string(), fs::path(name).stem().string(), "User", app_version());
        else
            config.save(target.string());
    } catch (const std::exception &e) {
        throw ExportError(std::string("--export-settings: ") + e.what());
    }
    std::cout << "Settings written to " << target.string() << std::endl;
}

void Run::slice()
{
    const bool trusted = m_scripts_from_print_file.empty() || cli_opt<ConfigOptionBool>("trust_project_scripts")->value;
    if (!trusted && !post_process_script_lines(m_print_config).empty())
        throw RuntimeError("the post-processing scripts come from the settings of \"" + m_scripts_from_print_file +
                           "\" and were not run; check them and pass --trust-project-scripts to run them");
    const SliceResult result = slice_plate(
        m_model, m_print_config, m_output_dir,
        [this](int percent, const std::string &text) {
            if (percent < 0)
                std::cerr << "kerfa: warning: " << text << std::endl;
            else
                m_progress.report(percent, text);
        },
        trusted ? ScriptTrust::Trusted : ScriptTrust::Untrusted);
    std::cout << "G-code written to " << result.gcode_path.string() << std::endl
              << "Layers: " << result.layer_count << std::endl
              << "Estimated print time: " << format_duration(result.print_time_s) << std::endl;
}

int Run::execute(int argc, const char *const argv[])
{
    // Errors only until --debug is read.
    set_logging_level(1);
    log_to_stderr();
    initialize_print_config_tables();
    if (argc <= 1) {
        print_help(std::cout);
        return CliSuccess;
    }

    const std::vector<std::string> args = normalize_flags(argc, argv);
    std::vector<const char *> arg_ptrs;
    for (const std::string &a : args)
        arg_ptrs.push_back(a.c_str());
    t_config_option_keys keys;
    if (!m_cli.read_cli(int(arg_ptrs.size()), arg_ptrs.data(), &m_model_files, &keys)) {
        std::cerr << "kerfa: the command line cannot be read; see kerfa --help" << std::endl;
        return CliUsage;
    }
    for (const t_config_option_key &key : keys) {
        m_given.insert(key);
        if (!is_cli_key(key))
            m_print_keys.push_back(key);
    }
    if (cli_opt<ConfigOptionBool>("help")->value) {
        print_help(std::cout);
        return CliSuccess;
    }

    set_logging_level(unsigned(std::max(0, cli_opt<ConfigOptionInt>("debug")->value)));
    if (given("datadir"))
        set_user_data_dir(cli_opt<ConfigOptionString>("datadir")->value);

    check_command_line();
    if (!m_problems.empty())
        return report_problems();

    if (given("pipe")) {
        try {
            m_progress.open_pipe(cli_opt<ConfigOptionString>("pipe")->value);
        } catch (const std::exception &e) {
            problem(e.what());
            return report_problems();
        }
    }

    m_progress.report(0, "Loading settings");
    build_print_config();
    if (!m_model_files.empty()) {
        m_progress.report(0, "Loading models");
        load_models();
    }
    if (!m_problems.empty())
        return report_problems();
    transform_models();

    try {
        if (given("info"))
            print_info();
        // Slicing first: it is the action most likely to fail, and a failure
        // must leave no other output behind.
        if (given("slice"))
            slice();
        if (given("export_stl"))
            export_stl();
        if (given("export_3mf"))
            export_3mf();
        if (given("export_settings"))
            export_settings();
    } catch (const std::exception &e) {
        problem(e.what());
        return report_problems();
    }
    return CliSuccess;
}

} // namespace

int run_cli(int argc, const char *const argv[])
{
    // A progress reader that goes away must not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        Run run;
        return run.execute(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "kerfa: error: " << e.what() << std::endl;
        return CliFailure;
    }
}

} // namespace Kerfa
