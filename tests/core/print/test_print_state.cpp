#include "core/print/PrintBase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace Kerfa;

namespace {

using Level = PrintStateBase::WarningLevel;
using Kind  = PrintStateBase::SlicingNotificationType;

// A print with only the step table; exposes the protected step operations.
class StatePrint : public PrintBaseWithState<PrintStep, PrintStepCount>
{
public:
    bool empty() const override { return true; }
    std::vector<ObjectID> print_object_ids() const override { return {}; }
    void clear() override {}
    bool finished() const override { return this->is_step_done(PrintStep::GCodeExport); }

    using PrintBaseWithState::active_step_add_warning;
    using PrintBaseWithState::set_done;
    using PrintBaseWithState::set_started;

    bool invalidate(PrintStep step)
    {
        std::scoped_lock lock(this->state_mutex());
        return this->invalidate_step(step);
    }
    bool invalidate(std::initializer_list<PrintStep> steps)
    {
        std::scoped_lock lock(this->state_mutex());
        return this->invalidate_steps(steps);
    }
    bool invalidate_all()
    {
        std::scoped_lock lock(this->state_mutex());
        return this->invalidate_all_steps();
    }
    int active_step()
    {
        std::scoped_lock lock(this->state_mutex());
        return m_state.active_step_unguarded();
    }
};

class StateObject : public PrintObjectBaseWithState<StatePrint, PrintObjectStep, PrintObjectStepCount>
{
public:
    explicit StateObject(StatePrint *print) : PrintObjectBaseWithState(print) {}
    using PrintObjectBaseWithState::active_step_add_warning;
    using PrintObjectBaseWithState::set_done;
    using PrintObjectBaseWithState::set_started;
    bool invalidate(PrintObjectStep step)
    {
        std::scoped_lock lock(state_mutex(m_print));
        return this->invalidate_step(step);
    }
    bool invalidate_all_without_cancel()
    {
        std::scoped_lock lock(state_mutex(m_print));
        return this->invalidate_all_steps_without_cancel();
    }
};

// Records every status report and checks that the state mutex is free while
// the callback runs.
struct Recorder
{
    std::vector<PrintBase::SlicingStatus> reports;
    bool mutex_was_free = true;

    void attach(StatePrint &print)
    {
        print.set_status_callback([this, &print](const PrintBase::SlicingStatus &s) {
            if (print.state_mutex().try_lock())
                print.state_mutex().unlock();
            else
                mutex_was_free = false;
            reports.push_back(s);
        });
    }
};

std::vector<std::string> messages(const PrintStateBase::StateWithWarnings &rec)
{
    std::vector<std::string> out;
    for (const auto &w : rec.warnings)
        out.push_back(w.message + (w.current ? "" : "(old)"));
    return out;
}

} // namespace

TEST(PrintState, NewTableIsInvalidWithNoActiveStep)
{
    StatePrint print;
    for (size_t s = 0; s < PrintStepCount; ++s) {
        auto rec = print.step_state_with_warnings(PrintStep(s));
        EXPECT_EQ(rec.state, StepState::Invalid);
        EXPECT_EQ(rec.timestamp, 0u);
        EXPECT_TRUE(rec.warnings.empty());
        EXPECT_FALSE(print.is_step_done(PrintStep(s)));
    }
    EXPECT_EQ(print.active_step(), -1);
}

