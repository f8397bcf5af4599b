#include "core/config/MacroContext.hpp"

#include "core/config/ConfigSecrets.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Kerfa::client {

namespace {

// More elements than any per-extruder list needs; beyond this a template
// would only exhaust memory.
constexpr int32_t max_repeat_count = 10'000'000;

// Longest chain of percentages followed to an absolute value; the option
// table has none this long, a loop in it must not hang a run.
constexpr int max_ratio_over_chain = 32;

std::string text_of(SourceRange r) { return std::string(r.begin, r.end); }

const ConfigOptionVectorBase *as_vector(const ConfigOption *opt) { return static_cast<const ConfigOptionVectorBase *>(opt); }

template<class T>
std::vector<T> &values_of(ConfigOption *opt)
{
    return static_cast<ConfigOptionVector<T> *>(opt)->values;
}
template<class T>
const std::vector<T> &values_of(const ConfigOption *opt)
{
    return static_cast<const ConfigOptionVector<T> *>(opt)->values;
}

// Int as is, Double truncated toward zero (limits beyond the Int range).
int32_t to_int_truncated(const expr &v) { return v.kind() == expr::Int ? v.i() : double_to_int_clamped(std::trunc(v.d())); }

void check_count(const expr &count)
{
    if (count.kind() != expr::Int)
        count.throw_exception("Expected number of elements to fill a vector with.");
    if (count.i() < 0)
        count.throw_exception("Negative number of elements specified.");
    if (count.i() > max_repeat_count)
        count.throw_exception("Too many elements specified.");
}

// Element `index`, or element 0 when the index is past the end; errors at the name.
size_t checked_element(const ConfigOption *opt, int32_t index, SourceRange name)
{
    const ConfigOptionVectorBase *vec = as_vector(opt);
    if (vec->empty())
        throw_message("Indexing an empty vector variable", name);
    const size_t idx = (index >= 0 && size_t(index) < vec->size()) ? size_t(index) : 0;
    if (vec->is_nil(idx))
        throw_message("Trying to reference an undefined (nil) element of vector of optional values", name);
    return idx;
}

bool is_secret(const t_config_option_key &key) { return is_secret_option(&print_config_def_instance(), key); }

} // namespace

const ConfigOption *MyContext::optptr(const t_config_option_key &opt_key) const
{
    const ConfigOption *opt = nullptr;
    if (config_override != nullptr)
        opt = config_override->optptr(opt_key);
    if (opt == nullptr)
        opt = config->optptr(opt_key);
    if (opt == nullptr && external_config != nullptr)
        opt = external_config->optptr(opt_key);
    // A project's template must not copy a host key into G-code.
    return (opt != nullptr && is_secret(opt_key)) ? nullptr : opt;
}

ConfigOption *MyContext::writable_optptr(const std::string &key) const
{
    ConfigOption *opt = nullptr;
    if (config_outputs != nullptr)
        opt = config_outputs->optptr(key, false);
    if (opt == nullptr && context_data != nullptr && context_data->global_config)
        opt = context_data->global_config->optptr(key, false);
    if (opt == nullptr)
        opt = const_cast<DynamicConfig &>(config_local).optptr(key, false);
    return opt;
}

void MyContext::block_enter(MyContext &ctx, bool condition)
{
    if (ctx.skipping > 0 || !condition)
        ++ctx.skipping;
}

void MyContext::block_exit(MyContext &ctx, bool condition, bool &not_yet_consumed, std::string &data_in, std::string &data_out)
{
    if (ctx.skipping > 0)
        --ctx.skipping;
    else if (condition && not_yet_consumed) {
        data_out = std::move(data_in);
        not_yet_consumed = false;
    }
}

void MyContext::block_exit_ternary(MyContext &ctx, bool condition, expr &data_in, expr &data_out)
{
    if (ctx.skipping > 0)
        --ctx.skipping;
    else if (condition && &data_in != &data_out) {
        data_out.take_value(data_in);
        data_out.source_range = data_in.source_range;
    }
}

