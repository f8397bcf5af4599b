#pragma once
// Folder of the test fixtures (tests/data). Compiled into one support unit, so
// the absolute path of a checkout is not baked into every test unit's flags
// and a fresh clone in another folder still hits the compiler cache.

#include <string>

namespace KerfaTest {

std::string test_data_dir();

} // namespace KerfaTest