// One table of transitions: the operation, the state it leaves, its result,
// whether the time stamp moved and how many times the cancel callback ran.
TEST(PrintState, TransitionsTable)
{
    enum class Op { Start, Done, Invalidate, InvalidateAll };
    struct Row
    {
        const char *name;
        std::vector<Op> setup;
        Op op;
        bool result;
        StepState after;
        bool new_timestamp;
        int cancels;
        int active_after; // -2: unchanged from before the operation
    };
    const std::vector<Row> rows = {
        { "start invalid", {}, Op::Start, true, StepState::Started, true, 0, 1 },
        { "start interrupted run again", { Op::Start }, Op::Start, true, StepState::Started, true, 0, 1 },
        { "start done is refused", { Op::Start, Op::Done }, Op::Start, false, StepState::Done, false, 0, -1 },
        { "done from started", { Op::Start }, Op::Done, true, StepState::Done, true, 0, -1 },
        { "done from invalid", {}, Op::Done, true, StepState::Done, true, 0, -1 },
        { "invalidate done", { Op::Start, Op::Done }, Op::Invalidate, true, StepState::Invalid, true, 1, -1 },
        { "invalidate started", { Op::Start }, Op::Invalidate, true, StepState::Invalid, true, 1, -1 },
        { "invalidate invalid", {}, Op::Invalidate, false, StepState::Invalid, false, 0, -2 },
        { "invalidate all on done", { Op::Start, Op::Done }, Op::InvalidateAll, true, StepState::Invalid, true, 1, -1 },
        { "invalidate all keeps active step when nothing changes", {}, Op::InvalidateAll, false, StepState::Invalid, false, 0, -2 },
    };
    const PrintStep step = PrintStep::SkirtBrim;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StatePrint print;
        int cancels = 0;
        print.set_cancel_callback([&cancels]() { ++cancels; });
        auto run = [&](Op op) -> bool {
            switch (op) {
            case Op::Start: return print.set_started(step);
            case Op::Done: print.set_done(step); return true;
            case Op::Invalidate: return print.invalidate(step);
            case Op::InvalidateAll: return print.invalidate_all();
            }
            return false;
        };
        for (Op op : row.setup)
            run(op);
        cancels = 0;
        const int active_before = print.active_step();
        const auto before = print.step_state_with_timestamp(step);
        EXPECT_EQ(run(row.op), row.result);
        const auto after = print.step_state_with_timestamp(step);
        EXPECT_EQ(after.state, row.after);
        EXPECT_EQ(after.timestamp != before.timestamp, row.new_timestamp);
        if (row.new_timestamp) {
            EXPECT_GT(after.timestamp, before.timestamp);
        }
        EXPECT_EQ(cancels, row.cancels);
        EXPECT_EQ(print.active_step(), row.active_after == -2 ? active_before : row.active_after);
    }
}

TEST(PrintState, InvalidatingSeveralStepsCancelsOnceAndOnlyOnChange)
{
    StatePrint print;
    int cancels = 0;
    print.set_cancel_callback([&cancels]() { ++cancels; });
    EXPECT_FALSE(print.invalidate({ PrintStep::WipeTower, PrintStep::SkirtBrim }));
    EXPECT_EQ(cancels, 0);

    print.set_started(PrintStep::WipeTower);
    print.set_done(PrintStep::WipeTower);
    print.set_started(PrintStep::SkirtBrim);
    print.set_done(PrintStep::SkirtBrim);
    const uint64_t t0 = print.step_state_with_timestamp(PrintStep::WipeTower).timestamp;
    EXPECT_TRUE(print.invalidate({ PrintStep::WipeTower, PrintStep::SkirtBrim, PrintStep::GCodeExport }));
    EXPECT_EQ(cancels, 1);
    const uint64_t t1 = print.step_state_with_timestamp(PrintStep::WipeTower).timestamp;
    const uint64_t t2 = print.step_state_with_timestamp(PrintStep::SkirtBrim).timestamp;
    EXPECT_LT(t0, t1);
    EXPECT_LT(t1, t2); // each step its own stamp, in list order
    EXPECT_EQ(print.step_state_with_timestamp(PrintStep::GCodeExport).timestamp, 0u);
}

