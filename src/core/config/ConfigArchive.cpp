// Binary undo-snapshot form of option values. Kept apart so that only this
// file pulls in the archive library.
#include "core/config/Config.hpp"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

namespace Kerfa {

namespace {

template<class Archive>
void save_point(Archive &ar, const ConfigPoint2 &p) { ar(p.x(), p.y()); }
template<class Archive>
void save_point(Archive &ar, const ConfigPoint3 &p) { ar(p.x(), p.y(), p.z()); }
template<class Archive>
void load_point(Archive &ar, ConfigPoint2 &p) { ar(p.x(), p.y()); }
template<class Archive>
void load_point(Archive &ar, ConfigPoint3 &p) { ar(p.x(), p.y(), p.z()); }

template<class T>
T *load_values(cereal::BinaryInputArchive &ar, T *opt)
{
    ar(opt->values);
    return opt;
}

} // namespace

void ConfigOptionDef::save_option_to_archive(cereal::BinaryOutputArchive &ar, const ConfigOption *opt) const
{
    if (this->nullable) {
        switch (this->type) {
        case coFloats: ar(static_cast<const ConfigOptionVector<double> *>(opt)->values); return;
        case coInts: ar(static_cast<const ConfigOptionVector<int> *>(opt)->values); return;
        case coPercents: ar(static_cast<const ConfigOptionVector<double> *>(opt)->values); return;
        case coBools: ar(static_cast<const ConfigOptionVector<unsigned char> *>(opt)->values); return;
        default: throw ConfigurationError(std::string("ConfigOptionDef::save_option_to_archive(): Unknown nullable option type for option ") + this->opt_key);
        }
    }
    switch (this->type) {
    case coFloat:
    case coPercent: ar(static_cast<const ConfigOptionFloat *>(opt)->value); return;
    case coFloats:
    case coPercents: ar(static_cast<const ConfigOptionVector<double> *>(opt)->values); return;
    case coInt: ar(static_cast<const ConfigOptionInt *>(opt)->value); return;
    case coInts: ar(static_cast<const ConfigOptionVector<int> *>(opt)->values); return;
    case coString: ar(static_cast<const ConfigOptionString *>(opt)->value); return;
    case coStrings: ar(static_cast<const ConfigOptionStrings *>(opt)->values); return;
    case coFloatOrPercent: {
        auto o = static_cast<const ConfigOptionFloatOrPercent *>(opt);
        ar(o->value, o->percent);
        return;
    }
    case coPoint: save_point(ar, static_cast<const ConfigOptionPoint *>(opt)->value); return;
    case coPoint3: save_point(ar, static_cast<const ConfigOptionPoint3 *>(opt)->value); return;
    case coPoints: {
        const auto &pts = static_cast<const ConfigOptionPoints *>(opt)->values;
        ar(cereal::make_size_tag(static_cast<cereal::size_type>(pts.size())));
        for (const ConfigPoint2 &p : pts)
            save_point(ar, p);
        return;
    }
    case coBool: ar(static_cast<const ConfigOptionBool *>(opt)->value); return;
    case coBools: ar(static_cast<const ConfigOptionVector<unsigned char> *>(opt)->values); return;
    case coEnum: ar(opt->getInt()); return;
    case coEnums: ar(static_cast<const ConfigOptionVector<int> *>(opt)->values); return;
    default: throw ConfigurationError(std::string("ConfigOptionDef::save_option_to_archive(): Unknown option type for option ") + this->opt_key);
    }
}

ConfigOption *ConfigOptionDef::load_option_from_archive(cereal::BinaryInputArchive &ar) const
{
    if (this->nullable) {
        switch (this->type) {
        case coFloats: return load_values(ar, new ConfigOptionFloatsNullable());
        case coInts: return load_values(ar, new ConfigOptionIntsNullable());
        case coPercents: return load_values(ar, new ConfigOptionPercentsNullable());
        case coBools: return load_values(ar, new ConfigOptionBoolsNullable());
        default: throw ConfigurationError(std::string("ConfigOptionDef::load_option_from_archive(): Unknown nullable option type for option ") + this->opt_key);
        }
    }
    switch (this->type) {
    case coFloat: { auto o = new ConfigOptionFloat(); ar(o->value); return o; }
    case coPercent: { auto o = new ConfigOptionPercent(); ar(o->value); return o; }
    case coFloats: return load_values(ar, new ConfigOptionFloats());
    case coPercents: return load_values(ar, new ConfigOptionPercents());
    case coInt: { auto o = new ConfigOptionInt(); ar(o->value); return o; }
    case coInts: return load_values(ar, new ConfigOptionInts());
    case coString: { auto o = new ConfigOptionString(); ar(o->value); return o; }
    case coStrings: return load_values(ar, new ConfigOptionStrings());
    case coFloatOrPercent: { auto o = new ConfigOptionFloatOrPercent(); ar(o->value, o->percent); return o; }
    case coPoint: { auto o = new ConfigOptionPoint(); load_point(ar, o->value); return o; }
    case coPoint3: { auto o = new ConfigOptionPoint3(); load_point(ar, o->value); return o; }
    case coPoints: {
        auto o = new ConfigOptionPoints();
        cereal::size_type n = 0;
        ar(cereal::make_size_tag(n));
        o->values.resize(static_cast<size_t>(n));
        for (ConfigPoint2 &p : o->values)
            load_point(ar, p);
        return o;
    }
    case coBool: { auto o = new ConfigOptionBool(); ar(o->value); return o; }
    case coBools: return load_values(ar, new ConfigOptionBools());
    case coEnum: { auto o = new ConfigOptionEnumGeneric(this->enum_keys_map); ar(o->value); return o; }
    case coEnums: return load_values(ar, new ConfigOptionEnumsGeneric(this->enum_keys_map));
    default: throw ConfigurationError(std::string("ConfigOptionDef::load_option_from_archive(): Unknown option type for option ") + this->opt_key);
    }
}

} // namespace Kerfa
