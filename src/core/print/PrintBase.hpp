#pragma once
// The common base of prints: progress and warning reports through one status
// callback, cooperative cancellation, the state mutex that guards the step
// tables of the print and of its objects, and the services print objects reach
// through their print. PrintBaseWithState and PrintObjectBaseWithState add the
// step tables (PrintState.hpp).
//
// Thread-safety: the status callback may be called from any thread and must
// accept that; reports take no lock. The cancel status is atomic and read with
// acquire ordering. Step tables change only under the state mutex; status
// callbacks run after it is released. The cancel callback runs with the mutex
// held: it may only signal the slicing thread, never wait for it or lock.

#include "core/Exception.hpp"
#include "core/model/ObjectID.hpp"
#include "core/print/PrintState.hpp"
#include "core/print/StringObjectException.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

class Polygon;
class PrintBase;
class PrintObjectBase;

// Handed by value to long computations so they can poll for cancellation
// without knowing the print.
class PrintTryCancel
{
public:
    // Throws CanceledException when the print is cancelled.
    void operator()() const;

private:
    friend PrintBase;
    PrintTryCancel() = delete;
    explicit PrintTryCancel(const PrintBase *print) : m_print(print) {}
    const PrintBase *m_print;
};

class PrintBase : public ObjectBase
{
public:
    // The result of an apply; the running status of one apply only rises.
    enum class ApplyStatus : int {
        APPLY_STATUS_UNCHANGED   = 0, // nothing changed
        APPLY_STATUS_CHANGED     = 1, // something changed, no step had to be redone
        APPLY_STATUS_INVALIDATED = 2, // some steps were invalidated
    };
    using enum ApplyStatus;

    enum CancelStatus : int32_t {
        NOT_CANCELED      = 0,
        CANCELED_BY_USER  = 1,
        CANCELED_INTERNAL = 2,
    };

    // The one record passed to the status callback.
    struct SlicingStatus
    {
        enum Flags : unsigned int {
            ReloadScene        = 2,
            PrintStepWarnings  = 16, // warning_object_id is the print
            ObjectStepWarnings = 32, // warning_object_id is the print object
        };

        int          percent { 0 };   // -1 for warning reports
        std::string  text;
        unsigned int flags { 0 };
        ObjectID     warning_object_id;
        int          warning_step { -1 };
        PrintStateBase::SlicingNotificationType message_type { PrintStateBase::SlicingNotificationType::Default };
        PrintStateBase::WarningLevel            warning_level { PrintStateBase::WarningLevel::Notice };
    };
    using status_callback_type = std::function<void(const SlicingStatus &)>;
    using cancel_callback_type = std::function<void()>;

    PrintBase()           = default;
    ~PrintBase() override = default;
    PrintBase(const PrintBase &)            = delete;
    PrintBase &operator=(const PrintBase &) = delete;

    virtual bool empty() const = 0;
    virtual std::vector<ObjectID> print_object_ids() const = 0;
    // Invalidates every step and releases the print's objects.
    virtual void clear() = 0;
    virtual bool finished() const = 0;
    // The first problem that forbids slicing, or an empty result; advisory
    // findings go to `warning`. The base finds nothing and touches nothing.
    virtual StringObjectException validate(StringObjectException *warning = nullptr,
                                           std::vector<Polygon> *collision_polygons = nullptr,
                                           std::vector<std::pair<Polygon, float>> *height_polygons = nullptr) const
    {
        (void)warning;
        (void)collision_polygons;
        (void)height_polygons;
        return {};
    }

    // Set by the background processing; may be empty.
    void set_status_callback(status_callback_type cb) { m_status_callback = std::move(cb); }
    // Called while the state mutex is held whenever an invalidation changes a
    // step; must only signal. Empty means "do nothing".
    void set_cancel_callback(cancel_callback_type cb)
    {
        m_cancel_callback = cb ? std::move(cb) : cancel_callback_type([]() {});
    }

    CancelStatus cancel_status() const { return m_cancel_status.load(std::memory_order_acquire); }
    bool canceled() const { return this->cancel_status() != NOT_CANCELED; }
    // Requests cancellation; the slicing thread notices at its next check.
    void cancel() { m_cancel_status.store(CANCELED_BY_USER, std::memory_order_release); }
    void cancel_internal() { m_cancel_status.store(CANCELED_INTERNAL, std::memory_order_release); }
    // Before the print runs again.
    void restart() { m_cancel_status.store(NOT_CANCELED, std::memory_order_release); }