TEST(PrintState, WarningsAreRefreshedNotAccumulated)
{
    StatePrint print;
    Recorder rec;
    rec.attach(print);
    const PrintStep step = PrintStep::WipeTower;

    // First run: three plain warnings, one of them repeated (reported once).
    ASSERT_TRUE(print.set_started(step));
    print.active_step_add_warning(Level::Notice, "a");
    print.active_step_add_warning(Level::Notice, "b");
    print.active_step_add_warning(Level::Notice, "b");
    print.active_step_add_warning(Level::Serious, "c");
    EXPECT_EQ(rec.reports.size(), 3u);
    print.set_done(step);
    EXPECT_EQ(rec.reports.size(), 3u); // nothing dropped, nothing to report

    // Second run reports "c" and "a" again (not "b"), "a" with a new level.
    rec.reports.clear();
    print.invalidate(step);
    ASSERT_TRUE(print.set_started(step));
    EXPECT_EQ(messages(print.step_state_with_warnings(step)), (std::vector<std::string>{ "a(old)", "b(old)", "c(old)" }));
    print.active_step_add_warning(Level::Serious, "c");
    print.active_step_add_warning(Level::Serious, "a");
    ASSERT_EQ(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[1].text, "a");
    EXPECT_EQ(rec.reports[1].warning_level, Level::Serious);
    EXPECT_EQ(rec.reports[1].flags, unsigned(PrintBase::SlicingStatus::PrintStepWarnings));
    EXPECT_EQ(rec.reports[1].warning_object_id, print.id());
    EXPECT_EQ(rec.reports[1].percent, -1);
    print.set_done(step);
    // "b" was stale: dropped, order of the others kept, one empty reload report.
    auto done = print.step_state_with_warnings(step);
    EXPECT_EQ(messages(done), (std::vector<std::string>{ "a", "c" }));
    ASSERT_EQ(rec.reports.size(), 3u);
    EXPECT_TRUE(rec.reports[2].text.empty());
    EXPECT_EQ(rec.reports[2].warning_step, int(step));
    EXPECT_TRUE(rec.mutex_was_free);
}

TEST(PrintState, WarningKindsKeepOneWarningEach)
{
    StatePrint print;
    ASSERT_TRUE(print.set_started(PrintStep::SkirtBrim));
    print.active_step_add_warning(Level::Notice, "layer 3 too thin", Kind::EmptyOrThinLayers);
    print.active_step_add_warning(Level::Notice, "layer 7 too thin", Kind::EmptyOrThinLayers);
    print.active_step_add_warning(Level::Notice, "x");
    print.active_step_add_warning(Level::Notice, "y");
    auto rec = print.step_state_with_warnings(PrintStep::SkirtBrim);
    EXPECT_EQ(messages(rec), (std::vector<std::string>{ "layer 7 too thin", "x", "y" }));
    EXPECT_EQ(rec.warnings[0].message_id, int(Kind::EmptyOrThinLayers));
}

TEST(PrintState, WarningWithoutRunningStepIsDropped)
{
    StatePrint print;
    Recorder rec;
    rec.attach(print);
    print.active_step_add_warning(Level::Serious, "nobody runs");
    EXPECT_TRUE(rec.reports.empty());
    for (size_t s = 0; s < PrintStepCount; ++s)
        EXPECT_TRUE(print.step_state_with_warnings(PrintStep(s)).warnings.empty());
}

TEST(PrintState, CancelBeforeAChangeLeavesTheRecord)
{
    StatePrint print;
    ASSERT_TRUE(print.set_started(PrintStep::WipeTower));
    print.active_step_add_warning(Level::Notice, "w");
    const auto before = print.step_state_with_warnings(PrintStep::WipeTower);
    print.cancel();
    EXPECT_THROW(print.set_done(PrintStep::WipeTower), CanceledException);
    EXPECT_THROW(print.set_started(PrintStep::SkirtBrim), CanceledException);
    EXPECT_THROW(print.make_try_cancel()(), CanceledException);
    const auto after = print.step_state_with_warnings(PrintStep::WipeTower);
    EXPECT_EQ(after.state, StepState::Started);
    EXPECT_EQ(after.timestamp, before.timestamp);
    EXPECT_EQ(messages(after), messages(before));
    EXPECT_EQ(print.step_state_with_timestamp(PrintStep::SkirtBrim).state, StepState::Invalid);
    EXPECT_EQ(print.active_step(), int(PrintStep::WipeTower));

    print.restart();
    EXPECT_NO_THROW(print.make_try_cancel()());
    EXPECT_NO_THROW(print.set_done(PrintStep::WipeTower));
}

