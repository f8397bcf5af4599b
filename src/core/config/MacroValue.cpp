#include "core/config/MacroValue.hpp"

#include "core/utils/LocalesUtils.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace Kerfa::client {

void throw_failure(std::string tag, Pos first, Pos last) { throw MacroFailure{ std::move(tag), first, last }; }

void throw_message(const std::string &message, SourceRange range) { throw_failure("*" + message, range.begin, range.end); }

namespace {

// Wrapping 32-bit arithmetic without signed overflow.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

} // namespace

int32_t double_to_int_clamped(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

namespace {

[[noreturn]] void throw_pair(const char *message, const expr &lhs, const expr &rhs)
{
    throw_failure(std::string("*") + message, lhs.source_range.begin, rhs.source_range.end);
}

// Compiles a pattern; a library refusal becomes a macro failure at `where`.
boost::regex compile_regex(const std::string &pattern, SourceRange where, bool with_description)
{
    try {
        return boost::regex(pattern);
    } catch (const boost::regex_error &ex) {
        throw_message(with_description ? std::string("Regular expression compilation failed: ") + ex.what()
                                       : std::string("Regular expression compilation failed"),
                      where);
    }
}

// Whole-text match. Patterns too costly for the library fail the run instead
// of the program.
bool regex_whole_match(const std::string &subject, const boost::regex &re, SourceRange where)
{
    try {
        return boost::regex_match(subject, re);
    } catch (const std::runtime_error &ex) {
        throw_message(std::string("Regular expression match failed: ") + ex.what(), where);
    }
}

std::string pad(std::string text, int width, bool zero_pad)
{
    if (int(text.size()) >= width)
        return text;
    const size_t missing = size_t(width) - text.size();
    const bool finite_number = !text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) != 0);
    if (zero_pad && finite_number) {
        const size_t sign = (text[0] == '-' || text[0] == '+') ? 1 : 0;
        text.insert(sign, missing, '0');
    } else
        text.insert(0, missing, ' ');
    return text;
}

} // namespace

void expr::take_value(expr &other)
{
    if (&other == this)
        return;
    m_kind = other.m_kind;
    m_b = other.m_b;
    m_i = other.m_i;
    m_d = other.m_d;
    m_s = std::move(other.m_s);
    other.reset();
}

std::string expr::to_string() const
{
    switch (m_kind) {
    case Bool: return m_b ? "true" : "false";
    case Int: return std::to_string(m_i);
    case Double: return float_to_string_decimal_point(m_d);
    case String: return m_s;
    default: return std::string();
    }
}

void expr::to_string2(const expr &v, std::string &out)
{
    if (!v.is_nil())
        out = v.to_string();
}

void expr::evaluate_boolean(const expr &v, bool &out)
{
    if (v.m_kind == Bool)
        out = v.m_b;
    else if (v.m_kind != Empty)
        v.throw_exception("Not a boolean expression");
}

void expr::evaluate_boolean_to_string(const expr &v, std::string &out)
{
    if (v.m_kind != Bool)
        v.throw_exception("Not a boolean expression");
    out = v.m_b ? "true" : "false";
}

void expr::add(const expr &rhs)
{
    if (m_kind == Empty) {
        source_range.end = rhs.source_range.end;
        return;
    }
    if (m_kind == String)
        m_s += rhs.to_string();
    else if (rhs.m_kind == String)
        set_s(this->to_string() + rhs.m_s);
    else if (m_kind == Bool)
        this->throw_exception("Cannot add non-numeric types.");
    else if (!rhs.numeric())
        rhs.throw_exception("Cannot add non-numeric types.");
    else if (m_kind == Int && rhs.m_kind == Int)
        m_i = wrap(uint32_t(m_i) + uint32_t(rhs.m_i));
    else
        set_d(this->as_d() + rhs.as_d());
    source_range.end = rhs.source_range.end;
}

void expr::sub(const expr &rhs)
{
    if (m_kind == Empty)
        return;
    if (!this->numeric())
        this->throw_exception("Cannot subtract non-numeric types.");
    if (!rhs.numeric())
        rhs.throw_exception("Cannot subtract non-numeric types.");
    if (m_kind == Int && rhs.m_kind == Int)
        m_i = wrap(uint32_t(m_i) - uint32_t(rhs.m_i));
    else
        set_d(this->as_d() - rhs.as_d());
    source_range.end = rhs.source_range.end;
}

