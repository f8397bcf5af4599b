#include "TestData.hpp"

namespace KerfaTest {

std::string test_data_dir() { return KERFA_TEST_DATA_DIR; }

} // namespace KerfaTest