const std::map<std::string, std::string> &MyContext::tag_to_error_message()
{
    static const std::map<std::string, std::string> table{
        { "eoi", "Unknown syntax error" },
        { "start", "Unknown syntax error" },
        { "text", "Invalid text." },
        { "text_block", "Invalid text block." },
        { "macro", "Invalid macro." },
        { "if_else_output", "Not an {if}{else}{endif} macro." },
        { "legacy_variable_expansion", "Expecting a legacy variable expansion format" },
        { "identifier", "Expecting an identifier." },
        { "conditional_expression", "Expecting a conditional expression." },
        { "logical_or_expression", "Expecting a boolean expression." },
        { "logical_and_expression", "Expecting a boolean expression." },
        { "equality_expression", "Expecting an expression." },
        { "bool_expr_eval", "Expecting a boolean expression." },
        { "relational_expression", "Expecting an expression." },
        { "additive_expression", "Expecting an expression." },
        { "multiplicative_expression", "Expecting an expression." },
        { "unary_expression", "Expecting an expression." },
        { "optional_parameter", "Expecting a closing brace or an optional parameter." },
        { "one_of_list", "Expecting a list of string patterns (simple text or rexep)" },
        { "variable_reference", "Expecting a variable reference." },
        { "variable", "Expecting a variable name." },
        { "regular_expression", "Expecting a regular expression." },
    };
    return table;
}

void MyContext::process_error_message(MyContext &ctx, const std::string &tag, Pos begin, Pos end, Pos error_pos)
{
    error_pos = std::clamp(error_pos, begin, end);
    const Pos line_start = [&] {
        for (Pos p = error_pos; p > begin; --p)
            if (p[-1] == '\n')
                return p;
        return begin;
    }();
    const Pos line_end = std::find(error_pos, end, '\n');
    const size_t line = 1 + size_t(std::count(begin, error_pos, '\n'));

    std::string msg = "Parsing error at line " + std::to_string(line);
    if (!tag.empty() && tag.front() == '*')
        msg += ": " + tag.substr(1);
    else if (auto it = tag_to_error_message().find(tag); it != tag_to_error_message().end())
        msg += ". " + it->second;
    else
        msg += ". Expecting tag " + tag;
    msg += '\n';
    // Invalid UTF-8 is dropped from the printed line; the caret counts bytes.
    // Control characters (a NUL would cut the message short) print as '?';
    // tabs and the CR of CRLF files stay.
    std::string shown = boost::locale::conv::utf_to_utf<char>(line_start, line_end);
    for (char &c : shown)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') || c == 0x7f)
            c = '?';
    msg += shown;
    msg += '\n';
    msg.append(size_t(error_pos - line_start), ' ');
    msg += "^\n";
    ctx.error_message += msg;
}

void MyContext::resolve_variable(MyContext &ctx, SourceRange name, OptWithPos &out)
{
    out.source_range = name;
    if (ctx.skip())
        return;
    const std::string key = text_of(name);
    if (const ConfigOption *opt = ctx.optptr(key); opt != nullptr) {
        out.opt = const_cast<ConfigOption *>(opt); // never written: `writable` stays false
        out.writable = false;
    } else if (ConfigOption *wopt = ctx.writable_optptr(key); wopt != nullptr) {
        out.opt = wopt;
        out.writable = true;
    } else
        throw_message("Not a variable name", name);
}

void MyContext::evaluate_index(const expr &index, int32_t &out)
{
    if (index.is_nil())
        return;
    if (index.kind() != expr::Int)
        index.throw_exception("Non-integer index is not allowed to address a vector variable.");
    out = index.i();
}

void MyContext::store_variable_index(MyContext &ctx, const OptWithPos &ref, int32_t index, OptWithPos &out)
{
    out = ref;
    if (ctx.skip())
        return;
    if (!ref.opt->is_vector())
        throw_message("Cannot index a scalar variable", ref.source_range);
    if (index < 0)
        throw_message("Referencing a vector variable with a negative index", ref.source_range);
    out.index = index;
}

