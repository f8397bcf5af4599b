#pragma once
// Settings carried by model elements (objects, volumes, height ranges,
// materials): an option set with a timestamp that moves on every change, so a
// print tells in constant time whether settings changed. ModelConfigObject
// adds an id, under which undo stores the settings.
//
// Timestamps come from their own process-wide counter (next_model_config_timestamp),
// independent of painting's; they are only compared with earlier values of
// the same container or of a copy of it.

#include <cstdint>
#include <string>

#include "core/config/PrintConfig.hpp"
#include "core/model/ObjectID.hpp"

namespace Kerfa {

class ModelConfig
{
public:
    ModelConfig() = default;
    ModelConfig(const ModelConfig &) = default;
    ModelConfig(ModelConfig &&) = default;
    // Copies options and timestamp.
    ModelConfig &operator=(const ModelConfig &) = default;
    ModelConfig &operator=(ModelConfig &&) = default;
    virtual ~ModelConfig() = default;

    virtual uint64_t timestamp() const { return m_timestamp; }

    // Takes the other's options and timestamp when the timestamps differ;
    // equal timestamps mean equal content, so nothing happens.
    void assign_config(const ModelConfig &other);
    // Takes the options when they differ from ours, with a new timestamp.
    void assign_config(const DynamicPrintConfig &config);
    void assign_config(DynamicPrintConfig &&config);
    // Applies every option of `config`; always a new timestamp.
    void apply(const ConfigBase &config, bool ignore_nonexistent = false);
    void apply_only(const ConfigBase &config, const t_config_option_keys &keys, bool ignore_nonexistent = false);
    void reset();

    // Sets (creating) one option; a new timestamp.
    template<typename T> void set(const std::string &key, const T &value)
    {
        m_data.set(key, value, true);
        touch();
    }
    bool erase(const std::string &key);
    void set_key_value(const std::string &key, ConfigOption *option);

    const DynamicPrintConfig &get() const { return m_data; }
    bool has(const std::string &key) const { return m_data.has(key); }
    bool empty() const { return m_data.empty(); }
    size_t size() const { return m_data.size(); }
    t_config_option_keys keys() const { return m_data.keys(); }
    const ConfigOption *option(const std::string &key) const { return m_data.option(key); }
    template<typename T> const T *option(const std::string &key) const { return m_data.option<T>(key); }
    std::string opt_serialize(const std::string &key) const { return m_data.opt_serialize(key); }
    // The option must be present and an integer (throws otherwise).
    int opt_int(const std::string &key) const { return m_data.opt_int(key); }
    int extruder() const { return opt_int("extruder"); }

    bool operator==(const ModelConfig &rhs) const { return m_data == rhs.m_data; }

    void touch() { m_timestamp = next_model_config_timestamp(); }

private:
    uint64_t m_timestamp = 1;
    DynamicPrintConfig m_data;
};

// ObjectBase first: the id is taken before the settings are built.
class ModelConfigObject : public ObjectBase, public ModelConfig
{
public:
    ModelConfigObject() = default;
    // Copies id, timestamp and options.
    ModelConfigObject(const ModelConfigObject &) = default;
    ModelConfigObject(ModelConfigObject &&) = default;
    ModelConfigObject &operator=(const ModelConfigObject &) = default;
    ModelConfigObject &operator=(ModelConfigObject &&) = default;

    uint64_t timestamp() const override { return ModelConfig::timestamp(); }
};

} // namespace Kerfa
