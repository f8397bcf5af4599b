// libFuzzer target: any byte string read as INI settings (plain, and as the
// commented form) loads or raises our error or the INI syntax error; every
// option it set can be written back as text.
#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

#include <boost/property_tree/ini_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template<class Load> void load_and_serialize(Load load)
{
    Kerfa::DynamicPrintConfig config;
    try {
        load(config);
    } catch (const Kerfa::Exception &) {
        return;
    } catch (const boost::property_tree::ini_parser_error &) {
        return;
    }
    for (const std::string &key : config.keys())
        (void)config.optptr(key)->serialize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto rule = Kerfa::ForwardCompatibilitySubstitutionRule::Enable;
    load_and_serialize([&](Kerfa::DynamicPrintConfig &config) { config.load_from_ini_string(text, rule); });
    load_and_serialize([&](Kerfa::DynamicPrintConfig &config) { config.load_from_ini_string_commented(std::string(text), rule); });
    return 0;
}
