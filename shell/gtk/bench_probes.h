// Benchmark builds only: what make bench measures the program with. In any
// other build these do nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace tessivo::shell::gtk {

// The moment `what` happened, for the timeline of a start (a line to the
// file TESSIVO_BENCH_TIMELINE names).
void bench_mark(const char* what);
// The probes make bench calls from its pages.
void install_bench_probes(WebKitUserContentManager* content);
// When TESSIVO_BENCH_TIMELINE is set: counts the main loop's wake-ups and
// what woke it, and our own timers that fired; SIGUSR1 writes the counts to
// the timeline.
void install_loop_probe();

}  // namespace tessivo::shell::gtk