    // One progress report (step -1 from every progress caller).
    void set_status(int percent, const std::string &message, unsigned int flags = 0, int warning_step = -1) const;
    // Tells the receiver that the warnings of `step` changed; with a print
    // object the report is about that object's step.
    void status_update_warnings(int step, PrintStateBase::WarningLevel level, const std::string &message,
                                const PrintObjectBase *print_object,
                                PrintStateBase::SlicingNotificationType type = PrintStateBase::SlicingNotificationType::Default) const;

    // Throws CanceledException when cancelled (acquire read).
    void throw_if_canceled() const
    {
        if (this->canceled())
            throw CanceledException();
    }
    PrintTryCancel make_try_cancel() const { return PrintTryCancel(this); }

    std::mutex &state_mutex() const { return m_state_mutex; }

    int  get_plate_index() const { return m_plate_index; }
    void set_plate_index(int index) { m_plate_index = index; }
    const std::string &get_plate_name() const { return m_plate_name; }
    void set_plate_name(std::string name) { m_plate_name = std::move(name); }
    bool no_check() const { return m_no_check; }
    void set_no_check(bool no_check) { m_no_check = no_check; }

    // The name an output file gets from an expanded name template: one path
    // component that cannot leave the chosen folder. Path separators, NUL and
    // other control characters become '_', a name of only dots or an empty one
    // is prefixed with '_'. Then, when the name holds no '.', the default
    // extension is added (with a '.' when it lacks one).
    static std::string sanitize_output_filename(const std::string &expanded, const std::string &default_ext);

protected:
    friend class PrintObjectBase;
    friend class PrintTryCancel;

    status_callback_type m_status_callback;
    cancel_callback_type m_cancel_callback = []() {};
    std::atomic<CancelStatus> m_cancel_status { NOT_CANCELED };
    // Guards the step tables of the print and all its objects.
    mutable std::mutex m_state_mutex;

    int         m_plate_index { 0 };
    std::string m_plate_name;
    // Skips the G-code path conflict check.
    bool m_no_check { false };
};

// The print side of the step tables: the print's own table, changed under its
// state mutex, with its cancel check and cancel callback.
template<class StepType, size_t COUNT>
class PrintBaseWithState : public PrintBase
{
public:
    bool is_step_done(StepType step) const { return m_state.is_done(step, this->state_mutex()); }
    PrintStateBase::StateWithTimeStamp step_state_with_timestamp(StepType step) const
    {
        return m_state.state_with_timestamp(step, this->state_mutex());
    }
    PrintStateBase::StateWithWarnings step_state_with_warnings(StepType step) const
    {
        return m_state.state_with_warnings(step, this->state_mutex());
    }

protected:
    bool set_started(StepType step)
    {
        return m_state.set_started(step, this->state_mutex(), [this]() { this->throw_if_canceled(); });
    }
    uint64_t set_done(StepType step)
    {
        auto [timestamp, dropped] = m_state.set_done(step, this->state_mutex(), [this]() { this->throw_if_canceled(); });
        if (dropped)
            this->status_update_warnings(int(step), PrintStateBase::WarningLevel::Notice, std::string(), nullptr);
        return timestamp;
    }
    // The caller holds the state mutex.
    bool invalidate_step(StepType step)
    {
        cancel_callback_type cancel = m_cancel_callback;
        return m_state.invalidate(step, cancel);
    }
    template<class StepTypeIterator>
    bool invalidate_steps(StepTypeIterator first, StepTypeIterator last)
    {
        cancel_callback_type cancel = m_cancel_callback;
        return m_state.invalidate_multiple(first, last, cancel);
    }
    bool invalidate_steps(std::initializer_list<StepType> steps) { return this->invalidate_steps(steps.begin(), steps.end()); }
    bool invalidate_all_steps()
    {
        cancel_callback_type cancel = m_cancel_callback;
        return m_state.invalidate_all(cancel);
    }
    bool is_step_started_unguarded(StepType step) const { return m_state.is_started_unguarded(step); }
    bool is_step_done_unguarded(StepType step) const { return m_state.is_done_unguarded(step); }

