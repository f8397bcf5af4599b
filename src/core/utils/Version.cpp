#include "core/utils/Version.hpp"

// Set by the build for this file only; fallbacks keep other builds working.
#ifndef KERFA_GIT_HASH_VALUE
#define KERFA_GIT_HASH_VALUE "00000000"
#endif
#ifndef KERFA_BUILD_TIME_VALUE
#define KERFA_BUILD_TIME_VALUE "19700101-000000"
#endif

namespace Kerfa {

const char GIT_COMMIT_HASH_STR[] = KERFA_GIT_HASH_VALUE;
const char KERFA_BUILD_TIME[] = KERFA_BUILD_TIME_VALUE;
const char KERFA_BUILD_ID[] = "";

const char *app_name() { return KERFA_APP_NAME; }
const char *app_version() { return CorvaneZirevo_VERSION; }
const char *app_build_time() { return KERFA_BUILD_TIME; }
const char *app_commit_hash() { return GIT_COMMIT_HASH_STR; }

} // namespace Kerfa
