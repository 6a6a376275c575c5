#pragma once
// The body of VelakQConfig: the base configuration window as the program's
// only window, until it is closed (by "Exit" or the close box).
#include "baseconfig/base_config_window.h"
#include "binding/zn_man_tools.h"

namespace configtool {

// Runs the window on the application that exists, with no caption text and
// no brand given: its title is the binding's and its brand follows the
// program's file name. Answers the message loop's exit code.
int runConfigProgram(binding::ZnManTools& tools, baseconfig::Pinger pinger);

}  // namespace configtool
