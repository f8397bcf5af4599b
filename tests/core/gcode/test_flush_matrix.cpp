#include "core/Exception.hpp"
#include "core/gcode/FilamentSequence.hpp"
#include "core/gcode/FlushMatrix.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

TEST(FlushMatrix, ReadsRowsFromChangedFromExtruder)
{
    const FlushMatrix m = read_flush_matrix({ 0, 1, 2, 3, 0, 5, 6, 7, 0 }, 3);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0][2], 2.f);
    EXPECT_EQ(m[1][0], 3.f);
    EXPECT_EQ(m[2][1], 7.f);
    // A larger matrix serves fewer extruders; values past n x n are ignored.
    EXPECT_EQ(read_flush_matrix({ 0, 1, 2, 3, 0, 5, 6, 7, 0, 99 }, 2).size(), 3u);
    EXPECT_EQ(flush_matrix_side(10), 3u);
}

TEST(FlushMatrix, TooSmallForTheExtrudersIsAConfigurationError)
{
    for (size_t values : { 0, 1, 4, 8 }) {
        try {
            read_flush_matrix(std::vector<double>(values, 1.), 3);
            FAIL() << values << " values accepted for 3 extruders";
        } catch (const ConfigurationError &e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("flush_volumes_matrix"), std::string::npos) << what;
            EXPECT_NE(what.find("3 extruders"), std::string::npos) << what;
        }
    }
}

TEST(FilamentSequence, ReadsAndWritesTheStoredForm)
{
    const std::vector<LayerPrintSequence> two = { { { 1, 5 }, { 2, 1, 3 } }, { { 6, 20 }, { 3, 2, 1 } } };
    int count = -1;
    std::vector<int> flat { 42 };
    get_other_layers_print_sequence(two, count, flat);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flat, (std::vector<int> { 1, 5, 2, 1, 3, 6, 20, 3, 2, 1 }));
    EXPECT_EQ(get_other_layers_print_sequence(count, flat), two);

    get_other_layers_print_sequence({}, count, flat);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(flat.empty());

    EXPECT_TRUE(get_other_layers_print_sequence(0, { 1, 2, 3 }).empty());
    EXPECT_TRUE(get_other_layers_print_sequence(2, {}).empty());
    // Left-over values at the end are ignored.
    const auto cut = get_other_layers_print_sequence(2, { 1, 2, 7, 3, 4, 8, 9 });
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1], (LayerPrintSequence { { 3, 4 }, { 8 } }));
}

TEST(FilamentSequence, MalformedStoredFormIsAConfigurationError)
{
    EXPECT_THROW(get_other_layers_print_sequence(3, { 1, 2, 3, 4, 5 }), ConfigurationError); // slices of 1
    EXPECT_THROW(get_other_layers_print_sequence(-1, { 1, 2 }), ConfigurationError);
}
