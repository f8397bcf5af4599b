// Bad templates and their whole reports: the line number, the message (or
// the expected element), the offending line and the caret under the failing
// position, which follows the source range of the value or name at fault.

#include "MacroFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kerfa;
using KerfaTest::MacroRunner;

namespace {

struct Case
{
    std::string templ;
    std::string expected;
};

// head: ": message" for finished messages, ". sentence" for grammar elements.
std::string report(int line, const std::string &head, const std::string &src_line, size_t column)
{
    return "Parsing error at line " + std::to_string(line) + head + "\n" + src_line + "\n" + std::string(column, ' ') + "^\n";
}

// A one-line template failing with a finished message.
Case fails(const std::string &templ, const std::string &message, size_t column) { return { templ, report(1, ": " + message, templ, column) }; }
// A one-line template failing on a grammar element.
Case expects(const std::string &templ, const std::string &sentence, size_t column) { return { templ, report(1, ". " + sentence, templ, column) }; }

void expect_reports(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        MacroRunner runner;
        EXPECT_EQ(runner.error_of(c.templ), c.expected) << "template: " << c.templ;
    }
}

} // namespace

TEST(MacroErrors, OperatorsRefuseKindsAtTheOperandAtFault)
{
    expect_reports({
        fails("{1 + true}", "Cannot add non-numeric types.", 5),
        fails("{true + 1}", "Cannot add non-numeric types.", 1),
        fails("{true < false}", "Cannot compare the types.", 1),
        fails("{1 == true}", "Cannot compare the types.", 1),
        fails("{1 < 2 < 3}", "Cannot compare the types.", 1),
        fails("{1 > 0 or 2}", "Cannot apply logical operation to non-boolean operators.", 1),
        fails("{1 > 0 or x}", "Not a variable name", 10),
        fails("{-\"a\"}", "Cannot apply unary minus operator.", 2),
        fails("{not 1}", "Cannot apply a not operator.", 5),
        fails("{int(\"3\")}", "Cannot convert to integer.", 5),
        fails("{round(true)}", "Cannot round a non-numeric value.", 7),
        fails("{\"a\" - 1}", "Cannot subtract non-numeric types.", 1),
        fails("{1 - \"a\"}", "Cannot subtract non-numeric types.", 5),
        fails("{\"ab\" * 2}", "Cannot multiply with non-numeric type.", 1),
        fails("{\"x\" / 0}", "Cannot divide a non-numeric type.", 1),
        fails("{1 / 0}", "Division by zero", 5),
        fails("{1 % 0.0}", "Division by zero", 5),
        fails("{1 / \"2\"}", "Cannot divide with a non-numeric type.", 5),
        fails("{if 1 + 1}a{endif}", "Not a boolean expression", 4),
        fails("{if \"a\"}x{endif}", "Not a boolean expression", 4),
        fails("{1 ? 2 : 3}", "Not a boolean expression", 1),
        // An elsif condition is evaluated even after a taken branch.
        fails("{if 1 == 1}a{elsif q}b{endif}", "Not a variable name", 19),
    });
}

