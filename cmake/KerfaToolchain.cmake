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

if(KERFA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Keeps our own headers reachable as "core/...", "device/..." and so on.
set(KERFA_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")
