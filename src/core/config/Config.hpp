#pragma once
// Typed option values, option definitions and option sets.
//
// An option value (ConfigOption and its typed subclasses) holds one setting and
// knows its one-line text form, which is a file format: numbers are always
// written and read with "." as decimal separator, six significant digits.
// A definition (ConfigOptionDef) describes one option; a table of them
// (ConfigDef) is filled once at start-up and read-only afterwards.
// Option sets (ConfigBase, DynamicConfig, StaticConfig) own values by key.
// Nothing here locks: one thread changes an object at a time.

#include "core/Exception.hpp"

#include <Eigen/Core>
#include <boost/property_tree/ptree_fwd.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
} // namespace cereal

namespace Kerfa {

using t_config_option_key = std::string;
using t_config_option_keys = std::vector<std::string>;
// Name of an enum value to its integer value, ordered by name (byte-wise).
using t_config_enum_values = std::map<std::string, int>;
// Names indexed by enum value.
using t_config_enum_names = std::vector<std::string>;

// Point types of point options (unaligned, so they can live in any container).
using ConfigPoint2 = Eigen::Matrix<double, 2, 1, Eigen::DontAlign>;
using ConfigPoint3 = Eigen::Matrix<double, 3, 1, Eigen::DontAlign>;

// Type codes of option values. A list code is its element's code plus coVectorFlag.
enum ConfigOptionType : int {
    coVectorFlag = 0x4000,
    coNone = 0,
    coFloat = 1,
    coFloats = coFloat + coVectorFlag,
    coInt = 2,
    coInts = coInt + coVectorFlag,
    coString = 3,
    coStrings = coString + coVectorFlag,
    coPercent = 4,
    coPercents = coPercent + coVectorFlag,
    coFloatOrPercent = 5,
    coFloatsOrPercents = coFloatOrPercent + coVectorFlag,
    coPoint = 6,
    coPoints = coPoint + coVectorFlag,
    coPoint3 = 7,
    // There is no list of 3D points.
    coBool = 8,
    coBools = coBool + coVectorFlag,
    coEnum = 9,
    coEnums = coEnum + coVectorFlag,
};

// User level at which an option is shown.
enum ConfigOptionMode : int {
    comSimple = 0,
    comAdvanced = 1,
    comDevelop = 2,
};

// Hash helpers shared by all option values: a double hashes to its bit pattern
// (both zeros to 0), lists fold element hashes with the 64-bit hash_combine.
namespace ConfigHash {
inline size_t mix(size_t x)
{
    const uint64_t m = 0xe9846af9b1a615dULL;
    uint64_t v = x;
    v ^= v >> 32;
    v *= m;
    v ^= v >> 32;
    v *= m;
    v ^= v >> 28;
    return size_t(v);
}
inline size_t combine(size_t seed, size_t h) { return mix(seed + 0x9e3779b9 + h); }
inline size_t of(double v)
{
    if (v == 0.)
        return 0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return size_t(bits);
}
inline size_t of(int v) { return size_t(int64_t(v)); }
inline size_t of(bool v) { return v ? 1 : 0; }
inline size_t of(unsigned char v) { return size_t(v); }
template<class E>
    requires std::is_enum_v<E>
inline size_t of(E v) { return of(int(v)); }
size_t of(const std::string &v);
inline size_t of(const ConfigPoint2 &p) { return combine(of(p.x()), of(p.y())); }
inline size_t of(const ConfigPoint3 &p) { return combine(combine(of(p.x()), of(p.y())), of(p.z())); }
} // namespace ConfigHash

// Number text forms with "." as decimal separator whatever the locale.
namespace ConfigNumber {
std::string to_string(double v); // six significant digits, default stream form
// Stream extraction in the classic locale: leading blanks skipped, reading stops
// at the first character that cannot continue the number. False when no finite
// number could be read (nan, inf); `v` becomes 0 then unless the text was blank.
bool read(const std::string &text, double &v);
bool read(const std::string &text, int &v);
} // namespace ConfigNumber

// A value that is either absolute or a percentage of some base value.
struct FloatOrPercent
{
    double value = 0.;
    bool percent = false;

    bool operator==(const FloatOrPercent &rhs) const { return value == rhs.value && percent == rhs.percent; }
    bool operator!=(const FloatOrPercent &rhs) const { return !(*this == rhs); }
};
namespace ConfigHash {
inline size_t of(const FloatOrPercent &v) { return of(v.value) ^ (v.percent ? size_t(0x9e3779b9) : size_t(0)); }
} // namespace ConfigHash

// ---------------------------------------------------------------------------
// Option values

class ConfigOption
{
public:
    virtual ~ConfigOption() = default;

    virtual ConfigOptionType type() const = 0;
    virtual std::string serialize() const = 0;
    // Reads the value from its text form; false when the text cannot be read.
    // `append` matters to lists only.
    virtual bool deserialize(const std::string &str, bool append = false) = 0;
    // A new option of the same class and value; the caller owns it.
    virtual ConfigOption *clone() const = 0;
    // Copies the value of another option of the same type code (throws otherwise).
    virtual void set(const ConfigOption *option) = 0;
    virtual int getInt() const { throw BadOptionTypeException("Calling ConfigOption::getInt on a non-int ConfigOption"); }
    virtual double getFloat() const { throw BadOptionTypeException("Calling ConfigOption::getFloat on a non-float ConfigOption"); }
    virtual bool getBool() const { throw BadOptionTypeException("Calling ConfigOption::getBool on a non-boolean ConfigOption"); }
    virtual void setInt(int /* val */) { throw BadOptionTypeException("Calling ConfigOption::setInt on a non-int ConfigOption"); }
    virtual bool operator==(const ConfigOption &rhs) const = 0;
    bool operator!=(const ConfigOption &rhs) const { return !(*this == rhs); }
    // Consistent with operator==.
    virtual size_t hash() const = 0;
    virtual bool nullable() const { return false; }
    virtual bool is_nil() const { return false; }
    // Whether applying `rhs` as an override would change this option.
    virtual bool overriden_by(const ConfigOption *rhs) const { return *this != *rhs; }
    // Applies `rhs` as an override; returns whether the value changed.
    virtual bool apply_override(const ConfigOption *rhs);

    bool is_scalar() const { return (int(this->type()) & int(coVectorFlag)) == 0; }
    bool is_vector() const { return !this->is_scalar(); }
};

using ConfigOptionPtr = ConfigOption *;
using ConfigOptionConstPtr = const ConfigOption *;

// Deletes an option through its virtual destructor; null is ignored.
struct ConfigOptionDeleter
{
    void operator()(ConfigOption *p) const { delete p; }
};
using ConfigOptionUniquePtr = std::unique_ptr<ConfigOption, ConfigOptionDeleter>;

template<class T>
class ConfigOptionSingle : public ConfigOption
{
public:
    using value_type = T;

    ConfigOptionSingle() : value() {}
    explicit ConfigOptionSingle(T v) : value(std::move(v)) {}

    T value;

    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionSingle: Assigning an incompatible type");
        this->value = static_cast<const ConfigOptionSingle<T> *>(rhs)->value;
    }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionSingle: Comparing incompatible types");
        return this->value == static_cast<const ConfigOptionSingle<T> &>(rhs).value;
    }
    bool operator==(const T &rhs) const { return this->value == rhs; }
    bool operator!=(const T &rhs) const { return this->value != rhs; }
    using ConfigOption::operator!=;
    size_t hash() const override { return ConfigHash::of(this->value); }
};

class ConfigOptionFloat : public ConfigOptionSingle<double>
{
public:
    ConfigOptionFloat() : ConfigOptionSingle<double>(0) {}
    explicit ConfigOptionFloat(double v) : ConfigOptionSingle<double>(v) {}

