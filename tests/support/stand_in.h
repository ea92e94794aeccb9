// The tests' stand-ins for desktop services (the Python scripts beside this
// file, each on the session bus it is given), started and ended from C++.
#pragma once

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace tessivo::testing_support {

// Starts tests/support/<script> with `options` and waits for the "ready"
// line it prints once it is on the bus; 0 when it did not start.
inline GPid start_stand_in(const std::string& script, std::vector<std::string> options) {
  std::vector<std::string> args = {"/usr/bin/python3", std::string(TESSIVO_SOURCE_DIR "/tests/support/") + script};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                nullptr, &out, nullptr, nullptr))
    return 0;
  std::string line;
  char c;
  while (read(out, &c, 1) == 1 && c != '\n') line += c;
  close(out);
  if (line == "ready") return pid;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}

// Ends it, at once, and waits until it has; `pid` is 0 after.
inline void stop_stand_in(GPid& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

}  // namespace tessivo::testing_support