void MyContext::variable_value(MyContext &ctx, const OptWithPos &ref, expr &out)
{
    if (!ctx.skip()) {
        if (ref.opt->is_vector())
            vector_element_to_expr(ctx, ref, out);
        else
            scalar_variable_to_expr(ctx, ref, out);
    }
    out.source_range = ref.source_range;
}

void MyContext::scalar_variable_to_expr(MyContext &ctx, const OptWithPos &ref, expr &out)
{
    const ConfigOption *opt = ref.opt;
    switch (opt->type()) {
    case coFloat:
    case coPercent: out.set_d(static_cast<const ConfigOptionFloat *>(opt)->value); break;
    case coInt: out.set_i(static_cast<const ConfigOptionInt *>(opt)->value); break;
    case coString: out.set_s(static_cast<const ConfigOptionString *>(opt)->value); break;
    case coBool: out.set_b(static_cast<const ConfigOptionBool *>(opt)->value); break;
    case coPoint:
    case coEnum: out.set_s(opt->serialize()); break;
    case coFloatOrPercent: {
        const auto *fop = static_cast<const ConfigOptionFloatOrPercent *>(opt);
        if (!fop->percent) {
            out.set_d(fop->value);
            break;
        }
        const ConfigDef &defs = print_config_def_instance();
        double v = fop->value * 0.01;
        const ConfigOptionDef *def = defs.get(text_of(ref.source_range));
        for (int step = 0;; ++step) {
            const ConfigOption *base = (def == nullptr || def->ratio_over.empty() || step >= max_ratio_over_chain)
                                           ? nullptr
                                           : ctx.optptr(def->ratio_over);
            if (base == nullptr)
                throw_message("FloatOrPercent variable failed to resolve the \"ratio_over\" dependencies", ref.source_range);
            if (base->type() == coFloat) {
                v *= static_cast<const ConfigOptionFloat *>(base)->value;
                break;
            }
            if (base->type() == coFloatOrPercent) {
                const auto *b = static_cast<const ConfigOptionFloatOrPercent *>(base);
                v *= b->value;
                if (!b->percent)
                    break;
                v *= 0.01;
            }
            def = defs.get(def->ratio_over);
        }
        out.set_d(v);
        break;
    }
    default: throw_message("Unsupported scalar variable type", ref.source_range);
    }
}

void MyContext::vector_element_to_expr(MyContext & /* ctx */, const OptWithPos &ref, expr &out)
{
    if (ref.index == -1)
        throw_message("Referencing a vector variable when scalar is expected", ref.source_range);
    const ConfigOption *opt = ref.opt;
    const size_t idx = checked_element(opt, ref.index, ref.source_range);
    switch (opt->type()) {
    case coFloats:
    case coPercents: out.set_d(values_of<double>(opt)[idx]); break;
    case coInts:
    case coEnums: out.set_i(values_of<int>(opt)[idx]); break;
    case coStrings: out.set_s(values_of<std::string>(opt)[idx]); break;
    case coPoints: {
        const ConfigPoint2 &p = values_of<ConfigPoint2>(opt)[idx];
        out.set_s(Kerfa::to_string(Vec2f64(p.x(), p.y())));
        break;
    }
    case coBools: out.set_b(values_of<unsigned char>(opt)[idx] != 0); break;
    default: throw_message("Unsupported vector variable type", ref.source_range);
    }
}

bool MyContext::is_vector_variable_reference(const OptWithPos &ref) { return ref.opt != nullptr && ref.index == -1 && ref.opt->is_vector(); }

void MyContext::is_nil_test(MyContext &ctx, const OptWithPos &ref, expr &out)
{
    out.source_range = ref.source_range;
    if (ctx.skip())
        return;
    if (ref.opt->is_vector()) {
        if (ref.index == -1)
            throw_message("Referencing a vector variable when scalar is expected", ref.source_range);
        const ConfigOptionVectorBase *vec = as_vector(ref.opt);
        if (vec->empty())
            throw_message("Indexing an empty vector variable", ref.source_range);
        const size_t idx = (ref.index >= 0 && size_t(ref.index) < vec->size()) ? size_t(ref.index) : 0;
        out.set_b(vec->is_nil(idx));
    } else
        out.set_b(false);
}

