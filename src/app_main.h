// The entry point of the application library.
#pragma once

#include "shell/instance/channel.h"

// Runs the program, given what the launcher found of the single-instance
// channel and the launch's arguments; never returns.
extern "C" int tessivo_app_main(const tessivo::shell::instance::Claim* claim, int argc, char** argv);
using TessivoAppMain = int (*)(const tessivo::shell::instance::Claim* claim, int argc, char** argv);
