// Exception types are header-only; this unit anchors kerfa_core until other sources exist.
#include "core/Exception.hpp"