void MyContext::is_vector_empty(MyContext &ctx, const OptWithPos &ref, expr &out)
{
    out.source_range = ref.source_range;
    if (ctx.skip())
        return;
    if (ref.index != -1 || !ref.opt->is_vector())
        throw_message("parameter of empty() is not a vector variable", ref.source_range);
    out.set_b(as_vector(ref.opt)->empty());
}

void MyContext::vector_size(MyContext &ctx, const OptWithPos &ref, expr &out)
{
    out.source_range = ref.source_range;
    if (ctx.skip())
        return;
    if (ref.index != -1 || !ref.opt->is_vector())
        throw_message("parameter of size() is not a vector variable", ref.source_range);
    out.set_i(int32_t(as_vector(ref.opt)->size()));
}

void MyContext::legacy_variable_expansion(MyContext &ctx, SourceRange name, std::string &out)
{
    if (ctx.skip())
        return;
    const std::string key = text_of(name);
    const ConfigOption *opt = ctx.optptr(key);
    int64_t index = ctx.current_extruder_id;
    if (opt == nullptr) {
        const size_t sep = key.rfind('_');
        if (sep == std::string::npos || (opt = ctx.optptr(key.substr(0, sep))) == nullptr)
            throw_message("Variable does not exist", name);
        if (!opt->is_vector())
            throw_message("Trying to index a scalar variable", name);
        const std::string digits = key.substr(sep + 1);
        index = 0;
        if (!digits.empty()) {
            size_t used = 0;
            bool ok = true;
            try {
                index = std::stoll(digits, &used, 10);
            } catch (const std::exception &) {
                ok = false;
            }
            if (!ok || used != digits.size())
                throw_message("Invalid vector index", { name.begin + sep + 1, name.end });
        }
    }
    if (opt->is_vector()) {
        const size_t idx = checked_element(opt, (index >= 0 && index <= INT32_MAX) ? int32_t(index) : -1, name);
        out = as_vector(opt)->vserialize()[idx];
    } else
        out = opt->serialize();
}

void MyContext::legacy_variable_expansion2(MyContext &ctx, SourceRange vector_name, SourceRange index_name, std::string &out)
{
    if (ctx.skip())
        return;
    std::string key = text_of(vector_name);
    const ConfigOption *opt = ctx.optptr(key);
    if (opt == nullptr && !key.empty() && key.back() == '_') {
        key.pop_back();
        opt = ctx.optptr(key);
    }
    if (opt == nullptr)
        throw_message("Variable does not exist", vector_name);
    if (!opt->is_vector())
        throw_message("Trying to index a scalar variable", vector_name);
    if (as_vector(opt)->empty())
        throw_message("Indexing an empty vector variable", vector_name);
    const ConfigOption *index_opt = ctx.optptr(text_of(index_name));
    if (index_opt == nullptr)
        throw_message("Variable does not exist", vector_name);
    if (index_opt->type() != coInt)
        throw_message("Indexing variable has to be integer", vector_name);
    const int index = index_opt->getInt();
    if (index < 0)
        throw_message("Negative vector index", vector_name);
    const size_t idx = checked_element(opt, index, vector_name);
    out = as_vector(opt)->vserialize()[idx];
}

void MyContext::new_old_variable(MyContext &ctx, bool global, SourceRange name, NewOldVariable &out)
{
    out.source_range = name;
    if (ctx.skip())
        return;
    const std::string key = text_of(name);
    if (ctx.optptr(key) != nullptr)
        throw_message("Symbol is already defined in read-only system dictionary", name);
    if (ctx.config_outputs != nullptr && ctx.config_outputs->optptr(key) != nullptr)
        throw_message("Symbol is already defined as system output variable", name);
    DynamicConfig *globals = ctx.context_data != nullptr ? ctx.context_data->global_config.get() : nullptr;
    if (global) {
        if (globals == nullptr)
            throw_message("Global variables are not available in this context", name);
        if (ctx.config_local.optptr(key) != nullptr)
            throw_message("Variable name already defined in local scope", name);
        out.opt = globals->optptr(key, false);
    } else {
        if (globals != nullptr && globals->optptr(key) != nullptr)
            throw_message("Variable name already defined in global scope", name);
        out.opt = ctx.config_local.optptr(key, false);
    }
    out.name = key;
}

