// A parsing-expression grammar written out by hand. Every parse function
// either succeeds and moves the position, or fails softly and leaves the
// position where it was (the caller tries the next alternative), or throws a
// MacroFailure that ends the run (an expected element missing, or an error of
// evaluation). Values are computed as the text is parsed; in branches that
// are not taken the context's skip depth makes every action a no-op while
// the text is still parsed in full.

#include "core/config/MacroGrammar.hpp"

#include "core/utils/NumberParse.hpp"
#include "core/utils/TextUtils.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace Kerfa::client {

namespace {

constexpr std::array<std::string_view, 24> reserved_words{
    "and", "digits", "zdigits", "empty", "if",     "int",    "is_nil", "local",  "else", "elsif",  "endif", "false",
    "global", "interpolate_table", "min", "max", "random", "repeat", "round", "not", "one_of", "or", "size", "true",
};

// Deeper nesting of expressions or blocks than any template needs would only
// exhaust the stack of the thread running it.
constexpr int max_nesting = 256;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }

class Parser
{
public:
    Parser(Pos begin, Pos end, MyContext &ctx) : m_begin(begin), m_end(end), m_pos(begin), m_ctx(ctx) {}

    std::string start()
    {
        std::string out;
        if (MyContext::evaluate_full_macro(m_ctx)) {
            skip_initial();
            text_block(out);
        } else {
            skip();
            expr value;
            if (!conditional_expression(value))
                return out; // not even the start of an expression: false, no error
            expr::evaluate_boolean_to_string(value, out);
        }
        const Pos at = m_pos;
        skip();
        if (m_pos != m_end)
            fail_at(at, "eoi");
        return out;
    }

private:
    const Pos m_begin;
    const Pos m_end;
    Pos m_pos;
    MyContext &m_ctx;
    int m_depth = 0;

    struct DepthGuard
    {
        explicit DepthGuard(Parser &parser) : parser(parser)
        {
            if (++parser.m_depth > max_nesting)
                throw_failure("*Expression nested too deeply", parser.m_pos, parser.m_pos);
        }
        ~DepthGuard() { --parser.m_depth; }
        Parser &parser;
    };

    [[noreturn]] static void fail_at(Pos at, const char *tag) { throw_failure(tag, at, at); }

    // ---- Lexical level

