# One-word commands over CMake. `make run` and `make test` work on a fresh
# Debian 12 machine: each first installs what it needs.

JOBS ?= $(shell nproc)
TLS := build/tls/cert.pem

PREFIX ?= /usr/local

.PHONY: run test test-under-load test-plasma side-stages demo bench bench-build bench-url release test-build asan stress install package clean

run: release
	./build/release/tessivo

release:
	scripts/deps.sh build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Every test: the whole suite on the test build (unit, integration, page
# scripts, end to end); beside it, the unit and integration tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for 20
# seconds (the same build) and the release build; then the packaging of the
# release build. The end-to-end tests spend most of their time waiting on
# the program, so the other stages run meanwhile at the lowest priority,
# their output in build/side-stages.log (printed when one fails).
test: test-build
	@mkdir -p build
	@scripts/stage.sh side-stages $(MAKE) --no-print-directory side-stages > build/side-stages.log 2>&1 & \
	side=$$!; \
	scripts/stage.sh suite ctest --preset test -j 1 -E '^packaging$$'; suite=$$?; \
	cp build/test/Testing/Temporary/LastTest.log build/suite.log; \
	wait $$side; sides=$$?; tail -n 1 build/side-stages.log; \
	if [ $$sides -ne 0 ]; then cat build/side-stages.log; fi; \
	scripts/stage.sh packaging ctest --preset test -R '^packaging$$'; packaging=$$?; \
	grep '^stage ' build/side-stages.log; \
	[ $$suite -eq 0 ] && [ $$sides -eq 0 ] && [ $$packaging -eq 0 ]
	@echo "Conformance figures of this run:"
	@grep -h -E '^(url|toascii|IdnaTest|urlpattern)[A-Za-z0-9]*\.json.*passed' build/suite.log | sort -u
	@grep -h -o -E 'wpt notifications: .*' build/suite.log || true

# The end-to-end suite again, while stress-ng keeps every core busy: what a
# loaded machine makes of its waits. Not part of `make test` (it would
# double its time).
test-under-load: test-build
	tests/e2e/under_load.sh

# The tests that run on KDE Plasma itself; `make test` runs them only where
# Plasma is installed, which this does first.
test-plasma: test-build
	scripts/deps.sh plasma
	ctest --preset test -R '^e2e[.]plasma$$' --output-on-failure

# Builds and fuzzing at the lowest priority; the sanitized tests, whose
# timings are those of a program, at the usual one.
side-stages:
	@scripts/stage.sh asan-build nice -n 19 sh -c 'tests/support/make-test-cert.sh build/tls && \
	  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $(JOBS)'
	@scripts/stage.sh asan-tests ctest --preset asan -j 1
	@FUZZ_JOBS=$(JOBS) scripts/stage.sh fuzz nice -n 19 fuzz/run.sh 20
	@scripts/stage.sh release nice -n 19 $(MAKE) --no-print-directory release

# The unit and integration tests again, built with the sanitizers and clang
# in the fuzz targets' build (build/fuzz): the plain layers are built once
# for both.
asan:
	scripts/deps.sh test
	scripts/deps.sh fuzz
	tests/support/make-test-cert.sh build/tls
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset asan -j 1

# The long part: ten minutes of fuzzing per target, a flood of 100,000
# notifications (it prints what memory did), and the hostile-page and fault
# suites three times over.
stress: test-build asan bench-build
	FUZZ_JOBS=$(JOBS) fuzz/run.sh 600
	build/test/tests/integration/delivery_tests --gtest_also_run_disabled_tests --gtest_filter='*Flood*'
	for round in 1 2 3; do ctest --preset test -R 'e2e\.(hostile|faults|single_instance)' || exit 1; done
	/usr/bin/python3 bench/run_bench.py --soak-only --soak-scale 3

demo: test-build
	/usr/bin/python3 tests/e2e/demo.py

test-build:
	scripts/deps.sh test
	scripts/deps.sh fuzz
	tests/support/make-test-cert.sh build/tls
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

# Rewrites docs/performance.md and bench/results/ (about 25 minutes, the
# soak run included).
bench: bench-build
	/usr/bin/python3 bench/run_bench.py

# The address parser against ada alone (a minute): rewrites the URL section
# of docs/performance.md and bench/results/url.csv.
bench-url:
	scripts/deps.sh bench
	tests/support/make-test-cert.sh build/tls
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target url_vs_ada
	/usr/bin/python3 bench/run_bench.py --url-only

bench-build:
	scripts/deps.sh bench
	tests/support/make-test-cert.sh build/tls
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

# Installs the release build: `make install PREFIX=$$HOME/.local`.
install: release
	cmake --install build/release --prefix $(PREFIX)

# build/release/tessivo_0.6.0_amd64.deb
package: release
	scripts/deps.sh package
	cd build/release && cpack -G DEB

clean:
	rm -rf build