namespace {

void store_new_variable(MyContext &ctx, bool global, const MyContext::NewOldVariable &var, std::unique_ptr<ConfigOption> opt)
{
    DynamicConfig &target = global ? *ctx.context_data->global_config : ctx.config_local;
    target.set_key_value(var.name, opt.release());
}

OptWithPos writable_ref(const MyContext::NewOldVariable &var, ConfigOption *opt) { return OptWithPos{ opt, true, -1, var.source_range }; }

} // namespace

void MyContext::scalar_variable_new_from_scalar_expression(MyContext &ctx, bool global, NewOldVariable &var, expr &value)
{
    if (ctx.skip())
        return;
    if (var.opt != nullptr) {
        if (var.opt->is_vector())
            value.throw_exception("Cannot assign a scalar value to a vector variable.");
        scalar_variable_assign_scalar(writable_ref(var, var.opt), value);
        return;
    }
    std::unique_ptr<ConfigOption> opt;
    switch (value.kind()) {
    case expr::Bool: opt = std::make_unique<ConfigOptionBool>(value.b()); break;
    case expr::Int: opt = std::make_unique<ConfigOptionInt>(int(value.i())); break;
    case expr::Double: opt = std::make_unique<ConfigOptionFloat>(value.d()); break;
    case expr::String: opt = std::make_unique<ConfigOptionString>(value.s()); break;
    default: return;
    }
    store_new_variable(ctx, global, var, std::move(opt));
}

void MyContext::vector_variable_new_from_initializer_list(MyContext &ctx, bool global, NewOldVariable &var, std::vector<expr> &list)
{
    if (ctx.skip())
        return;
    if (var.opt != nullptr) {
        vector_variable_assign_initializer_list(ctx, writable_ref(var, var.opt), list);
        return;
    }
    if (list.empty())
        throw_message("Cannot create vector variable from an empty initializer list, because its type cannot be deduced.", var.source_range);
    auto any = [&list](auto pred) { return std::any_of(list.begin(), list.end(), pred); };
    std::unique_ptr<ConfigOption> opt;
    if (any([](const expr &v) { return v.kind() == expr::String; }))
        opt = std::make_unique<ConfigOptionStrings>();
    else if (any([](const expr &v) { return v.kind() == expr::Bool; })) {
        if (any([](const expr &v) { return v.numeric(); }))
            throw_message("Right side is not valid: Mixing numeric and boolean types.",
                          { list.front().source_range.begin, list.back().source_range.end });
        opt = std::make_unique<ConfigOptionBools>();
    } else if (any([](const expr &v) { return v.kind() == expr::Double; }))
        opt = std::make_unique<ConfigOptionFloats>();
    else
        opt = std::make_unique<ConfigOptionInts>();
    vector_variable_assign_initializer_list(ctx, writable_ref(var, opt.get()), list);
    store_new_variable(ctx, global, var, std::move(opt));
}

void MyContext::vector_variable_new_from_array(MyContext &ctx, bool global, NewOldVariable &var, const expr &count, const expr &value)
{
    if (ctx.skip())
        return;
    if (var.opt != nullptr) {
        if (!var.opt->is_vector())
            value.throw_exception("Cannot assign a vector value to a scalar variable.");
        vector_variable_assign_expr_with_count(writable_ref(var, var.opt), count, value);
        return;
    }
    check_count(count);
    const size_t n = size_t(count.i());
    std::unique_ptr<ConfigOption> opt;
    switch (value.kind()) {
    case expr::Bool: opt = std::make_unique<ConfigOptionBools>(n, value.b()); break;
    case expr::Int: opt = std::make_unique<ConfigOptionInts>(n, int(value.i())); break;
    case expr::Double: opt = std::make_unique<ConfigOptionFloats>(n, value.d()); break;
    case expr::String: opt = std::make_unique<ConfigOptionStrings>(n, value.s()); break;
    default: return;
    }
    store_new_variable(ctx, global, var, std::move(opt));
}

