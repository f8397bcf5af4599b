# Compiler flags, sanitizers and ccache shared by every target.

option(KERFA_PCH "Precompile the standard library, Eigen and GoogleTest headers" ON)

# Headers parsed once per target instead of once per unit: the standard
# library and Eigen reach nearly every unit through Point.hpp and friends.
set(KERFA_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstring> <functional>
  <limits> <map> <memory> <optional> <set> <sstream> <string> <string_view>
  <unordered_map> <utility> <vector>
  <Eigen/Core> <Eigen/Geometry>)

if(KERFA_CCACHE)
  find_program(KERFA_CCACHE_PROGRAM ccache)
  if(KERFA_CCACHE_PROGRAM)
    set(_kerfa_launcher "${KERFA_CCACHE_PROGRAM}")
    if(KERFA_PCH)
      # ccache caches units built against a precompiled header only when told
      # to trust the header's defines and freshly written files; the header is
      # included with -include, and -fpch-preprocess keeps the preprocessor
      # mode working too.
      set(_kerfa_launcher "${CMAKE_COMMAND}" -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "${KERFA_CCACHE_PROGRAM}")
      add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fpch-preprocess>)
    endif()
    set(CMAKE_C_COMPILER_LAUNCHER ${_kerfa_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_kerfa_launcher})
  endif()
endif()

# Linking the sanitized test programs (hundreds of MB of debug info each) is
# several times faster with lld than with the default linker.
option(KERFA_LLD "Link with lld when it is installed" ON)
if(KERFA_LLD AND NOT KERFA_FUZZ)
  find_program(KERFA_LLD_PROGRAM ld.lld)
  if(KERFA_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Warnings for our own targets only; third-party headers come in as SYSTEM.
add_library(kerfa_warnings INTERFACE)
target_compile_options(kerfa_warnings INTERFACE -Wall -Wextra)

if(KERFA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KERFA_FUZZ needs clang (configure with CC=clang CXX=clang++, as scripts/fuzz does)")
  endif()
  if(NOT KERFA_BUILD_TESTS)
    message(FATAL_ERROR "KERFA_FUZZ needs KERFA_BUILD_TESTS: the fuzz targets live under tests/")
  endif()
  # Coverage for the engine in everything we compile; the engine itself is
  # linked into the fuzz_<name> programs only.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KERFA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitized programs are only run by the tests, hundreds of times per
  # run: as position-dependent executables they start in about half the time
  # (the loader has millions of relative relocations to apply to a PIE of this
  # size). Shipped builds stay PIE.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# Keeps our own headers reachable as "core/...", "device/..." and so on.
set(KERFA_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")
