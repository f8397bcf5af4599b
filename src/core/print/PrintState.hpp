#pragma once
// Step tables of a print and of its objects: for every step its state
// (invalid, started, done), a time stamp of its last change and the warnings
// the step reported while it ran.
//
// Thread-safety: a table holds no lock of its own. The guarded operations take
// the print's state mutex as an argument and lock it; the unguarded readers and
// every invalidation expect the caller to hold it. Time stamps come from one
// process-wide atomic counter, so they grow strictly across all tables.

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

// Steps of a whole print, in value order (not the order of computation).
enum class PrintStep : unsigned int {
    WipeTower,
    SkirtBrim,
    GCodeExport,
    Reserved, // nothing starts or completes it
    Count
};

// Steps of one print object. The second names are aliases used by the object
// processing code.
enum class PrintObjectStep : unsigned int {
    Slice,
    Perimeters,
    CurledExtrusions,
    PrepareInfill,
    Infill,
    Ironing,
    Support,
    SimplifyWalls,
    SimplifySupport,
    OverhangsForLift,
    Reserved, // nothing starts or completes it
    SimplifyInfill,
    Count,

    EstimateCurledExtrusions = CurledExtrusions,
    SupportMaterial          = Support,
    SimplifyWall             = SimplifyWalls,
    SimplifySupportPath      = SimplifySupport,
    DetectOverhangsForLift   = OverhangsForLift,
};

constexpr size_t PrintStepCount       = size_t(PrintStep::Count);
constexpr size_t PrintObjectStepCount = size_t(PrintObjectStep::Count);

enum class StepState : int32_t { Invalid = 0, Started = 1, Done = 2 };

class PrintStateBase
{
public:
    enum class WarningLevel : int32_t { Notice = 0, Serious = 1 };

    // Kind of a warning: 0 is a plain warning; a step keeps at most one warning
    // of any other kind (a later report replaces the text).
    enum class SlicingNotificationType : int32_t {
        Default               = 0,
        SupportNeeded         = 2, // the support generator's advice
        EmptyOrThinLayers     = 3, // layers missing or too thin in an object
    };

    struct Warning
    {
        WarningLevel level { WarningLevel::Notice };
        bool         current { false }; // reported during the step's present run
        std::string  message;
        int32_t      message_id { 0 };  // the SlicingNotificationType it came with
    };

    struct StateWithTimeStamp
    {
        StepState state { StepState::Invalid };
        uint64_t  timestamp { 0 }; // 0 until the first change

        bool started() const { return state == StepState::Started; }
        bool done() const { return state == StepState::Done; }
        bool invalid() const { return state == StepState::Invalid; }
    };

    // One entry of a table.
    struct StateWithWarnings : StateWithTimeStamp
    {
        std::vector<Warning> warnings; // in the order first reported

        void mark_warnings_non_current()
        {
            for (Warning &w : warnings)
                w.current = false;
        }
    };
    using StepRecord = StateWithWarnings;