void expr::mul(const expr &rhs)
{
    if (m_kind == Empty)
        return;
    if (!this->numeric())
        this->throw_exception("Cannot multiply with non-numeric type.");
    if (!rhs.numeric())
        rhs.throw_exception("Cannot multiply with non-numeric type.");
    if (m_kind == Int && rhs.m_kind == Int)
        m_i = wrap(uint32_t(int64_t(m_i) * int64_t(rhs.m_i)));
    else
        set_d(this->as_d() * rhs.as_d());
    source_range.end = rhs.source_range.end;
}

void expr::div(const expr &rhs)
{
    if (m_kind == Empty)
        return;
    if (!this->numeric())
        this->throw_exception("Cannot divide a non-numeric type.");
    if (!rhs.numeric())
        rhs.throw_exception("Cannot divide with a non-numeric type.");
    if ((rhs.m_kind == Int && rhs.m_i == 0) || (rhs.m_kind == Double && rhs.m_d == 0.))
        rhs.throw_exception("Division by zero");
    if (m_kind == Int && rhs.m_kind == Int)
        m_i = (rhs.m_i == -1) ? wrap(0u - uint32_t(m_i)) : m_i / rhs.m_i;
    else
        set_d(this->as_d() / rhs.as_d());
    source_range.end = rhs.source_range.end;
}

void expr::mod(const expr &rhs)
{
    if (m_kind == Empty)
        return;
    if (!this->numeric())
        this->throw_exception("Cannot divide a non-numeric type.");
    if (!rhs.numeric())
        rhs.throw_exception("Cannot divide with a non-numeric type.");
    if ((rhs.m_kind == Int && rhs.m_i == 0) || (rhs.m_kind == Double && rhs.m_d == 0.))
        rhs.throw_exception("Division by zero");
    if (m_kind == Int && rhs.m_kind == Int)
        m_i = (rhs.m_i == -1) ? 0 : m_i % rhs.m_i;
    else
        set_d(std::fmod(this->as_d(), rhs.as_d()));
    source_range.end = rhs.source_range.end;
}

void expr::compare_op(expr &lhs, const expr &rhs, char op, bool invert)
{
    if (lhs.m_kind == Empty)
        return;
    auto compare_texts = [op](const std::string &l, const std::string &r) {
        const int c = l.compare(r); // std::string compares bytes as unsigned char
        return op == '=' ? c == 0 : op == '<' ? c < 0 : c > 0;
    };
    bool e = false;
    if (lhs.m_kind == String)
        e = compare_texts(lhs.m_s, rhs.to_string());
    else if (lhs.numeric() && rhs.numeric()) {
        if (lhs.m_kind == Int && rhs.m_kind == Int)
            e = op == '=' ? lhs.m_i == rhs.m_i : op == '<' ? lhs.m_i < rhs.m_i : lhs.m_i > rhs.m_i;
        else {
            const double l = lhs.as_d(), r = rhs.as_d();
            e = op == '=' ? std::abs(l - r) < 1e-8 : op == '<' ? l < r : l > r;
        }
    } else if (lhs.m_kind == Bool && rhs.m_kind == Bool) {
        if (op != '=')
            throw_pair("Cannot compare the types.", lhs, rhs);
        e = lhs.m_b == rhs.m_b;
    } else if (rhs.m_kind == String)
        e = compare_texts(lhs.to_string(), rhs.m_s);
    else
        throw_pair("Cannot compare the types.", lhs, rhs);
    lhs.set_b(e != invert);
}

void expr::logical_op(expr &lhs, const expr &rhs, char op)
{
    if (lhs.m_kind == Empty)
        return;
    if (lhs.m_kind != Bool || rhs.m_kind != Bool)
        throw_pair("Cannot apply logical operation to non-boolean operators.", lhs, rhs);
    lhs.set_b(op == '|' ? (lhs.m_b || rhs.m_b) : (lhs.m_b && rhs.m_b));
}