    static ConfigOptionType static_type() { return coFloat; }
    ConfigOptionType type() const override { return static_type(); }
    double getFloat() const override { return this->value; }
    ConfigOption *clone() const override { return new ConfigOptionFloat(*this); }
    bool operator==(const ConfigOptionFloat &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<double>::operator==;
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionPercent : public ConfigOptionFloat
{
public:
    ConfigOptionPercent() : ConfigOptionFloat(0) {}
    explicit ConfigOptionPercent(double v) : ConfigOptionFloat(v) {}

    static ConfigOptionType static_type() { return coPercent; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPercent(*this); }
    bool operator==(const ConfigOptionPercent &rhs) const { return this->value == rhs.value; }
    using ConfigOptionFloat::operator==;
    // The percentage of `ratio_over`.
    double get_abs_value(double ratio_over) const { return ratio_over * this->value / 100.; }
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionFloatOrPercent : public ConfigOptionPercent
{
public:
    ConfigOptionFloatOrPercent() : ConfigOptionPercent(0), percent(false) {}
    ConfigOptionFloatOrPercent(double v, bool p) : ConfigOptionPercent(v), percent(p) {}

    // True: `value` is a percentage of some base value; false: absolute.
    bool percent;

    static ConfigOptionType static_type() { return coFloatOrPercent; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionFloatOrPercent(*this); }
    bool operator==(const ConfigOption &rhs) const override;
    bool operator==(const ConfigOptionFloatOrPercent &rhs) const { return this->value == rhs.value && this->percent == rhs.percent; }
    size_t hash() const override { return ConfigHash::of(FloatOrPercent{ this->value, this->percent }); }
    void set(const ConfigOption *rhs) override;
    double get_abs_value(double ratio_over) const { return this->percent ? (ratio_over * this->value / 100.) : this->value; }
    FloatOrPercent value_fp() const { return { this->value, this->percent }; }
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionInt : public ConfigOptionSingle<int>
{
public:
    ConfigOptionInt() : ConfigOptionSingle<int>(0) {}
    explicit ConfigOptionInt(int v) : ConfigOptionSingle<int>(v) {}
    explicit ConfigOptionInt(double v) : ConfigOptionSingle<int>(int(std::floor(v + 0.5))) {}

    static ConfigOptionType static_type() { return coInt; }
    ConfigOptionType type() const override { return static_type(); }
    int getInt() const override { return this->value; }
    void setInt(int val) override { this->value = val; }
    ConfigOption *clone() const override { return new ConfigOptionInt(*this); }
    bool operator==(const ConfigOptionInt &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<int>::operator==;
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionString : public ConfigOptionSingle<std::string>
{
public:
    ConfigOptionString() : ConfigOptionSingle<std::string>(std::string()) {}
    explicit ConfigOptionString(std::string v) : ConfigOptionSingle<std::string>(std::move(v)) {}

    static ConfigOptionType static_type() { return coString; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionString(*this); }
    bool operator==(const ConfigOptionString &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<std::string>::operator==;
    bool empty() const { return this->value.empty(); }
    // C-style escaped (no quotes around).
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionPoint : public ConfigOptionSingle<ConfigPoint2>
{
public:
    ConfigOptionPoint() : ConfigOptionSingle<ConfigPoint2>(ConfigPoint2(0, 0)) {}
    explicit ConfigOptionPoint(const ConfigPoint2 &v) : ConfigOptionSingle<ConfigPoint2>(v) {}

    static ConfigOptionType static_type() { return coPoint; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPoint(*this); }
    bool operator==(const ConfigOptionPoint &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<ConfigPoint2>::operator==;
    std::string serialize() const override;
    // "x,y" or "x x y" (blanks allowed around the numbers and the separator).
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionPoint3 : public ConfigOptionSingle<ConfigPoint3>
{
public:
    ConfigOptionPoint3() : ConfigOptionSingle<ConfigPoint3>(ConfigPoint3(0, 0, 0)) {}
    explicit ConfigOptionPoint3(const ConfigPoint3 &v) : ConfigOptionSingle<ConfigPoint3>(v) {}

    static ConfigOptionType static_type() { return coPoint3; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPoint3(*this); }
    bool operator==(const ConfigOptionPoint3 &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<ConfigPoint3>::operator==;
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionBool : public ConfigOptionSingle<bool>
{
public:
    ConfigOptionBool() : ConfigOptionSingle<bool>(false) {}
    explicit ConfigOptionBool(bool v) : ConfigOptionSingle<bool>(v) {}

    static ConfigOptionType static_type() { return coBool; }
    ConfigOptionType type() const override { return static_type(); }
    bool getBool() const override { return this->value; }
    ConfigOption *clone() const override { return new ConfigOptionBool(*this); }
    bool operator==(const ConfigOptionBool &rhs) const { return this->value == rhs.value; }
    using ConfigOptionSingle<bool>::operator==;
    // "1" or "0"; reading accepts exactly those.
    std::string serialize() const override { return this->value ? "1" : "0"; }
    bool deserialize(const std::string &str, bool append = false) override;
};

// Enum option of a concrete enum type T. The two name tables of T are defined
// (as explicit specialisations of the two static functions below) beside the
// option table that fills them; they are read-only after start-up.
template<class T>
class ConfigOptionEnum : public ConfigOptionSingle<T>
{
public:
    ConfigOptionEnum() : ConfigOptionSingle<T>(static_cast<T>(0)) {}
    explicit ConfigOptionEnum(T v) : ConfigOptionSingle<T>(v) {}

    static ConfigOptionType static_type() { return coEnum; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionEnum<T>(*this); }
    ConfigOptionEnum<T> &operator=(const ConfigOption *opt)
    {
        this->set(opt);
        return *this;
    }
    bool operator==(const ConfigOptionEnum<T> &rhs) const { return this->value == rhs.value; }
    bool operator==(const T &rhs) const { return this->value == rhs; }
    bool operator!=(const T &rhs) const { return this->value != rhs; }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionEnum<T>: Comparing incompatible types");
        // Any enum option compares by its integer value.
        return int(this->value) == rhs.getInt();
    }
    using ConfigOption::operator!=;
    size_t hash() const override { return ConfigHash::of(int(this->value)); }
    int getInt() const override { return int(this->value); }
    void setInt(int val) override { this->value = T(val); }
    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionEnum<T>: Assigning an incompatible type");
        this->value = static_cast<T>(rhs->getInt());
    }

    std::string serialize() const override
    {
        const t_config_enum_names &names = ConfigOptionEnum<T>::get_enum_names();
        const auto idx = size_t(int(this->value));
        // A value without a name has no text (not an out-of-bounds read).
        return idx < names.size() ? names[idx] : std::string();
    }
    bool deserialize(const std::string &str, bool /* append */ = false) override { return from_string(str, this->value); }

    // Exact, case-sensitive lookup; `value` is unchanged when the name is absent.
    static bool from_string(const std::string &str, T &value)
    {
        const t_config_enum_values &enum_keys_map = ConfigOptionEnum<T>::get_enum_values();
        auto it = enum_keys_map.find(str);
        if (it == enum_keys_map.end())
            return false;
        value = static_cast<T>(it->second);
        return true;
    }

    // Name to value, ordered by name. Defined per enum type by the option table.
    static const t_config_enum_values &get_enum_values();
    // Names indexed by value. Defined per enum type by the option table.
    static const t_config_enum_names &get_enum_names();
};

// Enum option known only through its definition's name-to-value map.
class ConfigOptionEnumGeneric : public ConfigOptionInt
{
public:
    ConfigOptionEnumGeneric(const t_config_enum_values *names_map = nullptr, int value = 0)
        : ConfigOptionInt(value), names_map(names_map) {}

    // Not owned; the definition's map, which outlives the option.
    const t_config_enum_values *names_map = nullptr;

    static ConfigOptionType static_type() { return coEnum; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionEnumGeneric(*this); }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionEnumGeneric: Comparing incompatible types");
        return this->value == rhs.getInt();
    }
    using ConfigOption::operator!=;
    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionEnumGeneric: Assigning an incompatible type");
        this->value = rhs->getInt();
    }
    // The first name (in name order) mapping to the value; empty when none does.
    std::string serialize() const override;
    bool deserialize(const std::string &str, bool append = false) override;
};

// ---------------------------------------------------------------------------
// List options

class ConfigOptionVectorBase : public ConfigOption
{
public:
    // One text per element.
    virtual std::vector<std::string> vserialize() const = 0;
    // Rebuilds the list from options, one element from each (first element of a
    // list of the same kind, or the value of a scalar of the element kind).
    virtual void set(const std::vector<const ConfigOption *> &rhs) = 0;
    using ConfigOption::set;
    // Sets element `idx_this` from element `idx_other` of a list (its first
    // element when `idx_other` is past its end) or from a scalar's value.
    virtual void set_at(const ConfigOption *rhs, size_t idx_this, size_t idx_other) = 0;
    // Grows with copies of element 0 (or of `opt_default` when empty).
    virtual void resize(size_t n, const ConfigOption *opt_default = nullptr) = 0;
    virtual void clear() = 0;
    virtual size_t size() const = 0;
    virtual bool empty() const = 0;
    virtual bool is_nil(size_t idx) const = 0;
    using ConfigOption::is_nil;

protected:
    // Element type of the list (the scalar counterpart), for type checks.
    ConfigOptionType scalar_type() const { return static_cast<ConfigOptionType>(this->type() - coVectorFlag); }
};

template<class T>
class ConfigOptionVector : public ConfigOptionVectorBase
{
public:
    using value_type = T;

    ConfigOptionVector() = default;
    explicit ConfigOptionVector(size_t n, const T &value) : values(n, value) {}
    explicit ConfigOptionVector(std::initializer_list<T> il) : values(il) {}
    explicit ConfigOptionVector(const std::vector<T> &v) : values(v) {}
    explicit ConfigOptionVector(std::vector<T> &&v) : values(std::move(v)) {}

    std::vector<T> values;

protected:
    // Comma-joined and per-element texts, each element written by `text`.
    template<class F>
    std::string join_texts(F &&text) const
    {
        std::string out;
        for (size_t i = 0; i < this->values.size(); ++i) {
            if (i > 0)
                out += ',';
            out += text(this->values[i]);
        }
        return out;
    }
    template<class F>
    std::vector<std::string> texts(F &&text) const
    {
        std::vector<std::string> out;
        out.reserve(this->values.size());
        for (const T &v : this->values)
            out.push_back(text(v));
        return out;
    }

public:

    void set(const ConfigOption *rhs) override
    {
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector: Assigning an incompatible type");
        if (rhs != this)
            this->values = static_cast<const ConfigOptionVector<T> *>(rhs)->values;
    }

    void set(const std::vector<const ConfigOption *> &rhs) override
    {
        this->values.clear();
        this->values.reserve(rhs.size());
        for (const ConfigOption *opt : rhs) {
            if (opt->type() == this->type()) {
                auto other = static_cast<const ConfigOptionVector<T> *>(opt);
                if (other->values.empty())
                    throw ConfigurationError("ConfigOptionVector::set(): Assigning from an empty vector");
                this->values.emplace_back(other->values.front());
            } else if (opt->type() == this->scalar_type())
                this->values.emplace_back(scalar_value(opt));
            else
                throw ConfigurationError("ConfigOptionVector::set():: Assigning an incompatible type");
        }
    }

    void set_at(const ConfigOption *rhs, size_t i, size_t j) override
    {
        if (this->values.empty()) {
            // No element 0 to copy: take the assigned value first (checking the
            // source) and grow with copies of it.
            T v = this->value_for_set_at(rhs, j);
            this->values.assign(i + 1, v);
            return;
        }
        if (i >= this->values.size())
            this->values.resize(i + 1, this->values.front());
        this->values[i] = this->value_for_set_at(rhs, j);
    }

    const T &get_at(size_t i) const { return this->element_or_first(i); }
    T &get_at(size_t i) { return const_cast<T &>(std::as_const(*this).element_or_first(i)); }
    // Element i, or element 0 when i is past the end. Throws on an empty list.
    const T &element_or_first(size_t i) const
    {
        if (this->values.empty())
            throw OutOfRange("ConfigOptionVector::element_or_first(): empty vector");
        return i < this->values.size() ? this->values[i] : this->values.front();
    }

    void resize(size_t n, const ConfigOption *opt_default = nullptr) override
    {
        if (n == 0)
            this->values.clear();
        else if (n < this->values.size())
            this->values.erase(this->values.begin() + n, this->values.end());
        else if (n > this->values.size()) {
            if (this->values.empty()) {
                if (opt_default == nullptr)
                    throw ConfigurationError("ConfigOptionVector::resize(): No default value provided.");
                if (opt_default->is_vector()) {
                    if (opt_default->type() != this->type())
                        throw ConfigurationError("ConfigOptionVector::resize(): Extending with an incompatible type.");
                    auto other = static_cast<const ConfigOptionVector<T> *>(opt_default);
                    if (other->values.empty())
                        throw ConfigurationError("ConfigOptionVector::resize(): Extending from an empty vector.");
                    this->values.resize(n, other->values.front());
                } else {
                    if (opt_default->type() != this->scalar_type())
                        throw ConfigurationError("ConfigOptionVector::resize(): Extending with an incompatible type.");
                    this->values.resize(n, scalar_value(opt_default));
                }
            } else
                this->values.resize(n, this->values.front());
        }
    }

    void clear() override { this->values.clear(); }
    size_t size() const override { return this->values.size(); }
    bool empty() const override { return this->values.empty(); }

    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionVector: Comparing incompatible types");
        return this->values == static_cast<const ConfigOptionVector<T> &>(rhs).values;
    }
    bool operator==(const std::vector<T> &rhs) const { return this->values == rhs; }
    bool operator!=(const std::vector<T> &rhs) const { return this->values != rhs; }
    using ConfigOption::operator!=;

    size_t hash() const override
    {
        size_t seed = 0;
        for (const T &v : this->values)
            seed = ConfigHash::combine(seed, ConfigHash::of(v));
        return seed;
    }

    bool overriden_by(const ConfigOption *rhs) const override
    {
        if (this->nullable())
            throw ConfigurationError("Cannot override a nullable ConfigOption.");
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector.overriden_by() applied to different types.");
        auto rhs_vec = static_cast<const ConfigOptionVector<T> *>(rhs);
        if (!rhs->nullable())
            return !elements_equal(this->values, rhs_vec->values);
        size_t i = 0;
        const size_t cnt = std::min(this->size(), rhs_vec->size());
        for (; i < cnt; ++i)
            if (!rhs_vec->is_nil(i) && this->values[i] != rhs_vec->values[i])
                return true;
        for (; i < rhs_vec->size(); ++i)
            if (!rhs_vec->is_nil(i))
                return true;
        return false;
    }

    bool apply_override(const ConfigOption *rhs) override
    {
        if (this->nullable())
            throw ConfigurationError("Cannot override a nullable ConfigOption.");
        if (rhs->type() != this->type())
            throw ConfigurationError("ConfigOptionVector.apply_override() applied to different types.");
        auto rhs_vec = static_cast<const ConfigOptionVector<T> *>(rhs);
        if (!rhs->nullable()) {
            if (elements_equal(this->values, rhs_vec->values))
                return false;
            this->values = rhs_vec->values;
            return true;
        }
        if (std::min(this->size(), rhs_vec->size()) == 0)
            return false;
        this->values.resize(rhs_vec->size(), this->values.front());
        const T default_value = this->values.front();
        bool modified = false;
        for (size_t i = 0; i < rhs_vec->size(); ++i) {
            if (rhs_vec->is_nil(i))
                this->values[i] = default_value;
            else {
                this->values[i] = rhs_vec->values[i];
                modified = true;
            }
        }
        return modified;
    }

protected:
    // The value of a scalar option of this list's element kind.
    static T scalar_value(const ConfigOption *opt) { return static_cast<const ConfigOptionSingle<T> *>(opt)->value; }

    T value_for_set_at(const ConfigOption *rhs, size_t j) const
    {
        if (rhs->type() == this->type()) {
            auto other = static_cast<const ConfigOptionVector<T> *>(rhs);
            if (other->values.empty())
                throw ConfigurationError("ConfigOptionVector::set_at(): Assigning from an empty vector");
            return j < other->values.size() ? other->values[j] : other->values.front();
        }
        if (rhs->type() == this->scalar_type())
            return scalar_value(rhs);
        throw ConfigurationError("ConfigOptionVector::set_at(): Assigning an incompatible type");
    }

    // Element-wise `!=` of the element type (a NaN differs from everything).
    static bool elements_equal(const std::vector<T> &a, const std::vector<T> &b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
};

// Int lists also take values of enum options, bool lists of bool options.
template<>
inline int ConfigOptionVector<int>::scalar_value(const ConfigOption *opt) { return opt->getInt(); }
template<>
inline unsigned char ConfigOptionVector<unsigned char>::scalar_value(const ConfigOption *opt) { return opt->getBool() ? 1 : 0; }
// Float-or-percent lists take both fields from a scalar float-or-percent option.
template<>
inline FloatOrPercent ConfigOptionVector<FloatOrPercent>::scalar_value(const ConfigOption *opt)
{
    auto o = static_cast<const ConfigOptionFloatOrPercent *>(opt);
    return { o->value, o->percent };
}

// Splits a list text at ",", trims each item. "" gives no item, a final ","
// adds none, ",," gives an empty item.
std::vector<std::string> config_split_list_items(const std::string &str);

template<bool NULLABLE>
class ConfigOptionFloatsTempl : public ConfigOptionVector<double>
{
public:
    ConfigOptionFloatsTempl() = default;
    explicit ConfigOptionFloatsTempl(size_t n, double value) : ConfigOptionVector<double>(n, value) {}
    explicit ConfigOptionFloatsTempl(std::initializer_list<double> il) : ConfigOptionVector<double>(il) {}
    explicit ConfigOptionFloatsTempl(const std::vector<double> &vec) : ConfigOptionVector<double>(vec) {}
    explicit ConfigOptionFloatsTempl(std::vector<double> &&vec) : ConfigOptionVector<double>(std::move(vec)) {}

    static ConfigOptionType static_type() { return coFloats; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionFloatsTempl(*this); }
    bool operator==(const ConfigOptionFloatsTempl &rhs) const { return vectors_equal(this->values, rhs.values); }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionFloatsTempl: Comparing incompatible types");
        return vectors_equal(this->values, static_cast<const ConfigOptionVector<double> &>(rhs).values);
    }
    using ConfigOptionVector<double>::operator==;
    using ConfigOption::operator!=;
    bool nullable() const override { return NULLABLE; }
    static double nil_value() { return std::numeric_limits<double>::quiet_NaN(); }
    // An empty list, or one whose every element is nil.
    bool is_nil() const override
    {
        for (double v : this->values)
            if (!std::isnan(v))
                return false;
        return true;
    }
    bool is_nil(size_t idx) const override { return std::isnan(this->values[idx]); }
    double get_at(size_t i) const { return this->element_or_first(i); }

    std::string serialize() const override
    {
        return this->join_texts([this](double v) { return this->element_text(v); });
    }
    std::vector<std::string> vserialize() const override
    {
        return this->texts([this](double v) { return this->element_text(v); });
    }
    // Writes one element (throws on a nil of a non-nullable list or an infinity).
    static std::ostream &serialize_single_value(std::ostream &ss, double v)
    {
        if (std::isinf(v))
            throw ConfigurationError("Serializing invalid number");
        if (std::isnan(v)) {
            if (!NULLABLE)
                throw ConfigurationError("Serializing NaN");
            return ss << "nil";
        }
        return ss << ConfigNumber::to_string(v);
    }
    // Items without any number make the read fail; "nil" is nil (nullable only).
    bool deserialize(const std::string &str, bool append = false) override
    {
        if (!append)
            this->values.clear();
        for (const std::string &item : config_split_list_items(str)) {
            if (item == "nil") {
                if (!NULLABLE)
                    throw ConfigurationError("Deserializing nil into a non-nullable object");
                this->values.push_back(nil_value());
                continue;
            }
            double v = 0.;
            if (!item.empty() && !ConfigNumber::read(item, v))
                return false;
            this->values.push_back(v);
        }
        return true;
    }

protected:
    virtual std::string element_text(double v) const
    {
        if (std::isinf(v))
            throw ConfigurationError("Serializing invalid number");
        if (std::isnan(v)) {
            if (!NULLABLE)
                throw ConfigurationError("Serializing NaN");
            return "nil";
        }
        return ConfigNumber::to_string(v);
    }

    static bool vectors_equal(const std::vector<double> &v1, const std::vector<double> &v2)
    {
        if (v1.size() != v2.size())
            return false;
        for (size_t i = 0; i < v1.size(); ++i) {
            if (NULLABLE && std::isnan(v1[i]) && std::isnan(v2[i]))
                continue;
            if (v1[i] != v2[i])
                return false;
        }
        return true;
    }
};

using ConfigOptionFloats = ConfigOptionFloatsTempl<false>;
using ConfigOptionFloatsNullable = ConfigOptionFloatsTempl<true>;

template<bool NULLABLE>
class ConfigOptionPercentsTempl : public ConfigOptionFloatsTempl<NULLABLE>
{
public:
    using ConfigOptionFloatsTempl<NULLABLE>::ConfigOptionFloatsTempl;

    static ConfigOptionType static_type() { return coPercents; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPercentsTempl(*this); }

protected:
    std::string element_text(double v) const override
    {
        std::string s = ConfigOptionFloatsTempl<NULLABLE>::element_text(v);
        if (!std::isnan(v))
            s += '%';
        return s;
    }
};

using ConfigOptionPercents = ConfigOptionPercentsTempl<false>;
using ConfigOptionPercentsNullable = ConfigOptionPercentsTempl<true>;

template<bool NULLABLE>
class ConfigOptionIntsTempl : public ConfigOptionVector<int>
{
public:
    ConfigOptionIntsTempl() = default;
    explicit ConfigOptionIntsTempl(size_t n, int value) : ConfigOptionVector<int>(n, value) {}
    explicit ConfigOptionIntsTempl(std::initializer_list<int> il) : ConfigOptionVector<int>(il) {}
    explicit ConfigOptionIntsTempl(const std::vector<int> &v) : ConfigOptionVector<int>(v) {}
    explicit ConfigOptionIntsTempl(std::vector<int> &&v) : ConfigOptionVector<int>(std::move(v)) {}

    static ConfigOptionType static_type() { return coInts; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionIntsTempl(*this); }
    bool operator==(const ConfigOptionIntsTempl &rhs) const { return this->values == rhs.values; }
    using ConfigOptionVector<int>::operator==;
    using ConfigOption::operator!=;
    bool nullable() const override { return NULLABLE; }
    static int nil_value() { return std::numeric_limits<int>::max(); }
    bool is_nil() const override
    {
        for (int v : this->values)
            if (v != nil_value())
                return false;
        return true;
    }
    bool is_nil(size_t idx) const override { return this->values[idx] == nil_value(); }
    int get_at(size_t i) const { return this->element_or_first(i); }

    std::string serialize() const override
    {
        return this->join_texts([](int v) { return int_text(v); });
    }
    std::vector<std::string> vserialize() const override
    {
        return this->texts([](int v) { return int_text(v); });
    }
    bool deserialize(const std::string &str, bool append = false) override
    {
        if (!append)
            this->values.clear();
        for (const std::string &item : config_split_list_items(str)) {
            if (item == "nil") {
                if (!NULLABLE)
                    throw ConfigurationError("Deserializing nil into a non-nullable object");
                this->values.push_back(nil_value());
                continue;
            }
            int v = 0;
            if (!item.empty() && !ConfigNumber::read(item, v))
                return false;
            this->values.push_back(v);
        }
        return true;
    }

private:
    static std::string int_text(int v)
    {
        if (v == nil_value()) {
            if (!NULLABLE)
                throw ConfigurationError("Serializing NaN");
            return "nil";
        }
        return std::to_string(v);
    }
};

using ConfigOptionInts = ConfigOptionIntsTempl<false>;
using ConfigOptionIntsNullable = ConfigOptionIntsTempl<true>;

template<bool NULLABLE>
class ConfigOptionFloatsOrPercentsTempl : public ConfigOptionVector<FloatOrPercent>
{
public:
    ConfigOptionFloatsOrPercentsTempl() = default;
    explicit ConfigOptionFloatsOrPercentsTempl(size_t n, FloatOrPercent value) : ConfigOptionVector<FloatOrPercent>(n, value) {}
    explicit ConfigOptionFloatsOrPercentsTempl(std::initializer_list<FloatOrPercent> il) : ConfigOptionVector<FloatOrPercent>(il) {}
    explicit ConfigOptionFloatsOrPercentsTempl(const std::vector<FloatOrPercent> &v) : ConfigOptionVector<FloatOrPercent>(v) {}
    explicit ConfigOptionFloatsOrPercentsTempl(std::vector<FloatOrPercent> &&v) : ConfigOptionVector<FloatOrPercent>(std::move(v)) {}

    static ConfigOptionType static_type() { return coFloatsOrPercents; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionFloatsOrPercentsTempl(*this); }
    bool operator==(const ConfigOptionFloatsOrPercentsTempl &rhs) const { return vectors_equal(this->values, rhs.values); }
    bool operator==(const ConfigOption &rhs) const override
    {
        if (rhs.type() != this->type())
            throw ConfigurationError("ConfigOptionFloatsOrPercentsTempl: Comparing incompatible types");
        return vectors_equal(this->values, static_cast<const ConfigOptionVector<FloatOrPercent> &>(rhs).values);
    }
    using ConfigOptionVector<FloatOrPercent>::operator==;
    using ConfigOption::operator!=;
    bool nullable() const override { return NULLABLE; }
    static FloatOrPercent nil_value() { return { std::numeric_limits<double>::quiet_NaN(), false }; }
    bool is_nil() const override
    {
        for (const FloatOrPercent &v : this->values)
            if (!std::isnan(v.value))
                return false;
        return true;
    }
    bool is_nil(size_t idx) const override { return std::isnan(this->values[idx].value); }
    const FloatOrPercent &get_at(size_t i) const { return this->element_or_first(i); }

    std::string serialize() const override
    {
        return this->join_texts([](const FloatOrPercent &v) { return element_text(v); });
    }
    std::vector<std::string> vserialize() const override
    {
        return this->texts([](const FloatOrPercent &v) { return element_text(v); });
    }
    static std::ostream &serialize_single_value(std::ostream &ss, const FloatOrPercent &v) { return ss << element_text(v); }
    bool deserialize(const std::string &str, bool append = false) override
    {
        if (!append)
            this->values.clear();
        for (const std::string &item : config_split_list_items(str)) {
            if (item == "nil") {
                if (!NULLABLE)
                    throw ConfigurationError("Deserializing nil into a non-nullable object");
                this->values.push_back(nil_value());
                continue;
            }
            FloatOrPercent v;
            v.percent = item.find('%') != std::string::npos;
            if (!item.empty() && !ConfigNumber::read(item, v.value))
                return false;
            this->values.push_back(v);
        }
        return true;
    }

private:
    static std::string element_text(const FloatOrPercent &v)
    {
        if (std::isinf(v.value))
            throw ConfigurationError("Serializing invalid number");
        if (std::isnan(v.value)) {
            if (!NULLABLE)
                throw ConfigurationError("Serializing NaN");
            return "nil";
        }
        std::string s = ConfigNumber::to_string(v.value);
        if (v.percent)
            s += '%';
        return s;
    }
    static bool vectors_equal(const std::vector<FloatOrPercent> &v1, const std::vector<FloatOrPercent> &v2)
    {
        if (v1.size() != v2.size())
            return false;
        for (size_t i = 0; i < v1.size(); ++i) {
            if (NULLABLE && std::isnan(v1[i].value) && std::isnan(v2[i].value))
                continue;
            if (v1[i] != v2[i])
                return false;
        }
        return true;
    }
};

using ConfigOptionFloatsOrPercents = ConfigOptionFloatsOrPercentsTempl<false>;
using ConfigOptionFloatsOrPercentsNullable = ConfigOptionFloatsOrPercentsTempl<true>;

class ConfigOptionStrings : public ConfigOptionVector<std::string>
{
public:
    ConfigOptionStrings() = default;
    explicit ConfigOptionStrings(size_t n, const std::string &value) : ConfigOptionVector<std::string>(n, value) {}
    explicit ConfigOptionStrings(std::initializer_list<std::string> il) : ConfigOptionVector<std::string>(il) {}
    explicit ConfigOptionStrings(const std::vector<std::string> &v) : ConfigOptionVector<std::string>(v) {}
    explicit ConfigOptionStrings(std::vector<std::string> &&v) : ConfigOptionVector<std::string>(std::move(v)) {}

    static ConfigOptionType static_type() { return coStrings; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionStrings(*this); }
    bool operator==(const ConfigOptionStrings &rhs) const { return this->values == rhs.values; }
    using ConfigOptionVector<std::string>::operator==;
    using ConfigOption::operator!=;
    bool is_nil(size_t) const override { return false; }
    using ConfigOptionVectorBase::is_nil;
    const std::string &get_at(size_t i) const { return this->element_or_first(i); }

    // Items joined by ";", quoted and escaped where needed.
    std::string serialize() const override;
    // The strings themselves, unescaped.
    std::vector<std::string> vserialize() const override { return this->values; }
    bool deserialize(const std::string &str, bool append = false) override;
};

class ConfigOptionPoints : public ConfigOptionVector<ConfigPoint2>
{
public:
    ConfigOptionPoints() = default;
    explicit ConfigOptionPoints(size_t n, const ConfigPoint2 &value) : ConfigOptionVector<ConfigPoint2>(n, value) {}
    explicit ConfigOptionPoints(std::initializer_list<ConfigPoint2> il) : ConfigOptionVector<ConfigPoint2>(il) {}
    explicit ConfigOptionPoints(const std::vector<ConfigPoint2> &v) : ConfigOptionVector<ConfigPoint2>(v) {}
    explicit ConfigOptionPoints(std::vector<ConfigPoint2> &&v) : ConfigOptionVector<ConfigPoint2>(std::move(v)) {}

    static ConfigOptionType static_type() { return coPoints; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionPoints(*this); }
    bool operator==(const ConfigOptionPoints &rhs) const { return this->values == rhs.values; }
    using ConfigOptionVector<ConfigPoint2>::operator==;
    using ConfigOption::operator!=;
    bool is_nil(size_t) const override { return false; }
    using ConfigOptionVectorBase::is_nil;
    const ConfigPoint2 &get_at(size_t i) const { return this->element_or_first(i); }

    // "0x0,200x0,200x200"
    std::string serialize() const override;
    std::vector<std::string> vserialize() const override;
    // Points "XxY" joined by ","; a missing coordinate is 0. Fails on a
    // coordinate text holding no number.
    bool deserialize(const std::string &str, bool append = false) override;
};

namespace ConfigHelpers {
// 1 to 64 characters, starting with a letter, then letters, digits, "_" or "-".
bool looks_like_enum_value(std::string value);
// "enabled" or "on", ignoring case.
bool enum_looks_like_true_value(std::string value);

enum class DeserializationSubstitution { NoSubstitution = 0, SubstituteFalse = 1, SubstituteTrue = 2 };
enum class DeserializationResult { Accepted = 0, Substituted = 1, Rejected = 2 };
} // namespace ConfigHelpers

template<bool NULLABLE>
class ConfigOptionBoolsTempl : public ConfigOptionVector<unsigned char>
{
public:
    ConfigOptionBoolsTempl() = default;
    explicit ConfigOptionBoolsTempl(size_t n, bool value) : ConfigOptionVector<unsigned char>(n, (unsigned char)value) {}
    explicit ConfigOptionBoolsTempl(std::initializer_list<bool> il)
    {
        values.reserve(il.size());
        for (bool b : il)
            values.emplace_back((unsigned char)b);
    }
    explicit ConfigOptionBoolsTempl(const std::vector<unsigned char> &vec) : ConfigOptionVector<unsigned char>(vec) {}
    explicit ConfigOptionBoolsTempl(std::vector<unsigned char> &&vec) : ConfigOptionVector<unsigned char>(std::move(vec)) {}

    static ConfigOptionType static_type() { return coBools; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionBoolsTempl(*this); }
    bool operator==(const ConfigOptionBoolsTempl &rhs) const { return this->values == rhs.values; }
    using ConfigOptionVector<unsigned char>::operator==;
    using ConfigOption::operator!=;
    bool nullable() const override { return NULLABLE; }
    static unsigned char nil_value() { return std::numeric_limits<unsigned char>::max(); }
    bool is_nil() const override
    {
        for (unsigned char v : this->values)
            if (v != nil_value())
                return false;
        return true;
    }
    bool is_nil(size_t idx) const override { return this->values[idx] == nil_value(); }
    bool get_at(size_t i) const { return this->element_or_first(i) != 0; }

    std::string serialize() const override
    {
        return this->join_texts([](unsigned char v) { return element_text(v); });
    }
    std::vector<std::string> vserialize() const override
    {
        return this->texts([](unsigned char v) { return element_text(v); });
    }

    ConfigHelpers::DeserializationResult deserialize_with_substitutions(const std::string &str, bool append,
                                                                        ConfigHelpers::DeserializationSubstitution substitution)
    {
        using namespace ConfigHelpers;
        if (!append)
            this->values.clear();
        bool substituted = false;
        for (const std::string &item : config_split_list_items(str)) {
            if (item == "nil") {
                if (!NULLABLE)
                    throw ConfigurationError("Deserializing nil into a non-nullable object");
                this->values.push_back(nil_value());
            } else if (item == "1")
                this->values.push_back(1);
            else if (item == "0")
                this->values.push_back(0);
            else if (substitution == DeserializationSubstitution::NoSubstitution || !looks_like_enum_value(item))
                return DeserializationResult::Rejected;
            else {
                this->values.push_back(
                    (enum_looks_like_true_value(item) || substitution == DeserializationSubstitution::SubstituteTrue) ? 1 : 0);
                substituted = true;
            }
        }
        return substituted ? DeserializationResult::Substituted : DeserializationResult::Accepted;
    }

    bool deserialize(const std::string &str, bool append = false) override
    {
        return this->deserialize_with_substitutions(str, append, ConfigHelpers::DeserializationSubstitution::NoSubstitution) ==
               ConfigHelpers::DeserializationResult::Accepted;
    }

private:
    static std::string element_text(unsigned char v)
    {
        if (v == nil_value()) {
            if (!NULLABLE)
                throw ConfigurationError("Serializing NaN");
            return "nil";
        }
        return v ? "1" : "0";
    }
};

using ConfigOptionBools = ConfigOptionBoolsTempl<false>;
using ConfigOptionBoolsNullable = ConfigOptionBoolsTempl<true>;

// Enum list known through its definition's name-to-value map.
template<bool NULLABLE>
class ConfigOptionEnumsGenericTempl : public ConfigOptionIntsTempl<false>
{
public:
    ConfigOptionEnumsGenericTempl() = default;
    explicit ConfigOptionEnumsGenericTempl(const t_config_enum_values *names_map) : names_map(names_map) {}
    explicit ConfigOptionEnumsGenericTempl(const t_config_enum_values *names_map, size_t n, int value)
        : ConfigOptionIntsTempl<false>(n, value), names_map(names_map) {}
    explicit ConfigOptionEnumsGenericTempl(std::initializer_list<int> il) : ConfigOptionIntsTempl<false>(il) {}
    explicit ConfigOptionEnumsGenericTempl(const std::vector<int> &vec) : ConfigOptionIntsTempl<false>(vec) {}

    // Not owned; the definition's map.
    const t_config_enum_values *names_map = nullptr;

    static ConfigOptionType static_type() { return coEnums; }
    ConfigOptionType type() const override { return static_type(); }
    ConfigOption *clone() const override { return new ConfigOptionEnumsGenericTempl(*this); }
    bool nullable() const override { return NULLABLE; }
    void set(const ConfigOption *rhs) override
    {
        // A nullable source could bring nil entries into a list that cannot
        // hold them, so only the same variant is accepted.
        if (rhs->type() != this->type() || rhs->nullable() != NULLABLE)
            throw ConfigurationError("ConfigOptionEnumGeneric: Assigning an incompatible type");
        if (rhs != this)
            this->values = static_cast<const ConfigOptionVector<int> *>(rhs)->values;
    }
    using ConfigOptionVectorBase::set;

    std::string serialize() const override
    {
        return this->join_texts([this](int v) { return this->element_text(v); });
    }
    std::vector<std::string> vserialize() const override
    {
        return this->texts([this](int v) { return this->element_text(v); });
    }
    bool deserialize(const std::string &str, bool append = false) override
    {
        if (!append)
            this->values.clear();
        for (const std::string &item : config_split_list_items(str)) {
            if (item == "nil") {
                if (!NULLABLE)
                    throw ConfigurationError("Deserializing nil into a non-nullable object");
                this->values.push_back(nil_value());
                continue;
            }
            if (names_map == nullptr)
                return false;
            auto it = names_map->find(item);
            if (it == names_map->end())
                return false;
            this->values.push_back(it->second);
        }
        return true;
    }

private:
    std::string element_text(int v) const
    {
        if (v == nil_value()) {
            if (!NULLABLE)
                throw ConfigurationError("Serializing NaN");
            return "nil";
        }
        if (names_map)
            for (const auto &kv : *names_map)
                if (kv.second == v)
                    return kv.first;
        // An empty element would read back as a shorter list (a trailing
        // empty element is dropped), so a value without a name is refused.
        throw ConfigurationError("ConfigOptionEnumGeneric: Serializing a value without a name: " + std::to_string(v));
    }
};

using ConfigOptionEnumsGeneric = ConfigOptionEnumsGenericTempl<false>;
using ConfigOptionEnumsGenericNullable = ConfigOptionEnumsGenericTempl<true>;

// The option templates are compiled once, in ConfigOptionInstances.cpp: every
// unit includes this header, and instantiating their virtual members in each
// of them dominated compile time.
extern template class ConfigOptionSingle<double>;
extern template class ConfigOptionSingle<int>;
extern template class ConfigOptionSingle<std::string>;
extern template class ConfigOptionSingle<ConfigPoint2>;
extern template class ConfigOptionSingle<ConfigPoint3>;
extern template class ConfigOptionSingle<bool>;
extern template class ConfigOptionVector<double>;
extern template class ConfigOptionVector<int>;
extern template class ConfigOptionVector<FloatOrPercent>;
extern template class ConfigOptionVector<std::string>;
extern template class ConfigOptionVector<ConfigPoint2>;
extern template class ConfigOptionVector<unsigned char>;
extern template class ConfigOptionFloatsTempl<false>;
extern template class ConfigOptionFloatsTempl<true>;
extern template class ConfigOptionPercentsTempl<false>;
extern template class ConfigOptionPercentsTempl<true>;
extern template class ConfigOptionIntsTempl<false>;
extern template class ConfigOptionIntsTempl<true>;
extern template class ConfigOptionFloatsOrPercentsTempl<false>;
extern template class ConfigOptionFloatsOrPercentsTempl<true>;
extern template class ConfigOptionBoolsTempl<false>;
extern template class ConfigOptionBoolsTempl<true>;
extern template class ConfigOptionEnumsGenericTempl<false>;
extern template class ConfigOptionEnumsGenericTempl<true>;

// ---------------------------------------------------------------------------
// Option definitions

// An owned option value that copies by cloning.
class ConfigOptionClonePtr
{
public:
    ConfigOptionClonePtr() = default;
    explicit ConfigOptionClonePtr(const ConfigOption *p) : m_ptr(p) {}
    ConfigOptionClonePtr(const ConfigOptionClonePtr &rhs) : m_ptr(rhs.m_ptr ? rhs.m_ptr->clone() : nullptr) {}
    ConfigOptionClonePtr(ConfigOptionClonePtr &&rhs) noexcept = default;
    ConfigOptionClonePtr &operator=(const ConfigOptionClonePtr &rhs)
    {
        if (this != &rhs)
            m_ptr.reset(rhs.m_ptr ? rhs.m_ptr->clone() : nullptr);
        return *this;
    }
    ConfigOptionClonePtr &operator=(ConfigOptionClonePtr &&rhs) noexcept = default;

    const ConfigOption *get() const { return m_ptr.get(); }
    const ConfigOption *operator->() const { return m_ptr.get(); }
    const ConfigOption &operator*() const { return *m_ptr; }
    explicit operator bool() const { return bool(m_ptr); }
    void reset(const ConfigOption *p = nullptr) { m_ptr.reset(p); }

private:
    std::unique_ptr<const ConfigOption> m_ptr;
};

class ConfigOptionDef
{
public:
    // Widget hint of the option field.
    enum class GUIType : int32_t {
        undefined = 0,   // chosen from the value type
        i_enum_open = 1, // editable drop-down of integer suggestions
        f_enum_open = 2, // editable drop-down of float or float-or-percent suggestions
        color = 3,       // colour picker
        select_only = 4, // drop-down limited to its entries
        slider = 5,
        legend = 6,      // read-only text
        one_string = 7,  // one-line text box for a list value
    };

    // The option key as in files ("layer_height"); set by ConfigDef::add.
    t_config_option_key opt_key;
    ConfigOptionType type = coNone;
    // Values are the nullable list classes; set by ConfigDef::add_nullable.
    bool nullable = false;
    // Owned; deleted with the definition.
    ConfigOptionClonePtr default_value;
    GUIType gui_type = GUIType::undefined;
    // Extra widget flags ("serialized", "show_value").
    std::string gui_flags;
    std::string label;
    // Label used outside the option's group.
    std::string full_label;
    // PrinterTechnology of the option (0 FFF, 1 SLA, 3 any); 2 until the
    // table that adds it assigns one.
    std::uint8_t printer_technology = 2;
    std::string category;
    std::string tooltip;
    // Unit or hint beside the field ("mm", "mm/s", "mm or %").
    std::string sidetext;
    // Command-line names separated by "|"; empty: derived from the key;
    // "~~~noCLI": no command-line form.
    std::string cli;
    // Name of the value shown after the flag in the help ("filename.3mf").
    std::string cli_params;
    // Key of the option a percentage of this option is taken of.
    t_config_option_key ratio_over;
    bool multiline = false;
    bool full_width = false;
    // The text is G-code.
    bool is_code = false;
    bool readonly = false;
    // Field size in em units (-1: the widget's own).
    int32_t height = -1;
    int32_t width = -1;
    int32_t min = std::numeric_limits<int32_t>::min();
    int32_t max = std::numeric_limits<int32_t>::max();
    // Threshold above which an absolute float-or-percent value in "mm" looks
    // like a mistaken percentage.
    double max_literal = 1.;
    ConfigOptionMode mode = comSimple;
    // Keys under which the option was once known.
    std::vector<t_config_option_key> aliases;
    // Keys that setting this option from text sets instead.
    std::vector<t_config_option_key> shortcut;
    // Value texts as in files, and the texts shown for them, same order.
    std::vector<std::string> enum_values;
    std::vector<std::string> enum_labels;
    // Name to value map of enum options; shared, not owned.
    const t_config_enum_values *enum_keys_map = nullptr;
    // Unique ordinal of the definition in this process (binary undo snapshots).
    size_t serialization_key_ordinal = 0;
    // A secret (password, key): never exported to child process environments,
    // logs or shared presets.
    bool secret = false;

    // Takes ownership.
    void set_default_value(const ConfigOption *ptr) { this->default_value.reset(ptr); }
    template<typename T>
    const T *get_default_value() const { return static_cast<const T *>(this->default_value.get()); }

    // A new option of the definition's type holding the empty value.
    ConfigOption *create_empty_option() const;
    // A new option holding a copy of the default value (or the empty value).
    ConfigOption *create_default_option() const;

    // Binary undo snapshot form of the option's value.
    ConfigOption *load_option_from_archive(cereal::BinaryInputArchive &archive) const;
    void save_option_to_archive(cereal::BinaryOutputArchive &archive, const ConfigOption *opt) const;

    // Command-line names without dashes.
    std::vector<std::string> cli_args(const std::string &key) const;

    // The label for showing the option outside its group: the full label, or
    // the label when there is none.
    const std::string &get_full_label() const { return this->full_label.empty() ? this->label : this->full_label; }

    bool is_scalar() const { return (int(this->type) & int(coVectorFlag)) == 0; }
    bool has_enum_value(const std::string &value) const
    {
        for (const std::string &v : this->enum_values)
            if (v == value)
                return true;
        return false;
    }

    static constexpr const char *nocli = "~~~noCLI";
};

using t_optiondef_map = std::map<t_config_option_key, ConfigOptionDef>;

// A table of option definitions keyed by option key. Built at start-up, read
// only afterwards (reads need no lock).
class ConfigDef
{
public:
    ConfigDef() = default;
    ConfigDef(const ConfigDef &rhs) { *this = rhs; }
    ConfigDef &operator=(const ConfigDef &rhs);
    ConfigDef(ConfigDef &&) = default;
    ConfigDef &operator=(ConfigDef &&) = default;

    t_optiondef_map options;
    std::map<size_t, const ConfigOptionDef *> by_serialization_key_ordinal;

    bool has(const t_config_option_key &opt_key) const { return this->options.count(opt_key) > 0; }
    // Null when the key is not in the table.
    const ConfigOptionDef *get(const t_config_option_key &opt_key) const
    {
        auto it = this->options.find(opt_key);
        return (it == this->options.end()) ? nullptr : &it->second;
    }
    std::vector<std::string> keys() const;

    // Inserts a definition, or reuses the existing one keeping its fields; sets
    // key and type and draws a fresh ordinal. One table must not be changed
    // from two threads at once; different tables may be built side by side.
    ConfigOptionDef *add(const t_config_option_key &opt_key, ConfigOptionType type);
    ConfigOptionDef *add_nullable(const t_config_option_key &opt_key, ConfigOptionType type);

    // Prints the command-line help of the definitions that pass the filter,
    // grouped by category.
    std::ostream &print_cli_help(std::ostream &out, bool show_defaults,
                                 std::function<bool(const ConfigOptionDef &)> filter = [](const ConfigOptionDef &) { return true; }) const;

    // Process-wide ordinal counter shared by all tables; atomic because tables
    // built on first use may be built on different threads at once.
    static std::atomic<size_t> serialization_key_ordinal_last;
};

// ---------------------------------------------------------------------------
// Option sets

// Anything that can look up an option by key.
class ConfigOptionResolver
{
public:
    ConfigOptionResolver() = default;
    virtual ~ConfigOptionResolver() = default;

    // The option under the key, or null.
    virtual const ConfigOption *optptr(const t_config_option_key &opt_key) const = 0;

    bool has(const t_config_option_key &opt_key) const { return this->optptr(opt_key) != nullptr; }
    const ConfigOption *option(const t_config_option_key &opt_key) const { return this->optptr(opt_key); }
    template<typename TYPE>
    const TYPE *option(const t_config_option_key &opt_key) const
    {
        const ConfigOption *opt = this->optptr(opt_key);
        return (opt == nullptr || opt->type() != TYPE::static_type()) ? nullptr : static_cast<const TYPE *>(opt);
    }
    const ConfigOption *option_throw(const t_config_option_key &opt_key) const
    {
        const ConfigOption *opt = this->optptr(opt_key);
        if (opt == nullptr)
            throw UnknownOptionException(opt_key);
        return opt;
    }
    template<typename TYPE>
    const TYPE *option_throw(const t_config_option_key &opt_key) const
    {
        const ConfigOption *opt = this->option_throw(opt_key);
        if (opt->type() != TYPE::static_type())
            throw BadOptionTypeException("Conversion to a wrong type");
        return static_cast<const TYPE *>(opt);
    }
};

// What happens when a text value cannot be parsed (typically written by a newer version).
enum ForwardCompatibilitySubstitutionRule {
    Disable = 0,                   // the parse fails
    Enable = 1,                    // substitute and record
    EnableSilent = 2,              // substitute without recording
    EnableSystemSilent = 3,        // substitute and record; system presets silent
    EnableSilentDisableSystem = 4, // substitute silently; system presets disabled
};

// One substitution made while loading.
struct ConfigSubstitution
{
    const ConfigOptionDef *opt_def = nullptr;
    std::string old_value;
    ConfigOptionUniquePtr new_value;

    ConfigSubstitution() = default;
    ConfigSubstitution(const ConfigOptionDef *def, std::string old, ConfigOptionUniquePtr &&new_v)
        : opt_def(def), old_value(std::move(old)), new_value(std::move(new_v)) {}
};
using ConfigSubstitutions = std::vector<ConfigSubstitution>;

struct ConfigSubstitutionContext
{
    explicit ConfigSubstitutionContext(ForwardCompatibilitySubstitutionRule rl) : rule(rl) {}
    bool empty() const { return substitutions.empty(); }

    ForwardCompatibilitySubstitutionRule rule;
    ConfigSubstitutions substitutions;
    // Keys dropped by legacy handling, each once, in order of first appearance.
    std::vector<std::string> unrecognized_keys;
};

// Environment variables for a child process: name to value.
using ConfigEnvironment = std::map<std::string, std::string>;

// An abstract set of options over a definition table.
class ConfigBase : public ConfigOptionResolver
{
public:
    ConfigBase() = default;
    ~ConfigBase() override = default;

    // The definition table, or null.
    virtual const ConfigDef *def() const = 0;
    using ConfigOptionResolver::optptr;
    // The option; created from the definition when absent and `create` is set.
    virtual ConfigOption *optptr(const t_config_option_key &opt_key, bool create = false) = 0;
    // Keys of the options present.
    virtual t_config_option_keys keys() const = 0;
    // Rewrites a legacy key and its text value read from a file; an emptied key
    // drops the option.
    virtual void handle_legacy(t_config_option_key & /* opt_key */, std::string & /* value */) const {}
    // Converts combinations of legacy options after a whole file was read.
    virtual void handle_legacy_composite() {}

    using ConfigOptionResolver::option;
    using ConfigOptionResolver::option_throw;
    ConfigOption *option(const t_config_option_key &opt_key, bool create = false) { return this->optptr(opt_key, create); }
    template<typename TYPE>
    TYPE *option(const t_config_option_key &opt_key, bool create = false)
    {
        ConfigOption *opt = this->optptr(opt_key, create);
        return (opt == nullptr || opt->type() != TYPE::static_type()) ? nullptr : static_cast<TYPE *>(opt);
    }
    ConfigOption *option_throw(const t_config_option_key &opt_key, bool create = false)
    {
        ConfigOption *opt = this->optptr(opt_key, create);
        if (opt == nullptr)
            throw UnknownOptionException(opt_key);
        return opt;
    }
    template<typename TYPE>
    TYPE *option_throw(const t_config_option_key &opt_key, bool create = false)
    {
        ConfigOption *opt = this->option_throw(opt_key, create);
        if (opt->type() != TYPE::static_type())
            throw BadOptionTypeException("Conversion to a wrong type");
        return static_cast<TYPE *>(opt);
    }

    // Copies every option of `other`.
    void apply(const ConfigBase &other, bool ignore_nonexistent = false) { this->apply_only(other, other.keys(), ignore_nonexistent); }
    // Copies the listed options of `other` (keys missing from `other` are skipped).
    void apply_only(const ConfigBase &other, const t_config_option_keys &keys, bool ignore_nonexistent = false);
    // True unless a key present in both (and not ignored) differs.
    bool equals(const ConfigBase &other, const std::set<std::string> *ignore_keys = nullptr) const;
    // Keys present in both with different values, in the order of keys().
    t_config_option_keys diff(const ConfigBase &other) const;
    // Keys present in both with equal values, in the order of keys().
    t_config_option_keys equal(const ConfigBase &other) const;
    std::string opt_serialize(const t_config_option_key &opt_key) const;

    // Numeric or string options from numbers (BadOptionTypeException otherwise).
    void set(const std::string &opt_key, int value, bool create = false);
    void set(const std::string &opt_key, double value, bool create = false);
    void set(const std::string &opt_key, bool value, bool create = false);
    void set(const std::string &opt_key, const char *value, bool create = false);
    void set(const std::string &opt_key, const std::string &value, bool create = false);

    // Sets an option from text: legacy handling, aliases, shortcuts and the
    // context's substitution rule. False when the text cannot be read.
    bool set_deserialize_nothrow(const t_config_option_key &opt_key_src, const std::string &value_src,
                                 ConfigSubstitutionContext &substitutions, bool append = false);
    // As above, throwing BadOptionValueException on failure.
    void set_deserialize(const t_config_option_key &opt_key, const std::string &str, ConfigSubstitutionContext &config_substitutions,
                         bool append = false);
    void set_deserialize_strict(const t_config_option_key &opt_key, const std::string &str, bool append = false)
    {
        ConfigSubstitutionContext ctxt{ ForwardCompatibilitySubstitutionRule::Disable };
        this->set_deserialize(opt_key, str, ctxt, append);
    }

    struct SetDeserializeItem
    {
        SetDeserializeItem(const char *opt_key, const char *opt_value, bool append = false) : opt_key(opt_key), opt_value(opt_value), append(append) {}
        SetDeserializeItem(const std::string &opt_key, const std::string &opt_value, bool append = false)
            : opt_key(opt_key), opt_value(opt_value), append(append) {}
        SetDeserializeItem(const char *opt_key, const bool value, bool append = false) : opt_key(opt_key), opt_value(value ? "1" : "0"), append(append) {}
        SetDeserializeItem(const std::string &opt_key, const bool value, bool append = false)
            : opt_key(opt_key), opt_value(value ? "1" : "0"), append(append) {}
        SetDeserializeItem(const char *opt_key, const int value, bool append = false) : opt_key(opt_key), opt_value(std::to_string(value)), append(append) {}
        SetDeserializeItem(const std::string &opt_key, const int value, bool append = false)
            : opt_key(opt_key), opt_value(std::to_string(value)), append(append) {}
        SetDeserializeItem(const char *opt_key, const double value, bool append = false)
            : opt_key(opt_key), opt_value(ConfigNumber::to_string(value)), append(append) {}
        SetDeserializeItem(const std::string &opt_key, const double value, bool append = false)
            : opt_key(opt_key), opt_value(ConfigNumber::to_string(value)), append(append) {}
        std::string opt_key;
        std::string opt_value;
        bool append = false;
    };
    void set_deserialize(std::initializer_list<SetDeserializeItem> items, ConfigSubstitutionContext &substitutions);
    void set_deserialize(const std::vector<SetDeserializeItem> &items, ConfigSubstitutionContext &substitutions);
    void set_deserialize_strict(std::initializer_list<SetDeserializeItem> items)
    {
        ConfigSubstitutionContext ctxt{ ForwardCompatibilitySubstitutionRule::Disable };
        this->set_deserialize(items, ctxt);
    }

    // Absolute value of a numeric option; percentages resolved over `ratio_over`.
    double get_abs_value(const t_config_option_key &opt_key) const;
    // Absolute value of a float-or-percent option over a given base.
    double get_abs_value(const t_config_option_key &opt_key, double ratio_over) const;

    // Adds every option as "KERFA_<KEY>" = text form to the environment of a
    // child process. Secret options are left out, URLs lose user and password;
    // our own process environment is never changed.
    void setenv_(ConfigEnvironment &env) const;
    ConfigEnvironment child_environment() const
    {
        ConfigEnvironment env;
        this->setenv_(env);
        return env;
    }

    // Sets every nullable option to nil.
    void null_nullables();

    // Sets options from a key-to-text map (unknown keys skipped).
    ConfigSubstitutions load_string_map(const std::map<std::string, std::string> &key_values, ForwardCompatibilitySubstitutionRule compatibility_rule);
    // Loads a G-code or JSON file, chosen by the file name.
    ConfigSubstitutions load(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule);
    ConfigSubstitutions load_from_ini(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule);
    ConfigSubstitutions load_from_ini_string(const std::string &data, ForwardCompatibilitySubstitutionRule compatibility_rule);
    // Commented settings ("; key = value" lines) turned into INI text first.
    ConfigSubstitutions load_from_ini_string_commented(std::string &&data, ForwardCompatibilitySubstitutionRule compatibility_rule);
    ConfigSubstitutions load(const boost::property_tree::ptree &tree, ForwardCompatibilitySubstitutionRule compatibility_rule);
    ConfigSubstitutions load_from_gcode_file(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule);
    // Reads the settings at the end of a G-code text written in the old form.
    // Returns the number of settings read.
    static size_t load_from_gcode_string_legacy(ConfigBase &config, const char *str, ConfigSubstitutionContext &substitutions);

    // Preset JSON. Returns 0 on success, -1 on failure (`reason` set).
    int load_from_json(const std::string &file, ConfigSubstitutionContext &substitutions, bool load_inherits_to_config,
                       std::map<std::string, std::string> &key_values, std::string &reason);
    ConfigSubstitutions load_from_json(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule,
                                       std::map<std::string, std::string> &key_values, std::string &reason);
    // Writes the preset JSON through a temporary file and a rename; throws
    // FileIOError on failure (the old file stays).
    void save_to_json(const std::string &file, const std::string &name, const std::string &from, const std::string &version,
                      const std::string &is_custom = std::string()) const;
    // Writes the INI form the same safe way; throws FileIOError on failure.
    void save(const std::string &file) const;

protected:
    // Sets an option from text after legacy handling.
    bool set_deserialize_raw(const t_config_option_key &opt_key_src, const std::string &value, ConfigSubstitutionContext &substitutions, bool append);
};

// A set owning any subset of options, keyed by option key.
class DynamicConfig : public virtual ConfigBase
{
public:
    DynamicConfig() = default;
    DynamicConfig(const DynamicConfig &rhs) { *this = rhs; }
    DynamicConfig(DynamicConfig &&rhs) noexcept : options(std::move(rhs.options)) { rhs.options.clear(); }
    // Clones the listed options of `rhs`; every listed key must be present there.
    explicit DynamicConfig(const ConfigBase &rhs, const t_config_option_keys &keys);
    explicit DynamicConfig(const ConfigBase &rhs) : DynamicConfig(rhs, rhs.keys()) {}
    ~DynamicConfig() override = default;

    DynamicConfig &operator=(const DynamicConfig &rhs);
    DynamicConfig &operator=(DynamicConfig &&rhs) noexcept
    {
        if (this != &rhs) {
            this->options = std::move(rhs.options);
            rhs.options.clear();
        }
        return *this;
    }
    // Moves every option of `rhs` in, replacing options under the same keys.
    DynamicConfig &operator+=(DynamicConfig &&rhs);
    DynamicConfig &operator+=(const DynamicConfig &rhs);

    bool operator==(const DynamicConfig &rhs) const;
    bool operator!=(const DynamicConfig &rhs) const { return !(*this == rhs); }
    bool equals(const DynamicConfig &other, const std::set<std::string> *ignore_keys = nullptr) const;
    t_config_option_keys diff(const DynamicConfig &other) const;
    t_config_option_keys equal(const DynamicConfig &other) const;
    using ConfigBase::equals;
    using ConfigBase::diff;
    using ConfigBase::equal;

    void swap(DynamicConfig &other) { std::swap(this->options, other.options); }
    void clear() { this->options.clear(); }
    bool empty() const { return this->options.empty(); }
    size_t size() const { return this->options.size(); }

    bool erase(const t_config_option_key &opt_key) { return this->options.erase(opt_key) > 0; }
    // Removes every option whose is_nil() is true; returns how many.
    size_t remove_nil_options();

    // Takes ownership; true when the key was new.
    bool set_key_value(const std::string &opt_key, ConfigOption *opt);

    const ConfigDef *def() const override { return nullptr; }
    const ConfigOption *optptr(const t_config_option_key &opt_key) const override
    {
        auto it = this->options.find(opt_key);
        return (it == this->options.end()) ? nullptr : it->second.get();
    }
    ConfigOption *optptr(const t_config_option_key &opt_key, bool create = false) override;
    t_config_option_keys keys() const override;

    template<class T>
    T *opt(const t_config_option_key &opt_key, bool create = false) { return dynamic_cast<T *>(this->optptr(opt_key, create)); }
    template<class T>
    const T *opt(const t_config_option_key &opt_key) const { return dynamic_cast<const T *>(this->optptr(opt_key)); }

    // Typed access; the option must be present with the named class (throws
    // UnknownOptionException / BadOptionTypeException otherwise).
    double &opt_float(const t_config_option_key &opt_key) { return this->option_throw<ConfigOptionFloat>(opt_key)->value; }
    const double &opt_float(const t_config_option_key &opt_key) const { return this->option_throw<ConfigOptionFloat>(opt_key)->value; }
    int &opt_int(const t_config_option_key &opt_key) { return this->option_throw<ConfigOptionInt>(opt_key)->value; }
    int opt_int(const t_config_option_key &opt_key) const { return this->option_throw<ConfigOptionInt>(opt_key)->value; }
    std::string &opt_string(const t_config_option_key &opt_key) { return this->option_throw<ConfigOptionString>(opt_key)->value; }
    const std::string &opt_string(const t_config_option_key &opt_key) const { return this->option_throw<ConfigOptionString>(opt_key)->value; }
    bool opt_bool(const t_config_option_key &opt_key) const { return this->option_throw<ConfigOptionBool>(opt_key)->value; }
    // Element `idx` of a list (the first element when `idx` is past the end).
    double opt_float(const t_config_option_key &opt_key, unsigned int idx) const
    {
        return this->option_throw<ConfigOptionFloats>(opt_key)->get_at(idx);
    }
    int opt_int(const t_config_option_key &opt_key, unsigned int idx) const { return this->option_throw<ConfigOptionInts>(opt_key)->get_at(idx); }
    const std::string &opt_string(const t_config_option_key &opt_key, unsigned int idx) const
    {
        return this->option_throw<ConfigOptionStrings>(opt_key)->get_at(idx);
    }
    bool opt_bool(const t_config_option_key &opt_key, unsigned int idx) const { return this->option_throw<ConfigOptionBools>(opt_key)->get_at(idx); }

    // Reads a command line. Non-option arguments go to `extra_args`, keys of the
    // options it created to `keys`. False (after a message on stderr) at the
    // first error.
    bool read_cli(int argc, const char *const argv[], t_config_option_keys *extra_args, t_config_option_keys *keys = nullptr);

    std::map<t_config_option_key, std::unique_ptr<ConfigOption>>::const_iterator cbegin() const { return options.cbegin(); }
    std::map<t_config_option_key, std::unique_ptr<ConfigOption>>::const_iterator cend() const { return options.cend(); }

private:
    std::map<t_config_option_key, std::unique_ptr<ConfigOption>> options;
};

// Base of option groups holding a fixed member per option of their table.
class StaticConfig : public virtual ConfigBase
{
public:
    // Keys of the table, in its order, that this group holds.
    t_config_option_keys keys() const override;
    // Assigns every definition's default value to its member.
    void set_defaults();

protected:
    StaticConfig() = default;
};

} // namespace Kerfa
