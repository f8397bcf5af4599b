#include "ModelConfig.hpp"

namespace Kerfa {

void ModelConfig::assign_config(const ModelConfig &other)
{
    if (m_timestamp != other.m_timestamp) {
        m_data = other.m_data;
        m_timestamp = other.m_timestamp;
    }
}

void ModelConfig::assign_config(const DynamicPrintConfig &config)
{
    if (m_data == config)
        return;
    m_data = config;
    touch();
}

void ModelConfig::assign_config(DynamicPrintConfig &&config)
{
    if (m_data == config)
        return;
    m_data = std::move(config);
    touch();
}

void ModelConfig::apply(const ConfigBase &config, bool ignore_nonexistent)
{
    m_data.apply_only(config, config.keys(), ignore_nonexistent);
    touch();
}

void ModelConfig::apply_only(const ConfigBase &config, const t_config_option_keys &keys, bool ignore_nonexistent)
{
    m_data.apply_only(config, keys, ignore_nonexistent);
    touch();
}

void ModelConfig::reset()
{
    m_data.clear();
    touch();
}

bool ModelConfig::erase(const std::string &key)
{
    if (!m_data.erase(key))
        return false;
    touch();
    return true;
}

void ModelConfig::set_key_value(const std::string &key, ConfigOption *option)
{
    m_data.set_key_value(key, option);
    touch();
}

} // namespace Kerfa
