# One-word commands over CMake. `make run` and `make test` work on a fresh
# Debian 12 machine: each first installs what it needs.

JOBS ?= $(shell nproc)
TLS := build/tls/cert.pem

PREFIX ?= /usr/local

.PHONY: run test demo bench bench-build bench-url release test-build asan stress install package clean

run: release
	./build/release/tessivo

release:
	scripts/deps.sh build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Every test: unit and integration tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for 20 seconds (the same
# build), then the whole suite on the test build (unit, integration, page
# scripts, packaging of the release build, end to end).
test: test-build asan release
	FUZZ_JOBS=$(JOBS) fuzz/run.sh 20
	ctest --preset test -j 1
	@echo "Conformance figures of this run:"
	@grep -h -E '^(url|toascii|IdnaTest|urlpattern)[A-Za-z0-9]*\.json.*passed' build/test/Testing/Temporary/LastTest.log | sort -u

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
