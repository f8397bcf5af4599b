#include "ObjectID.hpp"

#include <atomic>

namespace Kerfa {

namespace {
std::atomic<uint64_t> s_last_id{0};
std::atomic<uint64_t> s_last_timestamp{1};
std::atomic<uint64_t> s_last_model_config_timestamp{1};
} // namespace

ObjectID ObjectBase::generate_new_id()
{
    return ObjectID(s_last_id.fetch_add(1, std::memory_order_relaxed) + 1);
}

void ObjectWithTimestamp::bump_timestamp()
{
    m_timestamp = s_last_timestamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t next_model_config_timestamp()
{
    return s_last_model_config_timestamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Function-local statics: the compiler guards their one-time initialisation.
ObjectID wipe_tower_object_id()
{
    static const ObjectID id = ObjectBase::generate_new_id();
    return id;
}

ObjectID wipe_tower_instance_id()
{
    static const ObjectID id = ObjectBase::generate_new_id();
    return id;
}

} // namespace Kerfa