void expr::min(expr &a, const expr &b)
{
    if (a.is_nil())
        return;
    if (!a.numeric())
        a.throw_exception("Not a numeric type.");
    if (!b.numeric())
        b.throw_exception("Not a numeric type.");
    if (a.m_kind == Double || b.m_kind == Double) {
        const double x = a.as_d(), y = b.as_d();
        a.set_d(y < x ? y : x);
    } else if (b.m_i < a.m_i)
        a.set_i(b.m_i);
}

void expr::max(expr &a, const expr &b)
{
    if (a.is_nil())
        return;
    if (!a.numeric())
        a.throw_exception("Not a numeric type.");
    if (!b.numeric())
        b.throw_exception("Not a numeric type.");
    if (a.m_kind == Double || b.m_kind == Double) {
        const double x = a.as_d(), y = b.as_d();
        a.set_d(x < y ? y : x);
    } else if (a.m_i < b.m_i)
        a.set_i(b.m_i);
}

void expr::random(expr &low, const expr &high, std::mt19937 &rng)
{
    if (low.is_nil())
        return;
    if (!low.numeric())
        low.throw_exception("Not a numeric type.");
    if (!high.numeric())
        high.throw_exception("Not a numeric type.");
    if (low.m_kind == Int && high.m_kind == Int) {
        // Descending bounds draw between them, as the double form does.
        const int32_t lo = std::min(low.m_i, high.m_i), hi = std::max(low.m_i, high.m_i);
        const uint32_t range = uint32_t(hi) - uint32_t(lo);
        if (range == 0) {
            low.set_i(lo);
            return;
        }
        uint32_t mask = range;
        for (int shift = 1; shift < 32; shift <<= 1)
            mask |= mask >> shift;
        uint32_t w;
        do
            w = uint32_t(rng()) & mask;
        while (w > range);
        low.set_i(wrap(uint32_t(lo) + w));
    } else {
        const double w1 = double(uint32_t(rng()));
        const double w2 = double(uint32_t(rng()));
        double u = (w1 + w2 * 4294967296.) * (1. / 18446744073709551616.);
        if (u >= 1.)
            u = std::nextafter(1., 0.);
        const double lo = low.as_d(), hi = high.as_d();
        low.set_d(lo + (hi - lo) * u);
    }
}

void expr::digits(expr &value, const expr &width, const expr &precision, bool zero_pad)
{
    if (value.is_nil())
        return;
    if (!value.numeric())
        value.throw_exception("Not a numeric type.");
    if (width.m_kind != Int)
        width.throw_exception("digits: second parameter must be integer");
    if (!precision.is_nil() && precision.m_kind != Int)
        precision.throw_exception("digits: third parameter must be integer");
    const int w = std::clamp(width.m_i, 0, 64);
    std::string text;
    if (precision.m_kind == Int) {
        // Classic conventions whatever the thread's locale; the text grows as
        // long as the number needs.
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.setf(std::ios::fixed, std::ios::floatfield);
        out.precision(std::clamp(precision.m_i, 0, 64));
        out << value.as_d();
        text = out.str();
    } else {
        const int32_t v = value.m_kind == Int ? value.m_i : double_to_int_clamped(std::round(value.m_d));
        text = std::to_string(v);
    }
    value.set_s(pad(std::move(text), w, zero_pad));
}

void expr::one_of_test(const expr &subject, const expr &pattern, expr &result, bool pattern_is_regex)
{
    if (subject.is_nil()) {
        result.reset();
        return;
    }
    if (result.m_kind == Bool && result.m_b)
        return;
    if (subject.m_kind != String)
        subject.throw_exception("one_of(): First parameter (the string to match against) has to be a string value");
    if (pattern.m_kind != String)
        subject.throw_exception("one_of(): Pattern has to be a string value");
    if (pattern_is_regex) {
        const boost::regex re = compile_regex(pattern.m_s, pattern.source_range, false);
        result.set_b(regex_whole_match(subject.m_s, re, pattern.source_range));
    } else
        result.set_b(subject.m_s == pattern.m_s);
}

void expr::one_of_test_regex(const expr &subject, SourceRange literal, expr &result)
{
    if (subject.is_nil()) {
        result.reset();
        return;
    }
    if (result.m_kind == Bool && result.m_b)
        return;
    if (subject.m_kind != String)
        subject.throw_exception("one_of(): First parameter (the string to match against) has to be a string value");
    regex_op(subject, literal, '=', result);
}

