#include "kerfa/CLI.hpp"

#include "core/utils/Log.hpp"

namespace {

// The core builds its option tables during static initialisation and logs
// while doing so; before any sink is set up those records would land on
// standard output. Errors only, until the command line sets the level.
struct QuietStart
{
    QuietStart() { Kerfa::set_logging_level(1); }
};
QuietStart quiet_start __attribute__((init_priority(200)));

} // namespace

int main(int argc, char **argv)
{
    return Kerfa::run_cli(argc, argv);
}