    // Called only by the thread running the step; reports after the mutex is
    // released.
    void active_step_add_warning(PrintStateBase::WarningLevel level, const std::string &message,
                                 PrintStateBase::SlicingNotificationType kind = PrintStateBase::SlicingNotificationType::Default)
    {
        auto [step, report] = m_state.active_step_add_warning(level, message, int(kind), this->state_mutex());
        if (report)
            this->status_update_warnings(step, level, message, nullptr, kind);
    }

    PrintState<StepType, COUNT> m_state;
};

// The object side reaches the print's lock, cancel callback and reports.
class PrintObjectBase : public ObjectBase
{
public:
    PrintObjectBase(const PrintObjectBase &)            = delete;
    PrintObjectBase &operator=(const PrintObjectBase &) = delete;

protected:
    PrintObjectBase() = default;
    ~PrintObjectBase() override = default;

    static std::mutex &state_mutex(const PrintBase *print) { return print->m_state_mutex; }
    static PrintBase::cancel_callback_type cancel_callback(const PrintBase *print) { return print->m_cancel_callback; }
    static void throw_if_canceled(const PrintBase *print) { print->throw_if_canceled(); }
    void status_update_warnings(const PrintBase *print, int step, PrintStateBase::WarningLevel level,
                                const std::string &message, PrintStateBase::SlicingNotificationType kind) const
    {
        print->status_update_warnings(step, level, message, this, kind);
    }
};

template<class PrintType, class StepType, size_t COUNT>
class PrintObjectBaseWithState : public PrintObjectBase
{
public:
    PrintType       *print() { return m_print; }
    const PrintType *print() const { return m_print; }

    bool is_step_done(StepType step) const { return m_state.is_done(step, state_mutex(m_print)); }
    PrintStateBase::StateWithTimeStamp step_state_with_timestamp(StepType step) const
    {
        return m_state.state_with_timestamp(step, state_mutex(m_print));
    }
    PrintStateBase::StateWithWarnings step_state_with_warnings(StepType step) const
    {
        return m_state.state_with_warnings(step, state_mutex(m_print));
    }

protected:
    explicit PrintObjectBaseWithState(PrintType *print) : m_print(print) {}

    bool set_started(StepType step)
    {
        const PrintBase *print = m_print;
        return m_state.set_started(step, state_mutex(print), [print]() { print->throw_if_canceled(); });
    }
    uint64_t set_done(StepType step)
    {
        const PrintBase *print = m_print;
        auto [timestamp, dropped] = m_state.set_done(step, state_mutex(print), [print]() { print->throw_if_canceled(); });
        if (dropped)
            this->status_update_warnings(print, int(step), PrintStateBase::WarningLevel::Notice, std::string(),
                                         PrintStateBase::SlicingNotificationType::Default);
        return timestamp;
    }
    // The caller holds the print's state mutex.
    bool invalidate_step(StepType step) { return m_state.invalidate(step, cancel_callback(m_print)); }
    template<class StepTypeIterator>
    bool invalidate_steps(StepTypeIterator first, StepTypeIterator last)
    {
        return m_state.invalidate_multiple(first, last, cancel_callback(m_print));
    }
    bool invalidate_steps(std::initializer_list<StepType> steps) { return this->invalidate_steps(steps.begin(), steps.end()); }
    bool invalidate_all_steps_without_cancel()
    {
        return m_state.invalidate_all([]() {});
    }
    bool is_step_started_unguarded(StepType step) const { return m_state.is_started_unguarded(step); }
    bool is_step_done_unguarded(StepType step) const { return m_state.is_done_unguarded(step); }

    void active_step_add_warning(PrintStateBase::WarningLevel level, const std::string &message,
                                 PrintStateBase::SlicingNotificationType kind = PrintStateBase::SlicingNotificationType::Default)
    {
        auto [step, report] = m_state.active_step_add_warning(level, message, int(kind), state_mutex(m_print));
        if (report)
            this->status_update_warnings(m_print, step, level, message, kind);
    }

    PrintType *m_print;
    PrintState<StepType, COUNT> m_state;
};

} // namespace Kerfa
