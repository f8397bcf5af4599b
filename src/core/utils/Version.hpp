#pragma once
// Product name, version, build time and source revision.

#include <string>

#define KERFA_APP_NAME "Corvane"
// The application key; names the settings file, among others.
#define KERFA_APP_KEY "CorvaneZirevo"
#define CorvaneZirevo_VERSION "1.26.3.0"

namespace Kerfa {

// Eight lower-case hexadecimal digits of the source revision.
extern const char GIT_COMMIT_HASH_STR[];
// "YYYYMMDD-hhmmss".
extern const char KERFA_BUILD_TIME[];
extern const char KERFA_BUILD_ID[];

const char *app_name();
const char *app_version();
const char *app_build_time();
const char *app_commit_hash();

} // namespace Kerfa
