#!/bin/sh
# The end-to-end suite on a machine whose every core is busy: stress-ng
# keeps them all at work (at the suite's own priority, harder than the side
# stages of `make test`, which run at the lowest) for as long as the suite
# runs, and is ended with it, however it ends. Prints ctest's own closing
# line. Usage: tests/e2e/under_load.sh [COMMAND...]; by default the
# end-to-end tests of the test build, one at a time. The command finds the
# load's process in TESSIVO_LOAD_PID.
set -u
cd "$(dirname "$0")/../.."
if [ $# -eq 0 ]; then
  set -- ctest --preset test -j 1 -R '^e2e\.'
fi
# Told to end, stress-ng ends its workers and waits for them.
stress-ng --cpu "$(nproc)" --timeout 0 --quiet &
load=$!
stop_load() {
  kill -TERM "$load" 2>/dev/null
  wait "$load" 2>/dev/null
}
# The command waited for in the background, so that an interruption is
# heard at once: it goes on to the command, and the load ends.
TESSIVO_LOAD_PID=$load "$@" &
command=$!
trap 'kill -TERM "$command" 2>/dev/null; stop_load; exit 130' INT TERM
wait "$command"
status=$?
stop_load
exit $status
