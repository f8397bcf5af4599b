# Every third-party library the core builds against, found once here.
# kerfa_core_deps carries what public headers need; kerfa_core_private_deps
# what only .cpp files use (heavy or C libraries stay out of public headers).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  filesystem system thread log log_setup locale regex iostreams program_options nowide)
find_package(TBB REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(nlohmann_json 3 REQUIRED)
find_package(cereal REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(CGAL REQUIRED)
find_package(Qhull REQUIRED)

pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)

find_path(FAST_FLOAT_INCLUDE_DIR fast_float/fast_float.h REQUIRED)
find_path(TSL_ORDERED_MAP_INCLUDE_DIR tsl/ordered_map.h REQUIRED)
find_path(SVGPP_INCLUDE_DIR svgpp/svgpp.hpp REQUIRED)
# QOI is a single header in the standard include folder (a missing package fails
# here, not in a compile); its implementation is compiled in one unit of ours.
find_path(QOI_INCLUDE_DIR qoi.h REQUIRED)
find_path(AGG_INCLUDE_DIR agg_basics.h PATH_SUFFIXES agg2 REQUIRED)
find_library(NOISE_LIBRARY noise REQUIRED)
find_path(NOISE_INCLUDE_DIR noise.h PATH_SUFFIXES libnoise REQUIRED)

add_library(kerfa_core_deps INTERFACE)
target_link_libraries(kerfa_core_deps INTERFACE
  Eigen3::Eigen TBB::tbb TBB::tbbmalloc
  Boost::boost Boost::filesystem Boost::system Boost::thread Boost::log Boost::log_setup
  Boost::locale Boost::regex Boost::iostreams Boost::program_options Boost::nowide
  nlohmann_json::nlohmann_json cereal::cereal Threads::Threads)
target_include_directories(kerfa_core_deps SYSTEM INTERFACE
  "${FAST_FLOAT_INCLUDE_DIR}" "${TSL_ORDERED_MAP_INCLUDE_DIR}")
# Boost.Log is linked dynamically on Debian.
target_compile_definitions(kerfa_core_deps INTERFACE BOOST_LOG_DYN_LINK)

# OpenCASCADE for the STEP and SVG-solid readers only; its headers are seen
# by their two units alone.
set(KERFA_OCCT_LIBRARIES TKXDESTEP TKSTEP TKSTEPBase TKSTEPAttr TKSTEP209 TKXSBase TKXCAF TKVCAF TKCAF TKLCAF
  TKCDF TKMesh TKPrim TKTopAlgo TKGeomAlgo TKBRep TKGeomBase TKG3d TKG2d TKMath TKernel)
find_path(OCCT_INCLUDE_DIR STEPCAFControl_Reader.hxx PATH_SUFFIXES opencascade REQUIRED)
set(KERFA_OCCT_LINK "")
foreach(lib IN LISTS KERFA_OCCT_LIBRARIES)
  find_library(OCCT_${lib}_LIBRARY ${lib} REQUIRED)
  list(APPEND KERFA_OCCT_LINK "${OCCT_${lib}_LIBRARY}")
endforeach()

add_library(kerfa_core_private_deps INTERFACE)
# Qhull through its reentrant C interface only: the C++ wrapper's headers do not
# compile as C++20, and linking its library replaces qh_fprintf with a version
# that exits the process when the C interface reports an error.
target_link_libraries(kerfa_core_private_deps INTERFACE
  PkgConfig::POLYCLIPPING PkgConfig::MINIZIP PkgConfig::GLU
  CGAL::CGAL Qhull::qhull_r
  EXPAT::EXPAT ZLIB::ZLIB PNG::PNG JPEG::JPEG OpenSSL::SSL OpenSSL::Crypto
  LibXml2::LibXml2 "${NOISE_LIBRARY}" ${KERFA_OCCT_LINK})
target_include_directories(kerfa_core_private_deps SYSTEM INTERFACE
  "${SVGPP_INCLUDE_DIR}" "${AGG_INCLUDE_DIR}" "${NOISE_INCLUDE_DIR}")
