// Templates and what they expand to, over the whole language: text, code
// blocks, conditional blocks, values and operators, variables of every kind,
// the bracket forms and the built-in functions.

#include "MacroFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kerfa;
using KerfaTest::MacroRunner;

namespace {

struct Case
{
    const char *templ;
    const char *expected;
};

void expect_expansions(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        MacroRunner runner;
        EXPECT_EQ(runner.error_of(c.templ), std::string("no error: ") + c.expected) << "template: " << c.templ;
    }
}

} // namespace

TEST(MacroExpansion, TextAndBlocks)
{
    expect_expansions({
        { "", "" },
        { "G28 ; home\nG1 Z5\n", "G28 ; home\nG1 Z5\n" },
        { "  \n\t\r G28\n  ", "G28\n  " },
        { "\xc3\xa9 start", "\xc3\xa9 start" },
        { "a}b", "a}b" },
        { "{1 + 2}", "3" },
        { "{1;2}", "12" },
        { "{;;1;;}", "1" },
        { "{ 1 }x{ 2 }", "1x2" },
        { "{\n1\n}", "1" },
        { "{local a = 3; a = a + 1}", "" },
        { "{local a = 3; a}", "3" },
        { "A{if true}B{endif}C", "ABC" },
        { "{if 1 == 1}a{else}b{endif}", "a" },
        { "{if 1 == 2}a{elsif 2 == 2}b{else}c{endif}", "b" },
        { "{if false}a{elsif false}b{endif}", "" },
        { "{if false}a{else}b{endif}", "b" },
        { "{if true}a{elsif true}b{else}c{endif}", "a" },
        { "{if true then 1 else 2 endif}", "1" },
        { "{if false then 1; 2 elsif true then 3; 4 else 5 endif}", "34" },
        { "{if false then 1 else}x{endif}", "x" },
        { "{if false}{1/0}{\"a\" - 1}{endif}ok", "ok" },
        { "{if false}{undefined_name}{random(1, 2)}{endif}", "" },
        { "{if true}{if false}x{else}y{endif}{endif}", "y" },
        { "{if false}{if true}x{else}y{endif}{endif}z", "z" },
        { "{true ? 1 : undefined_name}", "1" },
        { "{false ? 1/0 : 2}", "2" },
        { "{1 < 2 ? \"yes\" : \"no\"}", "yes" },
        { "{true ? false ? 1 : 2 : 3}", "2" },
        { "{\"[bracket]\" + \"{brace}\"}", "[bracket]{brace}" },
    });
}

TEST(MacroExpansion, ValuesAndOperators)
{
    expect_expansions({
        // Integer and floating arithmetic
        { "{1/2}", "0" },
        { "{1/2.0}", "0.5" },
        { "{7 % -2}", "1" },
        { "{-7 % 2}", "-1" },
        { "{7.5 % 2}", "1.5" },
        { "{-7 / 2}", "-3" },
        { "{1 + 2 * 3}", "7" },
        { "{(1 + 2) * 3}", "9" },
        { "{2 * 3 % 4}", "2" },
        { "{1 -2}", "-1" },
        { "{- -2}", "2" },
        // Rendering of doubles
        { "{2.0}", "2" },
        { "{4/2.0}", "2" },
        { "{1/3.0}", "0.333333" },
        { "{1000000.0}", "1e+06" },
        { "{123456.7}", "123457" },
        { "{-0.0}", "-0" },
        { "{0.00001}", "1e-05" },
        // Literals
        { "{007}", "7" },
        { "{5.}", "5" },
        { "{.5}", "0.5" },
        { "{1e3}", "1000" },
        { "{1E-3}", "0.001" },
        { "{\"a\\nb\"}", "a\nb" },
        { "{\"q\\\"q\"}", "q\"q" },
        { "{\"back\\\\slash\"}", "back\\slash" },
        { "{\"cr\\r\"}", "cr\r" },
        { "{\"\xc3\xa9t\xc3\xa9\"}", "\xc3\xa9t\xc3\xa9" },
        // Conversions
        { "{int(3.99)}", "3" },
        { "{int(-3.99)}", "-3" },
        { "{round(2.5)}", "3" },
        { "{round(-2.5)}", "-3" },
        { "{int(1e10)}", "2147483647" },
        { "{int(-1e10)}", "-2147483648" },
        { "{round(7)}", "7" },
        // Texts joined by "+"
        { "{\"a\" + 1}", "a1" },
        { "{1 + \"a\"}", "1a" },
        { "{1 + 2 + \"a\"}", "3a" },
        { "{\"a\" + 1 + 2}", "a12" },
        { "{\"z=\" + 0.1 * 3}", "z=0.3" },
        { "{1.5 + \"mm\"}", "1.5mm" },
        { "{true + \"x\"}", "truex" },
        { "{+\"a\"}", "a" },
        // 32-bit wrapping
        { "{smallest + -1}", "2147483647" },
        { "{big + 1}", "-2147483648" },
        { "{big * 2}", "-2" },
        { "{smallest / -1}", "-2147483648" },
        { "{smallest % -1}", "0" },
        { "{-smallest}", "-2147483648" },
        // Comparisons
        { "{1 == 1.000000001}", "true" },
        { "{1 == 1.0000001}", "false" },
        { "{0.1 + 0.2 == 0.3}", "true" },
        { "{3 == 3}", "true" },
        { "{\"abc\" < \"abd\"}", "true" },
        { "{\"ab\" < \"abc\"}", "true" },
        { "{\"b\" > \"abc\"}", "true" },
        { "{10 < \"9\"}", "true" },
        { "{\"10\" == 10}", "true" },
        { "{0.1 == \"0.1\"}", "true" },
        { "{true == \"true\"}", "true" },
        { "{true == false}", "false" },
        { "{1 <> 2}", "true" },
        { "{1 != 1}", "false" },
        { "{2 <= 2}", "true" },
        { "{2 >= 3}", "false" },
        { "{1 < 2 == true}", "true" },
        // Logic
        { "{!true}", "false" },
        { "{not false}", "true" },
        { "{true and false}", "false" },
        { "{true && true}", "true" },
        { "{false or true}", "true" },
        { "{false || false}", "false" },
        { "{false or true and false}", "false" },
    });
}