    // Length of the UTF-8 character at `at` (before the end); a malformed one
    // ends the run.
    size_t utf8_char_length(Pos at) const
    {
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x80)
            return 1;
        size_t n = 0;
        for (unsigned char bit = 0x80; (c & bit) != 0 && n < 4; bit >>= 1)
            ++n;
        bool ok = n >= 2 && size_t(m_end - at) >= n;
        for (size_t i = 1; ok && i < n; ++i)
            ok = (static_cast<unsigned char>(at[i]) & 0xC0) == 0x80;
        if (!ok)
            throw_failure("*Invalid utf8 sequence", at, m_end);
        return n;
    }

    // Whitespace in code; any character beyond ASCII there is an error.
    void skip()
    {
        while (m_pos < m_end) {
            const char c = *m_pos;
            if (static_cast<unsigned char>(c) >= 0x80) {
                const size_t n = utf8_char_length(m_pos);
                throw_failure("*Non-ASCII7 characters are only allowed inside text blocks and string literals, not inside code blocks.",
                              m_pos, m_pos + n);
            }
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
    }

    // The skip at the start of a template stops at any other character.
    void skip_initial()
    {
        while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
            ++m_pos;
    }

    bool lit(char c)
    {
        const Pos save = m_pos;
        skip();
        if (m_pos < m_end && *m_pos == c) {
            ++m_pos;
            return true;
        }
        m_pos = save;
        return false;
    }

    bool lit2(char c1, char c2)
    {
        const Pos save = m_pos;
        skip();
        if (m_end - m_pos >= 2 && m_pos[0] == c1 && m_pos[1] == c2) {
            m_pos += 2;
            return true;
        }
        m_pos = save;
        return false;
    }

    // c not followed by `not_next`.
    bool lit_not_followed(char c, char not_next)
    {
        const Pos save = m_pos;
        if (lit(c) && !(m_pos < m_end && *m_pos == not_next))
            return true;
        m_pos = save;
        return false;
    }

    bool peek(char c)
    {
        const Pos save = m_pos;
        const bool found = lit(c);
        m_pos = save;
        return found;
    }

    // A reserved word as a whole word.
    bool kw(std::string_view word)
    {
        const Pos save = m_pos;
        skip();
        if (size_t(m_end - m_pos) >= word.size() && std::string_view(m_pos, word.size()) == word &&
            !(m_pos + word.size() < m_end && is_word_char(m_pos[word.size()]))) {
            m_pos += word.size();
            return true;
        }
        m_pos = save;
        return false;
    }

    bool peek_kw(std::string_view word)
    {
        const Pos save = m_pos;
        const bool found = kw(word);
        m_pos = save;
        return found;
    }

    void expect_lit(char c)
    {
        if (!lit(c))
            fail_at(m_pos, "literal-char");
    }

    void expect_kw(std::string_view word)
    {
        if (!kw(word))
            throw_failure(std::string(word), m_pos, m_pos);
    }

    bool identifier(SourceRange &out)
    {
        const Pos save = m_pos;
        skip();
        const Pos begin = m_pos;
        if (m_pos < m_end && (is_ascii_alpha(*m_pos) || *m_pos == '_')) {
            ++m_pos;
            while (m_pos < m_end && is_word_char(*m_pos))
                ++m_pos;
            if (!is_reserved_word(std::string_view(begin, size_t(m_pos - begin)))) {
                out = { begin, m_pos };
                return true;
            }
        }
        m_pos = save;
        return false;
    }

    // "/" ... "/" with backslash escapes kept verbatim.
    bool regular_expression(SourceRange &out)
    {
        const Pos save = m_pos;
        skip();
        if (m_pos == m_end || *m_pos != '/') {
            m_pos = save;
            return false;
        }
        const Pos begin = m_pos++;
        for (;;) {
            if (m_pos == m_end)
                fail_at(m_pos, "literal-char");
            if (*m_pos == '/') {
                ++m_pos;
                break;
            }
            if (*m_pos == '\\') {
                if (++m_pos == m_end)
                    fail_at(m_pos, "char");
                ++m_pos;
                continue;
            }
            m_pos += utf8_char_length(m_pos);
        }
        out = { begin, m_pos };
        return true;
    }

    // Real literal: "1.", "1.5", ".5" or digits before an exponent letter,
    // each with an optional exponent; never nan or inf.
    bool real_literal(double &value)
    {
        Pos q = m_pos;
        const Pos int_begin = q;
        while (q < m_end && is_ascii_digit(*q))
            ++q;
        const size_t int_digits = size_t(q - int_begin);
        size_t frac_digits = 0;
        bool real = false;
        if (q < m_end && *q == '.') {
            Pos f = q + 1;
            while (f < m_end && is_ascii_digit(*f))
                ++f;
            frac_digits = size_t(f - q - 1);
            if (int_digits > 0 || frac_digits > 0) {
                real = true;
                q = f;
            }
        } else if (int_digits > 0 && q < m_end && (*q == 'e' || *q == 'E'))
            real = true;
        if (!real)
            return false;
        long long exponent = 0;
        if (q < m_end && (*q == 'e' || *q == 'E')) {
            Pos x = q + 1;
            bool negative = false;
            if (x < m_end && (*x == '+' || *x == '-'))
                negative = *x++ == '-';
            const Pos exp_begin = x;
            while (x < m_end && is_ascii_digit(*x)) {
                exponent = std::min(exponent * 10 + (*x - '0'), 100000LL);
                ++x;
            }
            if (x != exp_begin) {
                if (negative)
                    exponent = -exponent;
                q = x;
            } else
                exponent = 0; // an "e" without digits is not part of the number
        }
        if (exponent - (long long)frac_digits > 308)
            return false;
        double v = 0.;
        parse_number(std::string_view(m_pos, size_t(q - m_pos)), v);
        value = v;
        m_pos = q;
        return true;
    }

    bool int_literal(int32_t &value)
    {
        Pos q = m_pos;
        int64_t v = 0;
        while (q < m_end && is_ascii_digit(*q)) {
            v = v * 10 + (*q - '0');
            if (v > INT32_MAX)
                return false;
            ++q;
        }
        if (q == m_pos)
            return false;
        value = int32_t(v);
        m_pos = q;
        return true;
    }

    void string_value(SourceRange range, expr &out)
    {
        out.source_range = range;
        if (m_ctx.skip()) {
            out.reset();
            return;
        }
        const Pos body_end = range.end - 1;
        size_t length = 0;
        for (Pos q = range.begin + 1; q < body_end;) {
            if (*q == '\\') {
                const char n = q[1];
                if (n != '\\' && n != '"' && n != 'n' && n != 'r')
                    throw_message("Invalid escape sequence", { q, q + 2 });
                ++length;
                q += 2;
            } else {
                const size_t n = get_utf8_sequence_length(q, size_t(body_end - q));
                length += n;
                q += n;
            }
        }
        std::string text;
        text.reserve(length);
        for (Pos q = range.begin + 1; q < body_end; ++q) {
            if (*q == '\\') {
                ++q;
                text += *q == 'n' ? '\n' : *q == 'r' ? '\r' : *q;
            } else
                text += *q;
        }
        out.set_s(std::move(text));
    }

    bool string_literal(expr &out)
    {
        if (m_pos == m_end || *m_pos != '"')
            return false;
        const Pos begin = m_pos++;
        for (;;) {
            if (m_pos == m_end)
                fail_at(m_pos, "literal-char");
            if (*m_pos == '"') {
                ++m_pos;
                break;
            }
            if (*m_pos == '\\') {
                if (++m_pos == m_end)
                    fail_at(m_pos, "char");
                ++m_pos;
                continue;
            }
            m_pos += utf8_char_length(m_pos);
        }
        string_value({ begin, m_pos }, out);
        return true;
    }

    // ---- Template structure

    bool text(std::string &out)
    {
        const Pos begin = m_pos;
        while (m_pos < m_end && *m_pos != '[' && *m_pos != '{')
            m_pos += utf8_char_length(m_pos);
        out.append(begin, m_pos);
        return m_pos != begin;
    }

    void text_block(std::string &out)
    {
        for (;;) {
            if (text(out))
                continue;
            if (m_pos < m_end && *m_pos == '{') {
                const Pos save = m_pos++;
                std::string code;
                if (macro(code)) {
                    expect_lit('}');
                    out += code;
                    continue;
                }
                m_pos = save; // not code: the text block ends at this brace
                break;
            }
            if (m_pos < m_end && *m_pos == '[') {
                ++m_pos;
                std::string value;
                if (!legacy_variable_expansion(value))
                    fail_at(m_pos, "legacy_variable_expansion");
                expect_lit(']');
                out += value;
                continue;
            }
            break;
        }
    }

    bool semicolons()
    {
        if (!lit(';'))
            return false;
        while (lit(';'))
            ;
        return true;
    }

    // Statements and blocks up to a separator or one of the lookaheads.
    template<class Lookahead>
    bool statements(std::string &out, Lookahead &&lookahead)
    {
        bool any = false;
        for (;;) {
            std::string part;
            if (block(part)) {
                out += part;
                any = true;
                continue;
            }
            if (statement(part)) {
                out += part;
                any = true;
                if (!semicolons() && !lookahead())
                    fail_at(m_pos, "literal-char");
                continue;
            }
            if (semicolons()) {
                any = true;
                continue;
            }
            return any;
        }
    }

    bool macro(std::string &out)
    {
        return statements(out, [this] { return peek('}'); });
    }

    bool block(std::string &out)
    {
        if (!kw("if"))
            return false;
        DepthGuard guard(*this);
        if_else_output(out);
        return true;
    }

    bool statement(std::string &out)
    {
        if (assignment_statement() || new_variable_statement())
            return true;
        expr value;
        if (!conditional_expression(value))
            return false;
        expr::to_string2(value, out);
        return true;
    }

    void if_branch(std::string &branch, bool else_branch)
    {
        const Pos at = m_pos;
        if (if_text_block(branch))
            return;
        if (else_branch)
            else_macros(branch);
        else if (!if_macros(branch))
            fail_at(at, "if_else_output");
    }

    void if_else_output(std::string &out)
    {
        bool not_yet_consumed = true;
        for (bool first = true; first || kw("elsif"); first = false) {
            bool condition = false;
            const Pos at = m_pos;
            if (!bool_expr_eval(condition))
                fail_at(at, "bool_expr_eval");
            MyContext::block_enter(m_ctx, condition && not_yet_consumed);
            std::string branch;
            if_branch(branch, false);
            MyContext::block_exit(m_ctx, condition, not_yet_consumed, branch, out);
        }
        if (kw("else")) {
            const bool condition = not_yet_consumed;
            MyContext::block_enter(m_ctx, condition);
            std::string branch;
            if_branch(branch, true);
            MyContext::block_exit(m_ctx, condition, not_yet_consumed, branch, out);
        }
        expect_kw("endif");
    }

    bool if_text_block(std::string &out)
    {
        if (!lit('}'))
            return false;
        text_block(out);
        if (m_pos == m_end || *m_pos != '{')
            fail_at(m_pos, "literal-char");
        ++m_pos;
        return true;
    }

    bool if_macros(std::string &out)
    {
        if (!kw("then"))
            return false;
        statements(out, [this] { return peek_kw("elsif") || peek_kw("else") || peek_kw("endif"); });
        return true;
    }

    void else_macros(std::string &out)
    {
        statements(out, [this] { return peek_kw("endif"); });
    }

    bool legacy_variable_expansion(std::string &out)
    {
        SourceRange name;
        if (!identifier(name))
            return false;
        if (peek(']')) {
            MyContext::legacy_variable_expansion(m_ctx, name, out);
            return true;
        }
        expect_lit('[');
        SourceRange index_name;
        const Pos at = m_pos;
        if (!identifier(index_name))
            fail_at(at, "identifier");
        expect_lit(']');
        MyContext::legacy_variable_expansion2(m_ctx, name, index_name, out);
        return true;
    }

    // "=" that is not the start of "==" or "=~".
    bool assignment_sign()
    {
        const Pos save = m_pos;
        skip();
        if (m_pos < m_end && *m_pos == '=' && !(m_pos + 1 < m_end && (m_pos[1] == '=' || m_pos[1] == '~'))) {
            ++m_pos;
            return true;
        }
        m_pos = save;
        return false;
    }

    // repeat "(" count "," value ")", after the keyword.
    void repeat_arguments(expr &count, expr &value)
    {
        expect_lit('(');
        expect_additive(count);
        expect_lit(',');
        expect_conditional(value);
        expect_lit(')');
    }

    bool assignment_statement()
    {
        const Pos save = m_pos;
        OptWithPos lhs;
        if (!variable_reference(lhs))
            return false;
        if (!assignment_sign()) {
            m_pos = save;
            return false;
        }
        const Pos at = m_pos;
        std::vector<expr> list;
        if (initializer_list(list)) {
            MyContext::vector_variable_assign_initializer_list(m_ctx, lhs, list);
            return true;
        }
        if (MyContext::is_vector_variable_reference(lhs)) {
            OptWithPos rhs;
            if (variable_reference(rhs)) {
                MyContext::copy_vector_variable_to_vector_variable(m_ctx, lhs, rhs);
                return true;
            }
        }
        expr value;
        if (conditional_expression(value)) {
            MyContext::scalar_variable_assign_scalar_expression(m_ctx, lhs, value);
            return true;
        }
        if (kw("repeat")) {
            expr count;
            repeat_arguments(count, value);
            MyContext::vector_variable_assign_array(m_ctx, lhs, count, value);
            return true;
        }
        fail_at(at, "conditional_expression");
    }

    bool new_variable_statement()
    {
        bool global = false;
        if (kw("global"))
            global = true;
        else if (!kw("local"))
            return false;
        SourceRange name;
        const Pos at_name = m_pos;
        if (!identifier(name))
            fail_at(at_name, "identifier");
        MyContext::NewOldVariable var;
        MyContext::new_old_variable(m_ctx, global, name, var);
        expect_lit('=');
        const Pos at = m_pos;
        std::vector<expr> list;
        if (initializer_list(list)) {
            MyContext::vector_variable_new_from_initializer_list(m_ctx, global, var, list);
            return true;
        }
        expr value;
        if (conditional_expression(value)) {
            MyContext::scalar_variable_new_from_scalar_expression(m_ctx, global, var, value);
            return true;
        }
        if (kw("repeat")) {
            expr count;
            repeat_arguments(count, value);
            MyContext::vector_variable_new_from_array(m_ctx, global, var, count, value);
            return true;
        }
        fail_at(at, "conditional_expression");
    }

    bool initializer_list(std::vector<expr> &list)
    {
        if (!lit('('))
            return false;
        if (lit(')'))
            return true;
        do {
            expr value;
            expect_conditional(value);
            MyContext::initializer_list_append(list, value);
        } while (lit(','));
        expect_lit(')');
        return true;
    }

    // ---- Expressions

    void expect_conditional(expr &out)
    {
        const Pos at = m_pos;
        if (!conditional_expression(out))
            fail_at(at, "conditional_expression");
    }

    void expect_additive(expr &out)
    {
        const Pos at = m_pos;
        if (!additive_expression(out))
            fail_at(at, "additive_expression");
    }

    void expect_unary(expr &out)
    {
        const Pos at = m_pos;
        if (!unary_expression(out))
            fail_at(at, "unary_expression");
    }

    bool conditional_expression(expr &out)
    {
        DepthGuard guard(*this);
        if (!logical_or_expression(out))
            return false;
        if (lit('?')) {
            bool condition = false;
            expr::evaluate_boolean(out, condition);
            MyContext::block_enter(m_ctx, condition);
            expr first;
            expect_conditional(first);
            MyContext::block_exit_ternary(m_ctx, condition, first, out);
            expect_lit(':');
            MyContext::block_enter(m_ctx, !condition);
            expr second;
            expect_conditional(second);
            MyContext::block_exit_ternary(m_ctx, !condition, second, out);
        }
        return true;
    }

    bool bool_expr_eval(bool &out)
    {
        expr value;
        if (!conditional_expression(value))
            return false;
        expr::evaluate_boolean(value, out);
        return true;
    }

    bool logical_or_expression(expr &out)
    {
        if (!logical_and_expression(out))
            return false;
        while (kw("or") || lit2('|', '|')) {
            expr rhs;
            const Pos at = m_pos;
            if (!logical_and_expression(rhs))
                fail_at(at, "logical_and_expression");
            expr::logical_op(out, rhs, '|');
        }
        return true;
    }

    bool logical_and_expression(expr &out)
    {
        if (!equality_expression(out))
            return false;
        while (kw("and") || lit2('&', '&')) {
            expr rhs;
            const Pos at = m_pos;
            if (!equality_expression(rhs))
                fail_at(at, "equality_expression");
            expr::logical_op(out, rhs, '&');
        }
        return true;
    }

    bool equality_expression(expr &out)
    {
        if (!relational_expression(out))
            return false;
        for (;;) {
            const bool eq = lit2('=', '=');
            if (eq || lit2('!', '=') || lit2('<', '>')) {
                expr rhs;
                const Pos at = m_pos;
                if (!relational_expression(rhs))
                    fail_at(at, "relational_expression");
                eq ? expr::equal(out, rhs) : expr::not_equal(out, rhs);
                continue;
            }
            const bool match = lit2('=', '~');
            if (match || lit2('!', '~')) {
                SourceRange re;
                const Pos at = m_pos;
                if (!regular_expression(re))
                    fail_at(at, "regular_expression");
                expr::regex_op(out, re, match ? '=' : '!', out);
                continue;
            }
            return true;
        }
    }

    bool relational_expression(expr &out)
    {
        if (!additive_expression(out))
            return false;
        for (;;) {
            void (*op)(expr &, const expr &) = nullptr;
            if (lit2('<', '='))
                op = &expr::leq;
            else if (lit2('>', '='))
                op = &expr::geq;
            else if (lit_not_followed('<', '>'))
                op = &expr::lower;
            else if (lit('>'))
                op = &expr::greater;
            else
                return true;
            expr rhs;
            const Pos at = m_pos;
            if (!additive_expression(rhs))
                fail_at(at, "additive_expression");
            op(out, rhs);
        }
    }

    bool additive_expression(expr &out)
    {
        if (!multiplicative_expression(out))
            return false;
        for (;;) {
            const bool plus = lit('+');
            if (!plus && !lit('-'))
                return true;
            expr rhs;
            const Pos at = m_pos;
            if (!multiplicative_expression(rhs))
                fail_at(at, "multiplicative_expression");
            plus ? out.add(rhs) : out.sub(rhs);
        }
    }

    bool multiplicative_expression(expr &out)
    {
        if (!unary_expression(out))
            return false;
        for (;;) {
            char op = 0;
            for (char c : { '*', '/', '%' })
                if (op == 0 && lit(c))
                    op = c;
            if (op == 0)
                return true;
            expr rhs;
            expect_unary(rhs);
            op == '*' ? out.mul(rhs) : op == '/' ? out.div(rhs) : out.mod(rhs);
        }
    }

    // name(a, b) after the keyword; the result starts as the first argument.
    void two_arguments(expr &out, expr &second)
    {
        expect_lit('(');
        expr first;
        expect_conditional(first);
        expect_lit(',');
        expect_conditional(second);
        expect_lit(')');
        out.take_value(first);
        out.source_range = first.source_range;
    }

    // name(expression) after the keyword.
    void one_argument(expr &value)
    {
        expect_lit('(');
        expect_conditional(value);
        expect_lit(')');
    }

    // name(variable reference) after the keyword.
    void reference_argument(OptWithPos &ref)
    {
        expect_lit('(');
        const Pos at = m_pos;
        if (!variable_reference(ref))
            fail_at(at, "variable_reference");
        expect_lit(')');
    }

    bool optional_parameter(expr &out)
    {
        skip();
        out.source_range = { m_pos, m_pos };
        if (lit(')')) {
            out.reset();
            return true;
        }
        if (!lit(','))
            return false;
        expect_conditional(out);
        expect_lit(')');
        return true;
    }

    bool unary_expression(expr &out)
    {
        DepthGuard guard(*this);
        const Pos save = m_pos;
        skip();
        const Pos start = m_pos;
        out.source_range = { start, start };

        OptWithPos ref;
        if (variable_reference(ref)) {
            MyContext::variable_value(m_ctx, ref, out);
            return true;
        }
        if (lit('(')) {
            expr value;
            expect_conditional(value);
            expect_lit(')');
            FactorActions::expr_(value, m_pos, out);
            return true;
        }
        if (lit('-')) {
            expr value;
            expect_unary(value);
            FactorActions::minus_(value, out);
            return true;
        }
        if (lit('+')) {
            expr value;
            expect_unary(value);
            FactorActions::expr_(value, m_pos, out);
            return true;
        }
        if (kw("not") || lit('!')) {
            expr value;
            expect_unary(value);
            FactorActions::not_(value, out);
            return true;
        }
        if (m_pos < m_end && is_ascii_alpha(*m_pos) && builtin_call(out))
            return true;
        if (number_or_string(out))
            return true;
        m_pos = save;
        return false;
    }

    bool builtin_call(expr &out)
    {
        expr second;
        if (kw("min")) {
            two_arguments(out, second);
            expr::min(out, second);
        } else if (kw("max")) {
            two_arguments(out, second);
            expr::max(out, second);
        } else if (kw("random")) {
            two_arguments(out, second);
            MyContext::random(m_ctx, out, second);
        } else if (const bool zero = kw("zdigits"); zero || kw("digits")) {
            expect_lit('(');
            expr value, width, precision;
            expect_conditional(value);
            expect_lit(',');
            expect_conditional(width);
            const Pos at = m_pos;
            if (!optional_parameter(precision))
                fail_at(at, "optional_parameter");
            expr::digits(value, width, precision, zero);
            out.take_value(value);
            out.source_range = value.source_range;
        } else if (const bool to_int = kw("int"); to_int || kw("round")) {
            expr value;
            one_argument(value);
            to_int ? FactorActions::to_int(value, out) : FactorActions::round(value, out);
        } else if (kw("is_nil")) {
            OptWithPos ref;
            reference_argument(ref);
            MyContext::is_nil_test(m_ctx, ref, out);
        } else if (kw("one_of")) {
            expect_lit('(');
            const Pos at = m_pos;
            if (!one_of(out))
                fail_at(at, "one_of");
            expect_lit(')');
        } else if (kw("empty")) {
            OptWithPos ref;
            reference_argument(ref);
            MyContext::is_vector_empty(m_ctx, ref, out);
        } else if (kw("size")) {
            OptWithPos ref;
            reference_argument(ref);
            MyContext::vector_size(m_ctx, ref, out);
        } else if (kw("interpolate_table")) {
            expect_lit('(');
            const Pos at = m_pos;
            if (!interpolate_table(out))
                fail_at(at, "interpolate_table");
            expect_lit(')');
        } else
            return false;
        return true;
    }

    bool number_or_string(expr &out)
    {
        const Pos start = m_pos;
        double d = 0.;
        int32_t i = 0;
        bool b = false;
        if (real_literal(d))
            out.set_d(d);
        else if (int_literal(i))
            out.set_i(i);
        else if ((b = kw("true")) || kw("false"))
            out.set_b(b);
        else
            return string_literal(out);
        out.source_range = { start, m_pos };
        if (m_ctx.skip()) {
            out.reset();
            out.source_range.end = start;
        }
        return true;
    }

    bool one_of(expr &out)
    {
        expr subject;
        if (!unary_expression(subject))
            return false;
        out.source_range = subject.source_range;
        expr::one_of_test_init(out);
        if (!lit(','))
            return true;
        for (;;) {
            expr pattern;
            SourceRange re;
            if (unary_expression(pattern))
                expr::one_of_test(subject, pattern, out, false);
            else if (lit('~')) {
                expect_unary(pattern);
                expr::one_of_test(subject, pattern, out, true);
            } else if (regular_expression(re))
                expr::one_of_test_regex(subject, re, out);
            else
                return true;
            lit(',');
        }
    }

    bool interpolate_table(expr &out)
    {
        expr x;
        if (!unary_expression(x))
            return false;
        out.source_range = x.source_range;
        expect_lit(',');
        InterpolateTableContext table;
        InterpolateTableContext::init(x);
        while (lit('(')) {
            expr px, py;
            expect_unary(px);
            expect_lit(',');
            expect_unary(py);
            expect_lit(')');
            InterpolateTableContext::add_pair(px, py, table);
            lit(',');
        }
        InterpolateTableContext::evaluate(x, table, out);
        return true;
    }

    bool variable_reference(OptWithPos &out)
    {
        SourceRange name;
        if (!identifier(name))
            return false;
        MyContext::resolve_variable(m_ctx, name, out);
        if (lit('[')) {
            expr index_value;
            expect_additive(index_value);
            expect_lit(']');
            int32_t index = -1;
            MyContext::evaluate_index(index_value, index);
            const OptWithPos ref = out;
            MyContext::store_variable_index(m_ctx, ref, index, out);
        }
        return true;
    }
};

} // namespace

bool is_reserved_word(std::string_view word)
{
    return std::find(reserved_words.begin(), reserved_words.end(), word) != reserved_words.end();
}

std::string run_macro(const std::string &templ, MyContext &ctx)
{
    const Pos begin = templ.data();
    const Pos end = begin + templ.size();
    Parser parser(begin, end, ctx);
    try {
        return parser.start();
    } catch (const MacroFailure &failure) {
        MyContext::process_error_message(ctx, failure.tag, begin, end, failure.first);
        return std::string();
    }
}

} // namespace Kerfa::client
