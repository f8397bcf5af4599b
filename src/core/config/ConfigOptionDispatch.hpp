#pragma once
// The one dispatch from an option type code to the option class that holds
// its values, for code that creates, stores or inspects options by type.

#include "core/config/Config.hpp"

#include <type_traits>

namespace Kerfa {

// Calls `f(std::type_identity<C>{})` with the class C that holds values of
// `type` (its nullable variant when `nullable`: lists of numbers and bools
// only; a nullable enum list exists only as a copied default) and returns what
// f returns. Codes without such a class go to `unknown()`, which throws or
// returns the same type as f. Enum codes name the generic enum classes: a
// scalar enum option of a static set may be a typed ConfigOptionEnum<E>, so an
// existing enum option is read through getInt(), never cast to the class
// named here.
template<class F, class U>
decltype(auto) dispatch_option_type(ConfigOptionType type, bool nullable, F &&f, U &&unknown)
{
    using std::type_identity;
    if (nullable) {
        switch (type) {
        case coFloats: return f(type_identity<ConfigOptionFloatsNullable>{});
        case coInts: return f(type_identity<ConfigOptionIntsNullable>{});
        case coPercents: return f(type_identity<ConfigOptionPercentsNullable>{});
        case coFloatsOrPercents: return f(type_identity<ConfigOptionFloatsOrPercentsNullable>{});
        case coBools: return f(type_identity<ConfigOptionBoolsNullable>{});
        default: return unknown();
        }
    }
    switch (type) {
    case coFloat: return f(type_identity<ConfigOptionFloat>{});
    case coFloats: return f(type_identity<ConfigOptionFloats>{});
    case coInt: return f(type_identity<ConfigOptionInt>{});
    case coInts: return f(type_identity<ConfigOptionInts>{});
    case coString: return f(type_identity<ConfigOptionString>{});
    case coStrings: return f(type_identity<ConfigOptionStrings>{});
    case coPercent: return f(type_identity<ConfigOptionPercent>{});
    case coPercents: return f(type_identity<ConfigOptionPercents>{});
    case coFloatOrPercent: return f(type_identity<ConfigOptionFloatOrPercent>{});
    case coFloatsOrPercents: return f(type_identity<ConfigOptionFloatsOrPercents>{});
    case coPoint: return f(type_identity<ConfigOptionPoint>{});
    case coPoints: return f(type_identity<ConfigOptionPoints>{});
    case coPoint3: return f(type_identity<ConfigOptionPoint3>{});
    case coBool: return f(type_identity<ConfigOptionBool>{});
    case coBools: return f(type_identity<ConfigOptionBools>{});
    case coEnum: return f(type_identity<ConfigOptionEnumGeneric>{});
    case coEnums: return f(type_identity<ConfigOptionEnumsGeneric>{});
    default: return unknown();
    }
}

// Whether C is one of the enum classes named by dispatch_option_type.
template<class C>
inline constexpr bool is_generic_enum_option_v =
    std::is_same_v<C, ConfigOptionEnumGeneric> || std::is_same_v<C, ConfigOptionEnumsGeneric>;

} // namespace Kerfa
