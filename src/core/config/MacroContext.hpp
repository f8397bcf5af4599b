#pragma once
// The context of one macro run: where variables come from, how they are
// read, declared and assigned, branch skipping, and the error report.
// Internal to the macro language; one context per run and thread.

#include "core/config/MacroValue.hpp"
#include "core/config/PlaceholderParser.hpp"

#include <map>
#include <string>
#include <vector>

namespace Kerfa::client {

// A resolved variable; `opt` stays null while the run skips a branch.
struct OptWithPos
{
    ConfigOption *opt = nullptr;
    bool writable = false;
    // -1: no index was written.
    int32_t index = -1;
    // The name as written (an index after it is not part of it).
    SourceRange source_range;
};

class MyContext : public ConfigOptionResolver
{
public:
    const DynamicConfig *external_config = nullptr;
    const DynamicConfig *config = nullptr;
    const DynamicConfig *config_override = nullptr;
    DynamicConfig *config_outputs = nullptr;
    DynamicConfig config_local;
    uint32_t current_extruder_id = 0;
    PlaceholderParser::ContextData *context_data = nullptr;
    bool just_boolean_expression = false;
    std::string error_message;
    int32_t skipping = 0;

    // The read-only dictionary: override, own variables, external
    // configuration. Secret options are not there for templates.
    const ConfigOption *optptr(const t_config_option_key &opt_key) const override;

    bool skip() const { return skipping > 0; }
    static bool evaluate_full_macro(const MyContext &ctx) { return !ctx.just_boolean_expression; }

    static void block_enter(MyContext &ctx, bool condition);
    static void block_exit(MyContext &ctx, bool condition, bool &not_yet_consumed, std::string &data_in, std::string &data_out);
    static void block_exit_ternary(MyContext &ctx, bool condition, expr &data_in, expr &data_out);

    [[noreturn]] static void throw_exception(const std::string &message, SourceRange range) { throw_message(message, range); }
    // Appends the report (line, message, the line itself and a caret).
    static void process_error_message(MyContext &ctx, const std::string &tag, Pos begin, Pos end, Pos error_pos);
    static const std::map<std::string, std::string> &tag_to_error_message();

    // Variables.
    static void resolve_variable(MyContext &ctx, SourceRange name, OptWithPos &out);
    static void evaluate_index(const expr &index, int32_t &out);
    static void store_variable_index(MyContext &ctx, const OptWithPos &ref, int32_t index, OptWithPos &out);
    static void variable_value(MyContext &ctx, const OptWithPos &ref, expr &out);
    static bool is_vector_variable_reference(const OptWithPos &ref);
    static void is_nil_test(MyContext &ctx, const OptWithPos &ref, expr &out);
    static void is_vector_empty(MyContext &ctx, const OptWithPos &ref, expr &out);
    static void vector_size(MyContext &ctx, const OptWithPos &ref, expr &out);
    static void legacy_variable_expansion(MyContext &ctx, SourceRange name, std::string &out);
    static void legacy_variable_expansion2(MyContext &ctx, SourceRange vector_name, SourceRange index_name, std::string &out);

    // A variable being declared with "local" or "global".
    struct NewOldVariable
    {
        std::string name;
        SourceRange source_range;
        ConfigOption *opt = nullptr;
    };
    static void new_old_variable(MyContext &ctx, bool global, SourceRange name, NewOldVariable &out);
    static void scalar_variable_new_from_scalar_expression(MyContext &ctx, bool global, NewOldVariable &var, expr &value);
    static void vector_variable_new_from_initializer_list(MyContext &ctx, bool global, NewOldVariable &var, std::vector<expr> &list);
    static void vector_variable_new_from_array(MyContext &ctx, bool global, NewOldVariable &var, const expr &count, const expr &value);
    static void initializer_list_append(std::vector<expr> &list, expr &value);

    static void vector_variable_assign_initializer_list(MyContext &ctx, const OptWithPos &lhs, std::vector<expr> &list);
    static void copy_vector_variable_to_vector_variable(MyContext &ctx, const OptWithPos &lhs, const OptWithPos &rhs);
    static void scalar_variable_assign_scalar_expression(MyContext &ctx, const OptWithPos &lhs, const expr &value);
    static void vector_variable_assign_array(MyContext &ctx, const OptWithPos &lhs, const expr &count, const expr &value);

    static void random(MyContext &ctx, expr &low, const expr &high);

private:
    static void check_writable(const OptWithPos &lhs);
    static void scalar_variable_assign_scalar(const OptWithPos &lhs, const expr &value);
    static void vector_variable_element_assign_scalar(const OptWithPos &lhs, const expr &value);
    static void vector_variable_assign_expr_with_count(const OptWithPos &lhs, const expr &count, const expr &value);
    static void fill_vector_from_initializer_list(ConfigOption *opt, const std::vector<expr> &list);
    static void scalar_variable_to_expr(MyContext &ctx, const OptWithPos &ref, expr &out);
    static void vector_element_to_expr(MyContext &ctx, const OptWithPos &ref, expr &out);
    // The writable source that holds a name, with whether it is one.
    ConfigOption *writable_optptr(const std::string &key) const;
};

} // namespace Kerfa::client