    // The counter's next value; every state change of every table takes one.
    static uint64_t next_timestamp() { return g_last_timestamp.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The last value handed out (0 at start-up).
    static uint64_t last_timestamp() { return g_last_timestamp.load(std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t> g_last_timestamp;
};

template<class StepType, size_t COUNT>
class PrintState : public PrintStateBase
{
public:
    using Step = StepType;

    PrintState() = default;

    StateWithTimeStamp state_with_timestamp(StepType step, std::mutex &mtx) const
    {
        std::scoped_lock lock(mtx);
        return this->state_with_timestamp_unguarded(step);
    }
    StateWithWarnings state_with_warnings(StepType step, std::mutex &mtx) const
    {
        std::scoped_lock lock(mtx);
        return m_records[index(step)];
    }
    bool is_started(StepType step, std::mutex &mtx) const { return this->state_with_timestamp(step, mtx).started(); }
    bool is_done(StepType step, std::mutex &mtx) const { return this->state_with_timestamp(step, mtx).done(); }

    StateWithTimeStamp state_with_timestamp_unguarded(StepType step) const { return m_records[index(step)]; }
    bool is_started_unguarded(StepType step) const { return m_records[index(step)].started(); }
    bool is_done_unguarded(StepType step) const { return m_records[index(step)].done(); }
    // -1 when no step runs.
    int active_step_unguarded() const { return m_active_step; }

    // Starts a step. Throws (through throw_if_canceled) before any change when
    // the print is cancelled. False when the step is done already: the caller
    // skips the work and nothing changes.
    template<class ThrowIfCanceled>
    bool set_started(StepType step, std::mutex &mtx, ThrowIfCanceled &&throw_if_canceled)
    {
        std::scoped_lock lock(mtx);
        throw_if_canceled();
        StepRecord &rec = m_records[index(step)];
        if (rec.done())
            return false;
        rec.state     = StepState::Started;
        rec.timestamp = next_timestamp();
        rec.mark_warnings_non_current();
        m_active_step = int(index(step));
        return true;
    }

    // Completes a step and drops the warnings this run did not report again.
    // Returns the new time stamp and whether any warning was dropped.
    template<class ThrowIfCanceled>
    std::pair<uint64_t, bool> set_done(StepType step, std::mutex &mtx, ThrowIfCanceled &&throw_if_canceled)
    {
        std::scoped_lock lock(mtx);
        throw_if_canceled();
        StepRecord &rec = m_records[index(step)];
        rec.state       = StepState::Done;
        rec.timestamp   = next_timestamp();
        m_active_step   = -1;
        const size_t before = rec.warnings.size();
        std::erase_if(rec.warnings, [](const Warning &w) { return !w.current; });
        return { rec.timestamp, rec.warnings.size() != before };
    }

    // The caller holds the state mutex. Calls `cancel` once when the step was
    // not invalid.
    template<class CancelationCallback>
    bool invalidate(StepType step, CancelationCallback &&cancel)
    {
        StepRecord &rec = m_records[index(step)];
        if (rec.invalid())
            return false;
        rec.state     = StepState::Invalid;
        rec.timestamp = next_timestamp();
        cancel();
        rec.mark_warnings_non_current();
        m_active_step = -1;
        return true;
    }

    // As invalidate() for every listed step; `cancel` runs at most once.
    template<class StepTypeIterator, class CancelationCallback>
    bool invalidate_multiple(StepTypeIterator first, StepTypeIterator last, CancelationCallback &&cancel)
    {
        bool invalidated = false;
        for (StepTypeIterator it = first; it != last; ++it) {
            StepRecord &rec = m_records[index(*it)];
            if (!rec.invalid()) {
                rec.state     = StepState::Invalid;
                rec.timestamp = next_timestamp();
                invalidated   = true;
            }
        }
        if (!invalidated)
            return false;
        cancel();
        for (StepTypeIterator it = first; it != last; ++it)
            m_records[index(*it)].mark_warnings_non_current();
        m_active_step = -1;
        return true;
    }

    // Every step, from the lowest value up; `cancel` runs at most once and
    // active_step is kept when nothing changed.
    template<class CancelationCallback>
    bool invalidate_all(CancelationCallback &&cancel)
    {
        bool invalidated = false;
        for (StepRecord &rec : m_records)
            if (!rec.invalid()) {
                rec.state     = StepState::Invalid;
                rec.timestamp = next_timestamp();
                invalidated   = true;
            }
        if (!invalidated)
            return false;
        cancel();
        for (StepRecord &rec : m_records)
            rec.mark_warnings_non_current();
        m_active_step = -1;
        return true;
    }

    // Adds or refreshes a warning of the running step. Returns the step and
    // whether the reporter should tell the status callback. With no step
    // running the warning is dropped and (-1, false) returned: a warning
    // belongs to its step and cannot be filed anywhere else.
    std::pair<int, bool> active_step_add_warning(WarningLevel level, const std::string &message, int message_id,
                                                 std::mutex &mtx)
    {
        std::scoped_lock lock(mtx);
        if (m_active_step < 0)
            return { -1, false };
        StepRecord &rec = m_records[size_t(m_active_step)];
        Warning *found = nullptr;
        for (Warning &w : rec.warnings)
            if (message_id != 0 ? w.message_id == message_id : (w.message_id == 0 && w.message == message)) {
                found = &w;
                break;
            }
        if (found == nullptr) {
            rec.warnings.push_back(Warning{ level, true, message, message_id });
            return { m_active_step, true };
        }
        if (found->message == message && found->level == level) {
            if (found->current)
                return { m_active_step, false };
            found->current = true;
            return { m_active_step, true };
        }
        found->message = message;
        found->level   = level;
        found->current = true;
        return { m_active_step, true };
    }

private:
    static size_t index(StepType step)
    {
        assert(size_t(step) < COUNT);
        return size_t(step);
    }

    std::array<StepRecord, COUNT> m_records {};
    int32_t m_active_step { -1 };
};

} // namespace Kerfa
