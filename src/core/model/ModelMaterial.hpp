#pragma once
// A named material that volumes refer to by id; owned by the model.

#include <map>
#include <string>

#include "core/model/ModelConfig.hpp"
#include "core/model/ObjectID.hpp"

namespace Kerfa {

class Model;

class ModelMaterial final : public ObjectBase
{
public:
    // Properties read from model files.
    std::map<std::string, std::string> attributes;
    ModelConfigObject config;

    // Keeps the id, attributes and settings (id and timestamp too); the model
    // storing the copy sets the link.
    ModelMaterial(const ModelMaterial &other) = default;
    ModelMaterial &operator=(const ModelMaterial &) = delete;
    ~ModelMaterial() override = default;

    Model *get_model() const { return m_model; }
    void set_model(Model *model) { m_model = model; }

    // New ids for the material; its settings keep theirs.
    void assign_new_unique_ids_recursive() override { renew_id(); }

private:
    friend class Model;
    explicit ModelMaterial(Model *model) : m_model(model) {}

    Model *m_model = nullptr;
};

} // namespace Kerfa
