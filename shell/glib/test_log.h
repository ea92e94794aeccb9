// Test builds only: a line for the end-to-end tests, appended to the file
// TESSIVO_TEST_UI_LOG names, at the moment something a test cannot read off
// the screen or the bus happens (a menu is open, a field has the keyboard,
// the desktop asks for quiet), so that a test waits for that moment rather
// than for a length of time. Other builds write nothing.
#pragma once

#include <glib.h>

#include <cstdio>
#include <string>

namespace tessivo::glib {

inline void test_log([[maybe_unused]] const std::string& line) {
#ifdef TESSIVO_TEST_HOOKS
  if (const char* path = g_getenv("TESSIVO_TEST_UI_LOG")) {
    if (FILE* log = std::fopen(path, "a")) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fclose(log);
    }
  }
#endif
}

}  // namespace tessivo::glib
