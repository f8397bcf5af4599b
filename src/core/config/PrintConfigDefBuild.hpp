#pragma once
// Helpers used only while the print option table is being built.

#include "core/config/Config.hpp"
#include "core/config/PrintConfigEnums.hpp"

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace Kerfa {

// Value of an enumeration by its name. The table's defaults are fixed names, so
// a miss is a fault in the table itself and stops start-up loudly.
template<typename E> E enum_default(const char *name)
{
    E value{};
    if (!enum_from_name<E>(name, value))
        throw std::logic_error(std::string("Print option table: unknown enum default ") + name);
    return value;
}

template<typename E> int enum_number(const char *name)
{
    return static_cast<int>(enum_default<E>(name));
}

// Default of an enum list option, bound to the enum's name map so that the
// default can be written as text (for example in the command-line help).
template<typename E> ConfigOption *enums_default(std::initializer_list<const char *> names)
{
    auto *opt = new ConfigOptionEnumsGeneric(&enum_name_map<E>());
    for (const char *name : names)
        opt->values.push_back(enum_number<E>(name));
    return opt;
}

} // namespace Kerfa