TEST(PrintState, ObjectSideUsesThePrintsLockCancelAndReports)
{
    StatePrint print;
    Recorder rec;
    rec.attach(print);
    int cancels = 0;
    print.set_cancel_callback([&cancels]() { ++cancels; });
    StateObject object(&print);

    ASSERT_TRUE(object.set_started(PrintObjectStep::Perimeters));
    object.active_step_add_warning(Level::Serious, "thin wall");
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].flags, unsigned(PrintBase::SlicingStatus::ObjectStepWarnings));
    EXPECT_EQ(rec.reports[0].warning_object_id, object.id());
    EXPECT_EQ(rec.reports[0].warning_step, int(PrintObjectStep::Perimeters));
    object.set_done(PrintObjectStep::Perimeters);

    EXPECT_TRUE(object.invalidate(PrintObjectStep::Perimeters));
    EXPECT_EQ(cancels, 1);
    object.set_started(PrintObjectStep::Slice);
    EXPECT_TRUE(object.invalidate_all_without_cancel());
    EXPECT_EQ(cancels, 1);

    print.cancel();
    EXPECT_THROW(object.set_started(PrintObjectStep::Slice), CanceledException);
    EXPECT_TRUE(rec.mutex_was_free);
}

TEST(PrintState, TimestampsGrowAcrossPrintsAndThreads)
{
    StatePrint a, b;
    uint64_t last = PrintStateBase::last_timestamp();
    for (int i = 0; i < 3; ++i) {
        a.set_started(PrintStep::WipeTower);
        const uint64_t ta = a.step_state_with_timestamp(PrintStep::WipeTower).timestamp;
        b.set_started(PrintStep::SkirtBrim);
        const uint64_t tb = b.step_state_with_timestamp(PrintStep::SkirtBrim).timestamp;
        EXPECT_LT(last, ta);
        EXPECT_LT(ta, tb);
        last = tb;
    }

    // Two prints changing states at once never share a stamp.
    constexpr int N = 2000;
    std::vector<uint64_t> stamps_a, stamps_b;
    auto churn = [](StatePrint &p, std::vector<uint64_t> &out) {
        for (int i = 0; i < N; ++i) {
            p.set_started(PrintStep::GCodeExport);
            out.push_back(p.step_state_with_timestamp(PrintStep::GCodeExport).timestamp);
            p.invalidate(PrintStep::GCodeExport);
        }
    };
    std::thread ta([&]() { churn(a, stamps_a); });
    std::thread tb([&]() { churn(b, stamps_b); });
    ta.join();
    tb.join();
    std::vector<uint64_t> all = stamps_a;
    all.insert(all.end(), stamps_b.begin(), stamps_b.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_TRUE(std::is_sorted(stamps_a.begin(), stamps_a.end()));
}

TEST(PrintState, StatusReportsWithAndWithoutCallback)
{
    StatePrint print;
    EXPECT_NO_THROW(print.set_status(35, "Generating walls"));
    EXPECT_NO_THROW(print.status_update_warnings(0, Level::Notice, "", nullptr));
    Recorder rec;
    rec.attach(print);
    print.set_status(5, "Slicing", PrintBase::SlicingStatus::ReloadScene);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].percent, 5);
    EXPECT_EQ(rec.reports[0].text, "Slicing");
    EXPECT_EQ(rec.reports[0].flags, unsigned(PrintBase::SlicingStatus::ReloadScene));
    EXPECT_EQ(rec.reports[0].warning_step, -1);
    EXPECT_TRUE(rec.reports[0].warning_object_id.invalid());
}

TEST(PrintBase, OutputFilenameStaysOneComponent)
{
    struct Case
    {
        const char *expanded;
        const char *ext;
        const char *expected;
    };
    const Case cases[] = {
        { "out", ".gcode", "out.gcode" },
        { "out", "gcode", "out.gcode" },
        { "out.txt", ".gcode", "out.txt" },
        { "cube_PLA_1h2m", ".gcode", "cube_PLA_1h2m.gcode" },
        { "../../etc/passwd", ".gcode", ".._.._etc_passwd" },
        { "/tmp/x", ".gcode", "_tmp_x.gcode" },
        { "a\\b", ".gcode", "a_b.gcode" },
        { "line\nbreak\r", ".gcode", "line_break_.gcode" },
        { "..", ".gcode", "_.." },
        { ".", ".gcode", "_." },
        { "", ".gcode", "_.gcode" },
        { "name", "", "name" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expanded);
        const std::string name = PrintBase::sanitize_output_filename(c.expanded, c.ext);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
    }
    // A NUL inside the expansion cannot cut the name short.
    EXPECT_EQ(PrintBase::sanitize_output_filename(std::string("a\0b", 3), ".gcode"), "a_b.gcode");
}
