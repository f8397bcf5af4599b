# Compiler flags, sanitizers and ccache shared by every target.

if(KERFA_CCACHE)
  find_program(KERFA_CCACHE_PROGRAM ccache)
  if(KERFA_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${KERFA_CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KERFA_CCACHE_PROGRAM}")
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
endif()

# Keeps our own headers reachable as "core/...", "device/..." and so on.
set(KERFA_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")
