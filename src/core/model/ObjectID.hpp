#pragma once
// Identity of model elements: an id that survives copies, and a timestamp that
// moves on every change of content. Prints match their objects to the model's
// by id; consumers tell in constant time whether painting or settings changed.
//
// The counters are process-wide and atomic, so elements may be created on any
// thread (project loads run on workers); ids stay unique and strictly
// increasing in order of creation.

#include <cstdint>
#include <functional>

namespace Kerfa {

struct ObjectID
{
    ObjectID() = default;
    constexpr ObjectID(uint64_t id) : id(id) {}

    // 0: no id given yet (an element under construction, an object never cut).
    bool valid() const { return id != 0; }
    bool invalid() const { return id == 0; }

    friend constexpr auto operator<=>(const ObjectID &, const ObjectID &) = default;

    uint64_t id = 0;
};

class ObjectBase
{
public:
    ObjectID id() const { return m_id; }
    // 0 unless the element carries a timestamp.
    virtual uint64_t timestamp() const { return 0; }
    virtual ~ObjectBase() = default;
    // Gives this element (and, in composites, everything it owns) new ids.
    virtual void assign_new_unique_ids_recursive() { this->renew_id(); }

protected:
    // A new element gets a new id at once; a copy takes its source's id.
    ObjectBase() : m_id(generate_new_id()) {}
    explicit ObjectBase(int) : m_id(0) {}
    ObjectBase(const ObjectBase &rhs) = default;
    ObjectBase(ObjectBase &&rhs) = default;
    ObjectBase &operator=(const ObjectBase &rhs) = default;
    ObjectBase &operator=(ObjectBase &&rhs) = default;

    void renew_id() { m_id = generate_new_id(); }
    void take_id_of(const ObjectBase &rhs) { m_id = rhs.m_id; }
    // For loaders and undo, which restore a stored id.
    void set_id(ObjectID id) { m_id = id; }

    friend ObjectID wipe_tower_object_id();
    friend ObjectID wipe_tower_instance_id();

private:
    static ObjectID generate_new_id();

    ObjectID m_id;
};

class ObjectWithTimestamp : public ObjectBase
{
public:
    uint64_t timestamp() const override { return m_timestamp; }
    // Marks a change of content: the next value of the process-wide counter,
    // never 1, so a changed element never looks fresh.
    void bump_timestamp();

protected:
    ObjectWithTimestamp() = default;
    explicit ObjectWithTimestamp(int) : ObjectBase(0) {}
    ObjectWithTimestamp(const ObjectWithTimestamp &) = default;
    ObjectWithTimestamp(ObjectWithTimestamp &&) = default;
    ObjectWithTimestamp &operator=(const ObjectWithTimestamp &) = default;
    ObjectWithTimestamp &operator=(ObjectWithTimestamp &&) = default;

    void copy_timestamp(const ObjectWithTimestamp &rhs) { m_timestamp = rhs.m_timestamp; }

private:
    uint64_t m_timestamp = 1;
};

// Fixed ids under which the wipe tower is treated as an object with one
// instance. Taken from the id counter on first call, then the same for the
// rest of the run; safe to call from any thread.
ObjectID wipe_tower_object_id();
ObjectID wipe_tower_instance_id();

// Next value of the model configurations' own timestamp counter (starts at 1,
// first value handed out is 2); independent of the counter above.
uint64_t next_model_config_timestamp();

} // namespace Kerfa

template<> struct std::hash<Kerfa::ObjectID>
{
    size_t operator()(const Kerfa::ObjectID &id) const noexcept { return std::hash<uint64_t>()(id.id); }
};
