#pragma once
// Lists of names (option keys, group members) compared with a golden file
// under tests/data: one name per line, sorted, no repeats. A failure names
// each key that appeared or vanished, so a changed table says what changed
// rather than only that a count moved.
//
// With KERFA_UPDATE_GOLDEN=1 in the environment the file is rewritten from
// the list instead (the check then passes); review the diff before committing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KerfaTest {

// `golden` is a path relative to tests/data (e.g. "config/print_keys.txt").
::testing::AssertionResult MatchesGoldenKeys(std::vector<std::string> keys, const std::string &golden);

} // namespace KerfaTest