void MyContext::initializer_list_append(std::vector<expr> &list, expr &value)
{
    if (value.is_nil())
        return;
    list.emplace_back();
    list.back().source_range = value.source_range;
    list.back().take_value(value);
}

void MyContext::check_writable(const OptWithPos &lhs)
{
    if (!lhs.writable)
        throw_message("Cannot modify a read-only variable", lhs.source_range);
}

void MyContext::vector_variable_assign_initializer_list(MyContext &ctx, const OptWithPos &lhs, std::vector<expr> &list)
{
    if (ctx.skip())
        return;
    check_writable(lhs);
    if (!lhs.opt->is_vector()) {
        if (list.size() != 1)
            throw_message("Cannot assign a vector value to a scalar variable.", lhs.source_range);
        scalar_variable_assign_scalar(lhs, list.front());
        return;
    }
    switch (lhs.opt->type()) {
    case coFloats:
    case coInts:
        for (const expr &v : list)
            if (!v.numeric())
                v.throw_exception("Right side is not a numeric expression");
        break;
    case coBools:
        for (const expr &v : list)
            if (v.kind() != expr::Bool)
                v.throw_exception("Right side is not a boolean expression");
        break;
    case coStrings: break;
    default: return;
    }
    fill_vector_from_initializer_list(lhs.opt, list);
}

void MyContext::fill_vector_from_initializer_list(ConfigOption *opt, const std::vector<expr> &list)
{
    switch (opt->type()) {
    case coFloats: {
        auto &values = values_of<double>(opt);
        values.clear();
        for (const expr &v : list)
            values.push_back(v.as_d());
        break;
    }
    case coInts: {
        auto &values = values_of<int>(opt);
        values.clear();
        for (const expr &v : list)
            values.push_back(to_int_truncated(v));
        break;
    }
    case coStrings: {
        auto &values = values_of<std::string>(opt);
        values.clear();
        for (const expr &v : list)
            values.push_back(v.to_string());
        break;
    }
    case coBools: {
        auto &values = values_of<unsigned char>(opt);
        values.clear();
        for (const expr &v : list)
            values.push_back(v.b() ? 1 : 0);
        break;
    }
    default: break;
    }
}

void MyContext::copy_vector_variable_to_vector_variable(MyContext &ctx, const OptWithPos &lhs, const OptWithPos &rhs)
{
    if (ctx.skip())
        return;
    check_writable(lhs);
    if (rhs.index != -1 || !rhs.opt->is_vector())
        throw_message("Cannot assign scalar to a vector", lhs.source_range);
    if (rhs.opt->is_nil())
        throw_message("Some elements of the right hand side vector variable of optional values are undefined (nil)", rhs.source_range);
    if (lhs.opt->type() == rhs.opt->type()) {
        if (lhs.opt != rhs.opt)
            lhs.opt->set(rhs.opt);
        return;
    }
    switch (lhs.opt->type()) {
    case coFloats: throw_message("Left hand side is a float vector, while the right hand side is not.", lhs.source_range);
    case coInts: throw_message("Left hand side is an int vector, while the right hand side is not.", lhs.source_range);
    case coStrings: throw_message("Left hand side is a string vector, while the right hand side is not.", lhs.source_range);
    case coBools: throw_message("Left hand side is a bool vector, while the right hand side is not.", lhs.source_range);
    default: throw_message("Left hand side / right hand side vectors are not compatible.", lhs.source_range);
    }
}

void MyContext::scalar_variable_assign_scalar_expression(MyContext &ctx, const OptWithPos &lhs, const expr &value)
{
    if (ctx.skip())
        return;
    check_writable(lhs);
    if (lhs.opt->is_vector())
        vector_variable_element_assign_scalar(lhs, value);
    else
        scalar_variable_assign_scalar(lhs, value);
}

