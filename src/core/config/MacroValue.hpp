#pragma once
// Values of the macro language and the operators and built-in functions that
// combine them. Internal to the macro language (PlaceholderParser and its
// grammar units); values live for one run on one thread.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Kerfa::client {

// Positions are byte positions in the template being run; the template
// outlives every value and failure of the run.
using Pos = const char *;

struct SourceRange
{
    Pos begin = nullptr;
    Pos end = nullptr;
};

// A failure of a run: a grammar element that was expected (its tag), or, with
// a leading '*', a finished message. Caught by the grammar's start rule only.
struct MacroFailure
{
    std::string tag;
    Pos first = nullptr;
    Pos last = nullptr;
};

// Nearest Int: the Int limits beyond its range, 0 for NaN.
int32_t double_to_int_clamped(double v);

[[noreturn]] void throw_failure(std::string tag, Pos first, Pos last);
// The message gets its leading '*'.
[[noreturn]] void throw_message(const std::string &message, SourceRange range);

class expr
{
public:
    enum Kind : uint32_t { Empty = 0, Bool = 1, Int = 2, Double = 3, String = 4 };

    SourceRange source_range;

    Kind kind() const { return m_kind; }
    bool is_nil() const { return m_kind == Empty; }
    bool numeric() const { return m_kind == Int || m_kind == Double; }
    bool b() const { return m_b; }
    int32_t i() const { return m_i; }
    double d() const { return m_d; }
    const std::string &s() const { return m_s; }
    // An Int or Double as a double.
    double as_d() const { return m_kind == Int ? double(m_i) : m_d; }

    void set_b(bool v) { m_s.clear(); m_kind = Bool; m_b = v; }
    void set_i(int32_t v) { m_s.clear(); m_kind = Int; m_i = v; }
    void set_d(double v) { m_s.clear(); m_kind = Double; m_d = v; }
    void set_s(std::string v) { m_kind = String; m_s = std::move(v); }
    void reset() { m_s.clear(); m_kind = Empty; }
    // Kind and payload of `other`, which becomes nil; ranges are untouched.
    void take_value(expr &other);

    // Text form: nil empty, booleans true/false, doubles as "%g" with a point.
    std::string to_string() const;

    [[noreturn]] void throw_exception(const char *message) const { throw_message(message, source_range); }

    // Writes a non-nil value's text over `out`.
    static void to_string2(const expr &v, std::string &out);
    static void evaluate_boolean(const expr &v, bool &out);
    static void evaluate_boolean_to_string(const expr &v, std::string &out);

    // Operators: the result goes into `lhs`.
    void add(const expr &rhs);
    void sub(const expr &rhs);
    void mul(const expr &rhs);
    void div(const expr &rhs);
    void mod(const expr &rhs);
    static void compare_op(expr &lhs, const expr &rhs, char op, bool invert);
    static void equal(expr &lhs, const expr &rhs) { compare_op(lhs, rhs, '=', false); }
    static void not_equal(expr &lhs, const expr &rhs) { compare_op(lhs, rhs, '=', true); }
    static void lower(expr &lhs, const expr &rhs) { compare_op(lhs, rhs, '<', false); }
    static void greater(expr &lhs, const expr &rhs) { compare_op(lhs, rhs, '>', false); }
    static void leq(expr &lhs, const expr &rhs) { compare_op(lhs, rhs, '>', true); }
    static void geq(expr &lhs, const expr &rhs) { compare_op(lhs, rhs, '<', true); }
    static void logical_op(expr &lhs, const expr &rhs, char op);

    // Built-in functions, computing in place into the first argument.
    static void min(expr &a, const expr &b);
    static void max(expr &a, const expr &b);
    static void random(expr &low, const expr &high, std::mt19937 &rng);
    static void digits(expr &value, const expr &width, const expr &precision, bool zero_pad);
    static void one_of_test_init(expr &result) { result.set_b(false); }
    static void one_of_test(const expr &subject, const expr &pattern, expr &result, bool pattern_is_regex);
    static void one_of_test_regex(const expr &subject, SourceRange literal, expr &result);
    // "=~" (op '=') and "!~" (op '!') against a /.../ literal.
    static void regex_op(const expr &lhs, SourceRange literal, char op, expr &result);

private:
    Kind m_kind = Empty;
    bool m_b = false;
    int32_t m_i = 0;
    double m_d = 0.;
    std::string m_s;
};

// Factor actions: unary operators and conversions, into `out`.
struct FactorActions
{
    static void minus_(expr &value, expr &out);
    static void not_(expr &value, expr &out);
    static void to_int(expr &value, expr &out);
    static void round(expr &value, expr &out);
    // Moves the value into out, which keeps its begin and ends at `end`.
    static void expr_(expr &value, Pos end, expr &out);
};

// The points of one interpolate_table call.
struct InterpolateTableContext
{
    struct Item
    {
        double x = 0.;
        SourceRange x_source_range;
        double y = 0.;
    };
    std::vector<Item> table;

    static void init(const expr &x);
    static void add_pair(const expr &x, const expr &y, InterpolateTableContext &table);
    static void evaluate(const expr &value, const InterpolateTableContext &table, expr &result);
};

} // namespace Kerfa::client
