#include "support/GoldenKeys.hpp"
#include "support/TestData.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace KerfaTest {

namespace {

std::string list(const std::vector<std::string> &keys)
{
    std::string out;
    for (const std::string &key : keys)
        out += "\n    " + key;
    return out;
}

} // namespace

::testing::AssertionResult MatchesGoldenKeys(std::vector<std::string> keys, const std::string &golden)
{
    const std::string path = KerfaTest::test_data_dir() + "/" + golden;
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> repeated;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i] == keys[i - 1] && (repeated.empty() || repeated.back() != keys[i]))
            repeated.push_back(keys[i]);
    if (!repeated.empty())
        return ::testing::AssertionFailure() << "keys listed more than once:" << list(repeated);

    const char *update = std::getenv("KERFA_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string &key : keys)
            out << key << '\n';
        out.close();
        if (!out)
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }

    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "cannot read " << path << " (KERFA_UPDATE_GOLDEN=1 writes it)";
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            expected.push_back(line);
    if (!std::is_sorted(expected.begin(), expected.end()) || std::adjacent_find(expected.begin(), expected.end()) != expected.end())
        return ::testing::AssertionFailure() << path << " is not sorted or repeats a key";

    std::vector<std::string> appeared, vanished;
    std::set_difference(keys.begin(), keys.end(), expected.begin(), expected.end(), std::back_inserter(appeared));
    std::set_difference(expected.begin(), expected.end(), keys.begin(), keys.end(), std::back_inserter(vanished));
    if (appeared.empty() && vanished.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "keys differ from " << golden;
    if (!appeared.empty())
        failure << "\n  appeared (" << appeared.size() << "):" << list(appeared);
    if (!vanished.empty())
        failure << "\n  vanished (" << vanished.size() << "):" << list(vanished);
    return failure;
}

} // namespace KerfaTest