TEST(MacroErrors, VariablesIndexingAndAssignment)
{
    expect_reports({
        fails("{undefined_name}", "Not a variable name", 1),
        fails("{nozzle_diameter[1.0]}", "Non-integer index is not allowed to address a vector variable.", 17),
        fails("{layer_height[0]}", "Cannot index a scalar variable", 1),
        fails("{nozzle_diameter[-1]}", "Referencing a vector variable with a negative index", 1),
        fails("{nozzle_diameter}", "Referencing a vector variable when scalar is expected", 1),
        fails("{nozzle_diameter + 1}", "Referencing a vector variable when scalar is expected", 1),
        fails("{is_nil(nozzle_diameter)}", "Referencing a vector variable when scalar is expected", 8),
        fails("{empty_ints[0]}", "Indexing an empty vector variable", 1),
        fails("{retract_nullable[0]}", "Trying to reference an undefined (nil) element of vector of optional values", 1),
        fails("{origin3}", "Unsupported scalar variable type", 1),
        fails("{fop_list[0]}", "Unsupported vector variable type", 1),
        fails("{line_width}", "FloatOrPercent variable failed to resolve the \"ratio_over\" dependencies", 1),
        fails("{empty(layer_height)}", "parameter of empty() is not a vector variable", 7),
        fails("{size(nozzle_diameter[0])}", "parameter of size() is not a vector variable", 6),
        fails("[no_such]", "Variable does not exist", 1),
        fails("[layer_height_1]", "Trying to index a scalar variable", 1),
        fails("[nozzle_temperature_x]", "Invalid vector index", 20),
        fails("[nozzle_temperature[layer_height]]", "Indexing variable has to be integer", 1),
        fails("[nozzle_temperature[negative]]", "Negative vector index", 1),
        fails("[nozzle_temperature[no_such]]", "Variable does not exist", 1),
        fails("[empty_ints_0]", "Indexing an empty vector variable", 1),
        fails("[retract_nullable_0]", "Trying to reference an undefined (nil) element of vector of optional values", 1),
        fails("{local layer_height = 1}", "Symbol is already defined in read-only system dictionary", 7),
        fails("{local position = 1}", "Symbol is already defined as system output variable", 7),
        fails("{local a = 1; global a = 2}", "Variable name already defined in local scope", 21),
        fails("{global g = 1; local g = 2}", "Variable name already defined in global scope", 21),
        fails("{local v = ()}", "Cannot create vector variable from an empty initializer list, because its type cannot be deduced.", 7),
        fails("{local v = (1, true)}", "Right side is not valid: Mixing numeric and boolean types.", 12),
        fails("{local v = (1); local v = 2}", "Cannot assign a scalar value to a vector variable.", 26),
        fails("{local x = 1; x = (1, 2)}", "Cannot assign a vector value to a scalar variable.", 14),
        fails("{local x = 1; x = repeat(2, 1)}", "Cannot assign a vector value to a scalar variable.", 28),
        fails("{local x = 1; local x = repeat(2, 1)}", "Cannot assign a vector value to a scalar variable.", 34),
        fails("{layer_height = 1}", "Cannot modify a read-only variable", 1),
        fails("{nozzle_diameter[0] = 1}", "Cannot modify a read-only variable", 1),
        fails("{local v = (1, 2); v = layer_height}", "Cannot assign scalar to a vector", 19),
        fails("{local v = (1, 2); v = all_nil}", "Some elements of the right hand side vector variable of optional values are undefined (nil)", 23),
        fails("{local v = (1, 2); v = empty_ints}", "Some elements of the right hand side vector variable of optional values are undefined (nil)", 23),
        fails("{local v = (1.5, 2); v = nozzle_temperature}", "Left hand side is a float vector, while the right hand side is not.", 21),
        fails("{local v = (1, 2); v = nozzle_diameter}", "Left hand side is an int vector, while the right hand side is not.", 19),
        fails("{local v = (\"a\"); v = nozzle_diameter}", "Left hand side is a string vector, while the right hand side is not.", 18),
        fails("{local v = (true); v = nozzle_diameter}", "Left hand side is a bool vector, while the right hand side is not.", 19),
        fails("{out_points = nozzle_diameter}", "Left hand side / right hand side vectors are not compatible.", 1),
        fails("{local v = (1, 2); v = 3}", "Referencing an output vector variable when scalar is expected", 19),
        expects("{local v = (1, 2); v = (1, 2) + 1}", "Expecting tag literal-char", 29),
        fails("{local v = (1, 2); v[2] = 1}", "Index out of range", 19),
        fails("{local v = (1, 2); v[0] = \"a\"}", "Right side is not a numeric expression", 26),
        fails("{out_ints = (1, \"a\")}", "Right side is not a numeric expression", 16),
        fails("{out_bools = (true, 1)}", "Right side is not a boolean expression", 20),
        fails("{out_bool = 1}", "Right side is not a boolean expression", 12),
        fails("{out_fop = 1}", "Unsupported output scalar variable type", 1),
        fails("{out_points[0] = 1}", "Unsupported output vector variable type", 1),
        fails("{local v = repeat(2.0, 1)}", "Expected number of elements to fill a vector with.", 18),
        fails("{local v = repeat(-1, 1)}", "Negative number of elements specified.", 18),
        fails("{local v = repeat(10000001, 1)}", "Too many elements specified.", 18),
        fails("{e_retracted = repeat(2, \"a\")}", "Right side is not a numeric expression", 25),
    });
}