void expr::regex_op(const expr &lhs, SourceRange literal, char op, expr &result)
{
    if (lhs.is_nil())
        return;
    if (lhs.m_kind != String)
        lhs.throw_exception("Left hand side of a regex match must be a string.");
    const std::string pattern(literal.begin + 1, literal.end - 1);
    const boost::regex re = compile_regex(pattern, literal, true);
    const bool matched = regex_whole_match(lhs.m_s, re, literal);
    result.set_b(op == '=' ? matched : !matched);
}

void FactorActions::minus_(expr &value, expr &out)
{
    switch (value.kind()) {
    case expr::Empty: out.reset(); break;
    case expr::Int: out.set_i(wrap(0u - uint32_t(value.i()))); break;
    case expr::Double: out.set_d(-value.d()); break;
    default: value.throw_exception("Cannot apply unary minus operator.");
    }
    out.source_range.end = value.source_range.end;
}

void FactorActions::not_(expr &value, expr &out)
{
    if (value.kind() == expr::Empty)
        out.reset();
    else if (value.kind() == expr::Bool)
        out.set_b(!value.b());
    else
        value.throw_exception("Cannot apply a not operator.");
    out.source_range.end = value.source_range.end;
}

void FactorActions::to_int(expr &value, expr &out)
{
    switch (value.kind()) {
    case expr::Empty: out.reset(); break;
    case expr::Int: out.set_i(value.i()); break;
    case expr::Double: out.set_i(double_to_int_clamped(std::trunc(value.d()))); break;
    default: value.throw_exception("Cannot convert to integer.");
    }
    out.source_range.end = value.source_range.end;
}

void FactorActions::round(expr &value, expr &out)
{
    switch (value.kind()) {
    case expr::Empty: out.reset(); break;
    case expr::Int: out.set_i(value.i()); break;
    case expr::Double: out.set_i(double_to_int_clamped(std::round(value.d()))); break;
    default: value.throw_exception("Cannot round a non-numeric value.");
    }
    out.source_range.end = value.source_range.end;
}

void FactorActions::expr_(expr &value, Pos end, expr &out)
{
    out.take_value(value);
    out.source_range.end = end;
}

void InterpolateTableContext::init(const expr &x)
{
    if (x.kind() == expr::Bool || x.kind() == expr::String)
        x.throw_exception("Interpolation value must be a number.");
}

void InterpolateTableContext::add_pair(const expr &x, const expr &y, InterpolateTableContext &table)
{
    if (x.is_nil())
        return;
    if (!x.numeric())
        x.throw_exception("X value of a table point must be a number.");
    if (!y.numeric())
        y.throw_exception("Y value of a table point must be a number.");
    table.table.push_back({ x.as_d(), x.source_range, y.as_d() });
}

void InterpolateTableContext::evaluate(const expr &value, const InterpolateTableContext &table, expr &result)
{
    if (value.is_nil())
        return;
    const double v = value.as_d();
    const std::vector<Item> &t = table.table;
    // No point at all is simply outside the table.
    if (t.empty())
        value.throw_exception("Interpolation value is outside the table range");
    bool found = false;
    double y = 0.;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const Item &a = t[i], &b = t[i + 1];
        if (a.x > b.x)
            throw_message("X coordinates of the table must be increasing", { a.x_source_range.begin, b.x_source_range.end });
        if (!found && a.x <= v && v <= b.x) {
            found = true;
            if (v == a.x)
                y = a.y;
            else if (v == b.x)
                y = b.y;
            else if (std::abs(a.x - b.x) < 1e-4)
                y = 0.5 * (a.y + b.y);
            else {
                const double u = (v - a.x) / (b.x - a.x);
                y = (1. - u) * a.y + u * b.y;
            }
        }
    }
    if (!found) {
        const Item &first = t.front(), &last = t.back();
        if (first.x - 1e-4 < v && v < first.x)
            y = first.y;
        else if (last.x < v && v < last.x + 1e-4)
            y = last.y;
        else if (t.size() == 1 && v == first.x)
            y = first.y; // a one-point table answers at its own x
        else
            value.throw_exception("Interpolation value is outside the table range");
    }
    result.set_d(y);
}

} // namespace Kerfa::client
