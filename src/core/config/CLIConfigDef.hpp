#pragma once
// Definition tables of the command-line entries that are not print options:
// actions (export, slice, help), model transformations (arrange, orient,
// rotate, scale) and miscellaneous settings (files to load, data directory,
// debug level). They use the same record as the print option table so that
// the command-line reader, its help and the start-up code treat them like
// options; DynamicPrintAndCLIConfig reads a command line over the print table
// merged with these three.
//
// Each table is built once, after the print option table, and read-only
// afterwards: any thread may read it without locks.

#include "core/config/Config.hpp"

namespace Kerfa {

class CLIActionsConfigDef : public ConfigDef
{
public:
    CLIActionsConfigDef();
};

class CLITransformConfigDef : public ConfigDef
{
public:
    CLITransformConfigDef();
};

class CLIMiscConfigDef : public ConfigDef
{
public:
    CLIMiscConfigDef();
};

// The one instance of each table, built on first use (thread-safe) in the
// fixed order print table, actions, transform, misc, so that serialization
// ordinals do not depend on which is asked for first. Code that runs during
// static initialisation must call these; everything else may use the
// references below.
const CLIActionsConfigDef &cli_actions_config_def_instance();
const CLITransformConfigDef &cli_transform_config_def_instance();
const CLIMiscConfigDef &cli_misc_config_def_instance();

extern const CLIActionsConfigDef &cli_actions_config_def;
extern const CLITransformConfigDef &cli_transform_config_def;
extern const CLIMiscConfigDef &cli_misc_config_def;

} // namespace Kerfa