TEST(MacroErrors, BuiltInFunctions)
{
    expect_reports({
        fails("{min(1, \"a\")}", "Not a numeric type.", 8),
        fails("{min(true, 1)}", "Not a numeric type.", 5),
        fails("{max(1, 2 > 1)}", "Not a numeric type.", 8),
        fails("{digits(\"a\", 3)}", "Not a numeric type.", 8),
        fails("{digits(1.0, 3.0)}", "digits: second parameter must be integer", 13),
        fails("{zdigits(1, 3, 1.5)}", "digits: third parameter must be integer", 15),
        fails("{one_of(\"a\", 5, \"a\")}", "one_of(): Pattern has to be a string value", 8),
        fails("{one_of(5, \"a\")}", "one_of(): First parameter (the string to match against) has to be a string value", 8),
        fails("{one_of(5, /a/)}", "one_of(): First parameter (the string to match against) has to be a string value", 8),
        fails("{one_of(\"a\", ~\"(\")}", "Regular expression compilation failed", 14),
        fails("{5 =~ /5/}", "Left hand side of a regex match must be a string.", 1),
        fails("{interpolate_table(\"a\", (0, 0))}", "Interpolation value must be a number.", 19),
        fails("{interpolate_table(1, (true, 0))}", "X value of a table point must be a number.", 23),
        fails("{interpolate_table(1, (0, \"y\"))}", "Y value of a table point must be a number.", 26),
        fails("{interpolate_table(5, (10, 1), (0, 2))}", "X coordinates of the table must be increasing", 23),
        fails("{interpolate_table(1, (0, 0), (2, 2), (1, 1))}", "X coordinates of the table must be increasing", 31),
        fails("{interpolate_table(11, (0, 0), (10, 10))}", "Interpolation value is outside the table range", 19),
        fails("{interpolate_table(1,)}", "Interpolation value is outside the table range", 19),
    });
}