TEST(MacroExpansion, ReadingVariables)
{
    expect_expansions({
        { "{layer_height}", "0.2" },
        { "{wall_loops + 1}", "4" },
        { "{printer_notes}", "VENDOR_X model\nline two" },
        { "{spiral_mode}", "false" },
        { "{fan_min}", "35" },
        { "{fan_list[1]}", "40" },
        { "{bridge_acceleration}", "1500" },
        { "{infill_anchor}", "0.25" },
        { "{infill_anchor_max}", "12" },
        { "{origin}", "1.5,2" },
        { "{gcode_flavor}", "klipper" },
        { "{flavors[0]}", "1" },
        { "{printable_area[1]}", "[200, 20.5]" },
        { "{nozzle_temperature[1]}", "220" },
        { "{nozzle_temperature[5]}", "215" },
        { "{nozzle_temperature[idx]}", "220" },
        { "{nozzle_temperature[idx - 1]}", "215" },
        { "{nozzle_diameter[0]}", "0.4" },
        { "{filament_type[1]}", "PETG" },
        { "{filament_soluble[1]}", "true" },
        { "{retract_nullable[1]}", "1.5" },
        { "{is_nil(retract_nullable[0])}", "true" },
        { "{is_nil(retract_nullable[1])}", "false" },
        { "{is_nil(layer_height)}", "false" },
        { "{empty(empty_ints)}", "true" },
        { "{empty(nozzle_diameter)}", "false" },
        { "{size(nozzle_diameter)}", "2" },
        { "{size(empty_strings)}", "0" },
        // Names that only begin with a reserved word, and words that are not reserved.
        { "{local int_value = 2; local orca = 3; int_value + orca}", "5" },
        { "{local then = 1; then}", "1" },
        // A comparison statement after a variable is not an assignment.
        { "{wall_loops == 3}", "true" },
        { "{printer_notes=~/.*line two/}", "true" },
        // The bracket forms write the options' text forms.
        { "[layer_height]", "0.2" },
        { "[nozzle_temperature]", "215" },
        { "[nozzle_temperature_1]", "220" },
        { "[nozzle_temperature_]", "215" },
        { "[nozzle_temperature_7]", "215" },
        { "[nozzle_temperature[idx]]", "220" },
        { "[ filament_type [ idx ] ]", "PETG" },
        { "[filament_type_1]", "PETG" },
        { "[printer_notes]", "VENDOR_X model\\nline two" },
        { "[gcode_flavor]", "klipper" },
        { "T[wall_loops] L{layer_height}", "T3 L0.2" },
    });
}

