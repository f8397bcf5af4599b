#pragma once
// The settings store's fixture: a fresh data folder per test.

#include "core/config/AppConfig.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/TestTempDir.hpp"
#include "core/utils/Thread.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KerfaTest {

class AppConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Kerfa::save_main_thread_id();
        Kerfa::set_user_data_dir(tmp.str());
    }
    void TearDown() override { Kerfa::set_logging_level(4); }
    std::string conf() const { return tmp.str("CorvaneZirevo.conf"); }
    // Files left in the data folder besides the settings file.
    std::vector<std::string> other_files() const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(tmp.path()))
            if (e.path().filename() != "CorvaneZirevo.conf")
                out.push_back(e.path().filename().string());
        return out;
    }
    TempDir tmp;
};

} // namespace KerfaTest