TEST(MacroErrors, SyntaxAndLexicalErrors)
{
    expect_reports({
        expects("{min(1, 2}", "Expecting tag literal-char", 9),
        expects("{1 +}", "Expecting an expression.", 4),
        expects("{1 2}", "Expecting tag literal-char", 2),
        expects("{1 == 1 x}", "Expecting tag literal-char", 7),
        expects("{}", "Unknown syntax error", 0),
        expects("a{endif}", "Unknown syntax error", 1),
        expects("a [1]", "Expecting a legacy variable expansion format", 3),
        expects("[]", "Expecting a legacy variable expansion format", 1),
        expects("{if}x{endif}", "Expecting a boolean expression.", 3),
        expects("{if true x}{endif}", "Not an {if}{else}{endif} macro.", 8),
        expects("{if true}a", "Expecting tag literal-char", 10),
        expects("{if true then 1 2 endif}", "Expecting tag literal-char", 15),
        expects("{if true}a{else}b{}", "Expecting tag endif", 18),
        expects("{if false}{1 +}{endif}", "Expecting an expression.", 14),
        expects("{nozzle_diameter[0}", "Expecting tag literal-char", 18),
        expects("{(1}", "Expecting tag literal-char", 3),
        expects("{local = 1}", "Expecting an identifier.", 6),
        expects("{local a 1}", "Expecting tag literal-char", 8),
        expects("{local a = 1; a = }", "Expecting a conditional expression.", 17),
        expects("{\"a\" =~ \"a\"}", "Expecting a regular expression.", 7),
        expects("{digits(1, 2 3)}", "Expecting a closing brace or an optional parameter.", 12),
        expects("{one_of(,)}", "Expecting tag one_of", 8),
        expects("{\"abc}", "Expecting tag literal-char", 6),
        expects("{\"abc\\", "Expecting tag char", 6),
        fails("{\"a\\tb\"}", "Invalid escape sequence", 3),
        fails("{ \xc3\xa9 }", "Non-ASCII7 characters are only allowed inside text blocks and string literals, not inside code blocks.", 2),
        fails("{layer_height\xc3\xa9}", "Non-ASCII7 characters are only allowed inside text blocks and string literals, not inside code blocks.", 13),
        // The escape takes the first byte only; the next is a stray continuation.
        fails("{\"\\\xc3\xa9\"}", "Invalid utf8 sequence", 4),
        // Untaken branches are parsed, not evaluated.
        { "{if false}{\"a\\tb\"}{1/0}{endif}", "no error: " },
        // Line, caret and the printed line.
        { "G28\n{\"a\\t\"}", report(2, ": Invalid escape sequence", "{\"a\\t\"}", 3) },
        { "G28\n{1 +\n\"a\" * 2}", report(3, ": Cannot multiply with non-numeric type.", "\"a\" * 2}", 0) },
        { "{1 +\n\n2 * true}\nG1", report(3, ": Cannot multiply with non-numeric type.", "2 * true}", 4) },
        { "G1\r\n{1/0}", report(2, ": Division by zero", "{1/0}", 3) },
        { "G1 ;\r\n{1/0}\r\n", report(2, ": Division by zero", "{1/0}\r", 3) },
        // Caret counts bytes; invalid bytes are dropped from the printed line.
        { "a\xc3\xa9{1/0}", report(1, ": Division by zero", "a\xc3\xa9{1/0}", 6) },
        { "{1/0}\xff", report(1, ": Division by zero", "{1/0}", 3) },
        { "G1\ntext \xff more\nG2", report(2, ": Invalid utf8 sequence", "text  more", 5) },
        // Control characters in the printed line show as '?' (a NUL would end the message).
        { "G1 \x01\x1b{1/0}", report(1, ": Division by zero", "G1 ??{1/0}", 8) },
    });
}

TEST(MacroErrors, RegexCompilationAndNestingLimits)
{
    MacroRunner runner;
    const std::string bad_regex = runner.error_of("{\"a\" =~ /(/}");
    EXPECT_EQ(bad_regex.rfind("Parsing error at line 1: Regular expression compilation failed: ", 0), 0u) << bad_regex;
    EXPECT_NE(bad_regex.find("\n        ^\n"), std::string::npos) << bad_regex;

    // A pattern too costly to match fails the run, not the program.
    const std::string costly = runner.error_of("{\"" + std::string(40, 'x') + "\" =~ /(x+x+)+y/}");
    EXPECT_EQ(costly.rfind("Parsing error at line 1: Regular expression match failed: ", 0), 0u) << costly;

    // Deep nesting ends the run with a report instead of exhausting the stack.
    const std::string deep = "{" + std::string(5000, '(') + "1" + std::string(5000, ')') + "}";
    EXPECT_EQ(runner.error_of(deep).rfind("Parsing error at line 1: Expression nested too deeply\n", 0), 0u);
    const std::string deep_if = [] {
        std::string t;
        for (int i = 0; i < 5000; ++i)
            t += "{if true}";
        return t;
    }();
    EXPECT_EQ(runner.error_of(deep_if).rfind("Parsing error at line 1: Expression nested too deeply\n", 0), 0u);
    std::string deep_ternary = "{";
    for (int i = 0; i < 5000; ++i)
        deep_ternary += "true ? ";
    EXPECT_EQ(runner.error_of(deep_ternary + "1}").rfind("Parsing error at line 1: Expression nested too deeply\n", 0), 0u);
    const std::string moderate = "{" + std::string(100, '(') + "1" + std::string(100, ')') + "}";
    EXPECT_EQ(runner.error_of(moderate), "no error: 1");
}