TEST(MacroExpansion, LocalGlobalAndOutputVariables)
{
    expect_expansions({
        { "{local a = 3; a = 2.7; a}", "2" },
        { "{local s = \"x\"; s = 1.5; s}", "1.5" },
        { "{local n = 1.5; local n = 2; n}", "2" },
        { "{local a = 1; local a = 2; a}", "2" },
        { "{local b = true; b = 1 > 2; b}", "false" },
        { "{local v = (1, 2.5); v[0]}", "1" },
        { "{local v = (1, 2); v[1] = 7.9; v[1]}", "7" },
        { "{local v = (\"a\", 1); v[1] + size(v)}", "12" },
        { "{local v = (true, false); v[1]}", "false" },
        { "{local v = repeat(3, 0); size(v)}", "3" },
        { "{local v = repeat(0, 1); empty(v)}", "true" },
        { "{local v = repeat(2, \"ab\"); v[1]}", "ab" },
        { "{local v = (1, 2, 3); v[5]}", "1" },
        { "{local v = (1, 2); local w = (5, 6, 7); v = w; size(v) + v[2]}", "10" },
        { "{local v = (\"a\"); v = empty_strings; size(v)}", "0" },
        { "{local v = (1.5, 2); v = repeat(2, 4); v[1]}", "4" },
        { "{local s = (\"a\", \"b\"); s = (1, true); s[1]}", "true" },
        { "{local v = (0.5, 1); v = nozzle_diameter; v[1]}", "0.6" },
        { "{local x = 1; x = (5); x}", "5" },
        { "{local x = 1; x = (1 + 2); x}", "3" },
        { "{local y = (5); size(y)}", "1" },
        { "{global g = 5; g = g * 2; g}", "10" },
        { "{position[2] = 1.5; position[2]}", "1.5" },
        { "{out_int = 2.9; out_int}", "2" },
        { "{out_float = 3; out_float / 2}", "1.5" },
        { "{out_bool = true; out_bool}", "true" },
        { "{out_string = 12; out_string + \"!\"}", "12!" },
        { "{out_ints = (4, 5.9); out_ints[1]}", "5" },
        { "{out_percents[0] = 50; out_percents[0]}", "50" },
        { "{e_retracted = repeat(3, 1.5); size(e_retracted)}", "3" },
        { "{out_bools = repeat(2, false); out_bools[1]}", "false" },
        // Whole-list forms leave lists of other element types as they are.
        { "{out_points = (1, 2); size(out_points)}", "1" },
        { "{out_percents = repeat(3, 1); size(out_percents)}", "1" },
        // Declarations in a branch not taken create nothing.
        { "{if false}{local q = 1}{endif}{local q = \"new\"; q}", "new" },
    });
}

TEST(MacroExpansion, BuiltInFunctions)
{
    expect_expansions({
        { "{min(2, 3)}", "2" },
        { "{min(3, 2.5)}", "2.5" },
        { "{max(1, 1.0)}", "1" },
        { "{max(2, 7)}", "7" },
        { "{max(layer_height, 0.1) * 10}", "2" },
        { "{digits(3.14159, 6, 2)}", "  3.14" },
        { "{zdigits(3.14159, 6, 2)}", "003.14" },
        { "{digits(2.5, 3)}", "  3" },
        { "{digits(-2.5, 3)}", " -3" },
        { "{zdigits(7, 3)}", "007" },
        { "{zdigits(-7, 4)}", "-007" },
        { "{digits(12345, 2)}", "12345" },
        { "{digits(1, -5)}", "1" },
        { "{digits(1, 100)}", "                                                               1" },
        { "{digits(0.5, 0, 3)}", "0.500" },
        { "{one_of(\"abc\", \"x\", /a.c/)}", "true" },
        { "{one_of(\"abc\", /b/)}", "false" },
        { "{one_of(\"abc\", ~\"a.*\")}", "true" },
        { "{one_of(\"abc\")}", "false" },
        { "{one_of(\"a\", \"a\", 5)}", "true" },
        { "{one_of(filament_type[1], \"PLA\" \"PETG\")}", "true" },
        { "{\"abc\" =~ /abc/}", "true" },
        { "{\"abc\" =~ /b/}", "false" },
        { "{\"abc\" !~ /b/}", "true" },
        { "{\"a/b\" =~ /a\\/b/}", "true" },
        { "{printer_notes =~ /.*VENDOR_X.*/}", "true" },
        { "{interpolate_table(5, (0, 0), (10, 100))}", "50" },
        { "{interpolate_table(10, (0, 0), (10, 100))}", "100" },
        { "{interpolate_table(0.00002, (0, 1), (0.00005, 3))}", "2" },
        { "{interpolate_table(-0.00005, (0, 0), (10, 10))}", "0" },
        { "{interpolate_table(10.00005, (0, 0), (10, 10))}", "10" },
        { "{interpolate_table(0, (0, 1), (0, 5), (10, 9))}", "1" },
        { "{interpolate_table(5, (0, 1), (0, 5), (10, 9))}", "7" },
        { "{interpolate_table(layer_height, (0, 0) (1, 10))}", "2" },
        { "{interpolate_table(3, (3, 7))}", "7" },
        { "{interpolate_table(3.00005, (3, 7))}", "7" },
    });
}
