// The one place the option templates are instantiated (see Config.hpp).

#include "core/config/Config.hpp"

namespace Kerfa {

template class ConfigOptionSingle<double>;
template class ConfigOptionSingle<int>;
template class ConfigOptionSingle<std::string>;
template class ConfigOptionSingle<ConfigPoint2>;
template class ConfigOptionSingle<ConfigPoint3>;
template class ConfigOptionSingle<bool>;
template class ConfigOptionVector<double>;
template class ConfigOptionVector<int>;
template class ConfigOptionVector<FloatOrPercent>;
template class ConfigOptionVector<std::string>;
template class ConfigOptionVector<ConfigPoint2>;
template class ConfigOptionVector<unsigned char>;
template class ConfigOptionFloatsTempl<false>;
template class ConfigOptionFloatsTempl<true>;
template class ConfigOptionPercentsTempl<false>;
template class ConfigOptionPercentsTempl<true>;
template class ConfigOptionIntsTempl<false>;
template class ConfigOptionIntsTempl<true>;
template class ConfigOptionFloatsOrPercentsTempl<false>;
template class ConfigOptionFloatsOrPercentsTempl<true>;
template class ConfigOptionBoolsTempl<false>;
template class ConfigOptionBoolsTempl<true>;
template class ConfigOptionEnumsGenericTempl<false>;
template class ConfigOptionEnumsGenericTempl<true>;

} // namespace Kerfa