void MyContext::scalar_variable_assign_scalar(const OptWithPos &lhs, const expr &value)
{
    ConfigOption *opt = lhs.opt;
    switch (opt->type()) {
    case coFloat:
    case coPercent:
        if (!value.numeric())
            value.throw_exception("Right side is not a numeric expression");
        static_cast<ConfigOptionFloat *>(opt)->value = value.as_d();
        break;
    case coInt:
        if (!value.numeric())
            value.throw_exception("Right side is not a numeric expression");
        static_cast<ConfigOptionInt *>(opt)->value = to_int_truncated(value);
        break;
    case coString: static_cast<ConfigOptionString *>(opt)->value = value.to_string(); break;
    case coBool:
        if (value.kind() != expr::Bool)
            value.throw_exception("Right side is not a boolean expression");
        static_cast<ConfigOptionBool *>(opt)->value = value.b();
        break;
    default: throw_message("Unsupported output scalar variable type", lhs.source_range);
    }
}

void MyContext::vector_variable_element_assign_scalar(const OptWithPos &lhs, const expr &value)
{
    if (lhs.index == -1)
        throw_message("Referencing an output vector variable when scalar is expected", lhs.source_range);
    ConfigOption *opt = lhs.opt;
    const ConfigOptionVectorBase *vec = as_vector(opt);
    if (vec->empty())
        throw_message("Indexing an empty vector variable", lhs.source_range);
    if (size_t(lhs.index) >= vec->size())
        throw_message("Index out of range", lhs.source_range);
    const size_t idx = size_t(lhs.index);
    switch (opt->type()) {
    case coFloats:
    case coPercents:
        if (!value.numeric())
            value.throw_exception("Right side is not a numeric expression");
        values_of<double>(opt)[idx] = value.as_d();
        break;
    case coInts:
        if (!value.numeric())
            value.throw_exception("Right side is not a numeric expression");
        values_of<int>(opt)[idx] = to_int_truncated(value);
        break;
    case coStrings: values_of<std::string>(opt)[idx] = value.to_string(); break;
    case coBools:
        if (value.kind() != expr::Bool)
            value.throw_exception("Right side is not a boolean expression");
        values_of<unsigned char>(opt)[idx] = value.b() ? 1 : 0;
        break;
    default: throw_message("Unsupported output vector variable type", lhs.source_range);
    }
}

void MyContext::vector_variable_assign_array(MyContext &ctx, const OptWithPos &lhs, const expr &count, const expr &value)
{
    if (ctx.skip())
        return;
    check_writable(lhs);
    if (!lhs.opt->is_vector())
        value.throw_exception("Cannot assign a vector value to a scalar variable.");
    vector_variable_assign_expr_with_count(lhs, count, value);
}

void MyContext::vector_variable_assign_expr_with_count(const OptWithPos &lhs, const expr &count, const expr &value)
{
    check_count(count);
    const size_t n = size_t(count.i());
    ConfigOption *opt = lhs.opt;
    switch (opt->type()) {
    case coFloats:
        if (!value.numeric())
            value.throw_exception("Right side is not a numeric expression");
        values_of<double>(opt).assign(n, value.as_d());
        break;
    case coInts:
        if (!value.numeric())
            value.throw_exception("Right side is not a numeric expression");
        values_of<int>(opt).assign(n, to_int_truncated(value));
        break;
    case coStrings: values_of<std::string>(opt).assign(n, value.to_string()); break;
    case coBools:
        if (value.kind() != expr::Bool)
            value.throw_exception("Right side is not a boolean expression");
        values_of<unsigned char>(opt).assign(n, value.b() ? 1 : 0);
        break;
    default: break;
    }
}

void MyContext::random(MyContext &ctx, expr &low, const expr &high)
{
    if (ctx.skip())
        return;
    if (ctx.context_data == nullptr)
        throw_message("Random number generator not available in this context.", { low.source_range.begin, high.source_range.end });
    expr::random(low, high, ctx.context_data->rng);
}

} // namespace Kerfa::client
