// The entry point of the application library.
#pragma once

#include "shell/instance/channel.h"

// Runs the program, given what the launcher found of the single-instance
// channel, the launch's arguments and whether this program's own hand-off
// started it (the launcher took the mark out of the environment); never
// returns.
extern "C" int tessivo_app_main(const tessivo::shell::instance::Claim* claim, int argc, char** argv, bool handed_off);
using TessivoAppMain = int (*)(const tessivo::shell::instance::Claim* claim, int argc, char** argv, bool handed_off);
