#include "core/platform/Platform.hpp"
#include "core/utils/Thread.hpp"
#include "core/utils/Time.hpp"
#include "core/utils/Version.hpp"

#include <gtest/gtest.h>

#include "core/utils/Parallel.hpp"

#include <cstring>
#include <mutex>
#include <pthread.h>
#include <set>

using namespace Kerfa;
using namespace Kerfa::Utils;

TEST(Time, FormatsInUtcAndLocal)
{
    EXPECT_EQ(time2str(0, TimeZone::utc, TimeFormat::date_at_time), "1970-01-01 at 00:00:00 UTC");
    EXPECT_EQ(time2str(0, TimeZone::utc, TimeFormat::iso8601_basic), "19700101T000000Z");
    const std::string local = time2str(0, TimeZone::local, TimeFormat::date_at_time);
    EXPECT_EQ(local.find("UTC"), std::string::npos);
    EXPECT_EQ(local.size(), std::string("1970-01-01 at 00:00:00").size());
    EXPECT_EQ(time2str(0, TimeZone(2), TimeFormat::date_at_time), "");
    EXPECT_EQ(time2str(0, TimeZone::utc, TimeFormat(2)), "");
}

TEST(Time, ParsesAndRejects)
{
    EXPECT_EQ(str2time("1970-01-02 at 00:00:00 UTC", TimeZone::utc, TimeFormat::date_at_time), 86400);
    EXPECT_EQ(str2time("1970-01-02 at 00:00:00", TimeZone::utc, TimeFormat::date_at_time), -1);
    EXPECT_EQ(str2time("19700101T000100Z", TimeZone::utc, TimeFormat::iso8601_basic), 60);
    EXPECT_EQ(str2time("19691231T235900Z", TimeZone::utc, TimeFormat::iso8601_basic), -1);
    EXPECT_EQ(str2time("garbage", TimeZone::utc, TimeFormat::iso8601_basic), -1);
    EXPECT_EQ(str2time("19700101T000100Z", TimeZone(5), TimeFormat::iso8601_basic), -1);
    const time_t now = get_current_time_utc();
    EXPECT_EQ(str2time(time2str(now, TimeZone::utc, TimeFormat::date_at_time), TimeZone::utc, TimeFormat::date_at_time), now);
    EXPECT_EQ(str2time(time2str(now, TimeZone::local, TimeFormat::date_at_time), TimeZone::local, TimeFormat::date_at_time), now);
}

namespace {
std::string current_thread_name()
{
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    return buf;
}
} // namespace

TEST(Time, DurationTexts)
{
    const std::pair<float, const char *> dhms[] = {
        { 0.5f, "0.500000s" }, { 1.f, "1.000000s" }, { 59.9f, "59s" },
        { 3600.f, "1h 0m 0s" }, { 90061.f, "1d 1h 1m 1s" }, { 125.f, "2m 5s" },
    };
    for (const auto &[t, text] : dhms)
        EXPECT_EQ(Kerfa::get_time_dhms(t), text) << t;

    const std::pair<const char *, const char *> shorts[] = {
        { "1h 29m 30s", "1h30m" }, { "1h 29m 29s", "1h29m" }, { "23h 59m 45s", "1d0h0m" },
        { "5m 7s", "5m7s" }, { "0.4s", "<1s" }, { "", "0s" }, { "42s", "42s" }, { "1d 2h 3m 4s", "1d2h3m" },
    };
    for (const auto &[in, out] : shorts)
        EXPECT_EQ(Kerfa::short_time(in), out) << in;
}

TEST(Thread, MainThreadIsRecorded)
{
    bool other_before = true;
    std::thread([&] { other_before = is_main_thread_active(); }).join();
    EXPECT_FALSE(other_before);
    save_main_thread_id();
    EXPECT_TRUE(is_main_thread_active());
    EXPECT_EQ(get_main_thread_id(), std::this_thread::get_id());
    bool other_after = true;
    std::thread([&] { other_after = is_main_thread_active(); }).join();
    EXPECT_FALSE(other_after);
    std::thread t([] {});
    EXPECT_FALSE(set_thread_name(t, "x"));
    t.join();
    EXPECT_FALSE(get_current_thread_name().has_value());
}

TEST(Thread, PoolWorkersAreNamedOnceAndCallerIsNot)
{
    set_current_thread_name("pool_caller");
    name_tbb_thread_pool_threads_set_locale();
    name_tbb_thread_pool_threads_set_locale(); // returns at once
    EXPECT_EQ(current_thread_name(), "pool_caller");

    std::mutex m;
    std::set<std::string> worker_names;
    const auto caller = std::this_thread::get_id();
    parallel_for(0, 2000, [&](int) {
        if (std::this_thread::get_id() == caller)
            return;
        std::string name = current_thread_name();
        std::lock_guard<std::mutex> lock(m);
        worker_names.insert(name);
    });
    for (const std::string &name : worker_names)
        EXPECT_EQ(name.rfind("kerfa_tbb_", 0), 0u) << name;
    // Workers use the "C" locale for C library number texts.
    parallel_for(0, 100, [&](int) {
        if (std::this_thread::get_id() != caller) {
            EXPECT_STREQ(localeconv()->decimal_point, ".");
        }
    });
}

TEST(Platform, DetectedBeforeMainAndNamed)
{
    EXPECT_EQ(platform(), Platform::Linux);
    EXPECT_NE(platform_flavor(), PlatformFlavor::Uninitialized);
    EXPECT_EQ(platform_to_string(Platform(3)), "OSX");
    EXPECT_EQ(platform_to_string(Platform(6)), "");
    EXPECT_EQ(platform_flavor_to_string(PlatformFlavor(10)), "OSXOnArm");
    EXPECT_EQ(platform_flavor_to_string(PlatformFlavor(11)), "");
}

TEST(Version, ConstantsAndHeader)
{
    EXPECT_STREQ(app_name(), "Corvane");
    EXPECT_STREQ(app_version(), "1.26.3.0");
    EXPECT_STREQ(KERFA_APP_KEY, "CorvaneZirevo");
    EXPECT_EQ(std::strlen(app_commit_hash()), 8u);
    EXPECT_EQ(std::strlen(app_build_time()), 15u);
    EXPECT_EQ(app_build_time()[8], '-');
}
