#include "core/utils/Log.hpp"

#include "core/utils/Dirs.hpp"
#include "core/utils/TestTempDir.hpp"

#include <boost/log/trivial.hpp>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>

using namespace Kerfa;

TEST(Log, LevelNamesAndNumbers)
{
    struct Case { const char *name; unsigned level; };
    const Case cases[] = {{"fatal", 0}, {"error", 1}, {"warning", 2}, {"info", 3}, {"debug", 4}, {"trace", 5},
                          {"Info", 4}, {"", 4}, {"verbose", 4}};
    for (const Case &c : cases)
        EXPECT_EQ(level_string_to_boost(c.name), c.level) << c.name;
    EXPECT_EQ(get_string_logging_level(0), "fatal");
    EXPECT_EQ(get_string_logging_level(5), "trace");
    EXPECT_EQ(get_string_logging_level(1), "error");
    EXPECT_EQ(get_string_logging_level(42), "error");

    set_logging_level(9);
    EXPECT_EQ(get_logging_level(), 5u);
    set_logging_level(2);
    EXPECT_EQ(get_logging_level(), 2u);
    set_logging_level(4);
}

TEST(Log, MemorySizeText)
{
    struct Case { uint64_t bytes; const char *text; };
    const Case cases[] = {{0, "0MB"}, {499999, "0MB"}, {1499999, "1MB"}, {1500000, "2MB"},
                          {999999999, "1,000MB"}, {1234567890123ull, "1,234,568MB"}, {123456789012345678ull, "123,456,789,012MB"}};
    for (const Case &c : cases)
        EXPECT_EQ(format_memsize_MB(c.bytes), c.text);
    EXPECT_GT(total_physical_memory(), 0u);
}

TEST(Log, MemoryInfoDependsOnThreshold)
{
    set_logging_level(2);
    EXPECT_EQ(log_memory_info(), "");
    const std::string forced = log_memory_info(true);
    EXPECT_EQ(forced.rfind(" Resident memory: ", 0), 0u);
    EXPECT_NE(forced.find("; Peak memory usage: "), std::string::npos);
    EXPECT_EQ(forced.find("N/A"), std::string::npos);
    set_logging_level(3);
    EXPECT_FALSE(log_memory_info().empty());
    set_logging_level(4);
}

// The log file name, the record layout and the level filter, end to end.
TEST(Log, FileSinkNameFormatAndFilter)
{
    KerfaTest::TempDir tmp;
    set_user_data_dir(tmp.str("data"));
    set_log_path_and_level("CorvaneZirevo_1700000000.log", 3);
    BOOST_LOG_TRIVIAL(info) << "hello info";
    BOOST_LOG_TRIVIAL(debug) << "hidden debug";
    trace(1, "via trace");
    set_logging_level(0);
    BOOST_LOG_TRIVIAL(error) << "hidden error";
    BOOST_LOG_TRIVIAL(fatal) << "shown fatal";
    flush_logs();
    remove_log_sinks();
    set_logging_level(4);

    const auto file = tmp.path() / "data" / "log" / "CorvaneZirevo_1700000000.log.0";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string text = KerfaTest::read_file(file);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    const std::regex line(R"(\[(info|error|fatal)\]\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\[Thread 0x[0-9a-f]{16}\]:(hello info|via trace|shown fatal))");
    std::istringstream lines(text);
    std::string l;
    int count = 0;
    while (std::getline(lines, l)) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        ++count;
    }
    EXPECT_EQ(count, 3);
}

TEST(Log, EmptyFileNameWritesRecordsToStandardOutput)
{
    KerfaTest::TempDir tmp;
    set_user_data_dir(tmp.str());
    testing::internal::CaptureStdout();
    set_log_path_and_level("", 5);
    BOOST_LOG_TRIVIAL(warning) << "to the console";
    flush_logs();
    std::cout.flush();
    remove_log_sinks();
    const std::string out = testing::internal::GetCapturedStdout();
    set_logging_level(4);
    const std::regex line(R"(\[warning\]\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\[Thread 0x[0-9a-f]{16}\]:to the console\n)");
    EXPECT_TRUE(std::regex_search(out, line)) << out;
    // No file was opened for an empty name.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "log"));
}
