#!/bin/sh
# Builds the libFuzzer targets (the "fuzz" preset, clang 14) and runs each
# for the given number of seconds (FUZZ_JOBS of them at a time) on a scratch
# copy of its seed corpus, so that what a run learns never changes the
# committed corpus.
# Usage: fuzz/run.sh SECONDS
# Fails when any target reports a crash, a leak, a time-out or running out
# of memory; prints each target's execution count. What a failing target
# left behind (the input and its report) stays in build/fuzz/runs/<target>/.
set -eu

seconds=${1:?usage: fuzz/run.sh SECONDS}
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${FUZZ_JOBS:-2}

# The compiler, libFuzzer and what the plain-C++ layers build with.
scripts/deps.sh fuzz
# The same build holds the sanitized unit tests, which check the test build's
# certificate.
tests/support/make-test-cert.sh build/tls

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# Leaks count as failures: libFuzzer checks for them after an input whose
# run allocated more than it freed. UndefinedBehaviorSanitizer stops at its
# first report (cmake/sanitizers.cmake), which libFuzzer sees as a crash.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Runs one target; its verdict goes to $run/result ("ok" or "FAILED").
fuzz_one() {
  binary=$1
  target=$(basename "$binary")
  run="$root/build/fuzz/runs/$target"
  # The first corpus folder takes what the run finds; the committed seeds
  # are read from the copy only.
  if (cd "$run" && "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$run/" corpus) >"$run/log" 2>&1; then
    result=ok
  else
    result=FAILED
  fi
  # A report can also come without a non-zero exit (a leak found at exit,
  # for one); any artifact or sanitizer report fails the target.
  if grep -q -E '^==[0-9]+==ERROR|^SUMMARY: |runtime error:|deadly signal|ERROR: libFuzzer' "$run/log" ||
     ls "$run" | grep -q -E '^(crash|leak|timeout|oom)-'; then
    result=FAILED
  fi
  echo "$result" >"$run/result"
}

# Targets run side by side, as many at a time as there are jobs: each is
# single-threaded, and its time is fixed.
targets=""
running=0
for binary in "$root"/build/fuzz/fuzz/fuzz_*; do
  [ -f "$binary" ] && [ -x "$binary" ] || continue
  target=$(basename "$binary")
  targets="$targets $target"
  run="$root/build/fuzz/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  if [ -d "$root/fuzz/corpus/$target" ]; then cp -R "$root/fuzz/corpus/$target/." "$run/corpus/"; fi
  echo "== $target: ${seconds}s"
  fuzz_one "$binary" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

status=0
summary=""
passed=0
failed=0
for target in $targets; do
  run="$root/build/fuzz/runs/$target"
  result=$(cat "$run/result" 2>/dev/null || echo FAILED)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -n 1)
  if [ "$result" = FAILED ]; then
    status=1
    echo "== $target failed:"
    tail -n 60 "$run/log"
    ls "$run" | grep -E '^(crash|leak|timeout|oom)-' | sed "s|^|  input: $run/|" || true
  fi
  if [ "$result" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  line=$(printf '%-28s %-7s %s executions' "$target" "$result" "${executions:-?}")
  summary="$summary$line
"
done

[ -n "$summary" ] || { echo "no fuzz target was built" >&2; exit 1; }
echo "Fuzzing, ${seconds}s a target:"
printf '%s' "$summary"
echo "fuzz: $passed passed, $failed failed"
exit $status
