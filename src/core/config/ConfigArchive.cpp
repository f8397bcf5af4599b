// Binary undo-snapshot form of option values. Kept apart so that only this
// file pulls in the archive library.
#include "core/config/Config.hpp"
#include "core/config/ConfigOptionDispatch.hpp"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <memory>

namespace Kerfa {

namespace {

template<class Archive, class P>
void archive_point(Archive &ar, P &p)
{
    if constexpr (std::remove_cvref_t<P>::RowsAtCompileTime == 2)
        ar(p.x(), p.y());
    else
        ar(p.x(), p.y(), p.z());
}

template<class Archive>
void archive_element(Archive &ar, ConfigPoint2 &p) { archive_point(ar, p); }
template<class Archive>
void archive_element(Archive &ar, const ConfigPoint2 &p) { archive_point(ar, p); }
template<class Archive>
void archive_element(Archive &ar, FloatOrPercent &v) { ar(v.value, v.percent); }
template<class Archive>
void archive_element(Archive &ar, const FloatOrPercent &v) { ar(v.value, v.percent); }

// Lists of points and of float-or-percent pairs go element by element after a
// size tag; other lists as the archive library writes vectors.
template<class T>
void save_list(cereal::BinaryOutputArchive &ar, const std::vector<T> &values)
{
    if constexpr (std::is_same_v<T, ConfigPoint2> || std::is_same_v<T, FloatOrPercent>) {
        ar(cereal::make_size_tag(static_cast<cereal::size_type>(values.size())));
        for (const T &v : values)
            archive_element(ar, v);
    } else
        ar(values);
}

template<class T>
void load_list(cereal::BinaryInputArchive &ar, std::vector<T> &values)
{
    if constexpr (std::is_same_v<T, ConfigPoint2> || std::is_same_v<T, FloatOrPercent>) {
        cereal::size_type n = 0;
        ar(cereal::make_size_tag(n));
        values.resize(static_cast<size_t>(n));
        for (T &v : values)
            archive_element(ar, v);
    } else
        ar(values);
}

// Options are reached through the base that holds their data: the type code
// fixes the value type, while a list's class may be the nullable variant.
template<class C>
void save_as(cereal::BinaryOutputArchive &ar, const ConfigOption &opt)
{
    using T = typename C::value_type;
    if constexpr (std::is_same_v<C, ConfigOptionEnumGeneric>)
        ar(opt.getInt()); // typed enum options too
    else if constexpr (std::is_same_v<C, ConfigOptionFloatOrPercent>) {
        const auto &o = static_cast<const ConfigOptionFloatOrPercent &>(opt);
        ar(o.value, o.percent);
    } else if constexpr (std::is_base_of_v<ConfigOptionVectorBase, C>)
        save_list(ar, static_cast<const ConfigOptionVector<T> &>(opt).values);
    else if constexpr (std::is_same_v<T, ConfigPoint2> || std::is_same_v<T, ConfigPoint3>)
        archive_point(ar, static_cast<const ConfigOptionSingle<T> &>(opt).value);
    else
        ar(static_cast<const ConfigOptionSingle<T> &>(opt).value);
}

template<class C>
ConfigOption *load_as(cereal::BinaryInputArchive &ar, const ConfigOptionDef &def)
{
    std::unique_ptr<C> o;
    if constexpr (is_generic_enum_option_v<C>)
        o = std::make_unique<C>(def.enum_keys_map);
    else
        o = std::make_unique<C>();
    if constexpr (std::is_same_v<C, ConfigOptionFloatOrPercent>)
        ar(o->value, o->percent);
    else if constexpr (std::is_base_of_v<ConfigOptionVectorBase, C>)
        load_list(ar, o->values);
    else if constexpr (std::is_same_v<C, ConfigOptionPoint> || std::is_same_v<C, ConfigOptionPoint3>)
        archive_point(ar, o->value);
    else
        ar(o->value);
    return o.release();
}

} // namespace

void ConfigOptionDef::save_option_to_archive(cereal::BinaryOutputArchive &ar, const ConfigOption *opt) const
{
    dispatch_option_type(
        this->type, this->nullable, [&]<class C>(std::type_identity<C>) { save_as<C>(ar, *opt); },
        [this]() {
            throw ConfigurationError(std::string("ConfigOptionDef::save_option_to_archive(): Unknown ") +
                                     (this->nullable ? "nullable " : "") + "option type for option " + this->opt_key);
        });
}

ConfigOption *ConfigOptionDef::load_option_from_archive(cereal::BinaryInputArchive &ar) const
{
    return dispatch_option_type(
        this->type, this->nullable, [&]<class C>(std::type_identity<C>) -> ConfigOption * { return load_as<C>(ar, *this); },
        [this]() -> ConfigOption * {
            throw ConfigurationError(std::string("ConfigOptionDef::load_option_from_archive(): Unknown ") +
                                     (this->nullable ? "nullable " : "") + "option type for option " + this->opt_key);
        });
}

} // namespace Kerfa
