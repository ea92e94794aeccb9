# One-word commands over CMake. `make run` and `make test` work on a fresh
# Debian 12 machine: each first installs what it needs.

JOBS ?= $(shell nproc)
TLS := build/tls/cert.pem

PREFIX ?= /usr/local

.PHONY: run test demo bench release test-build install package clean

run: release
	./build/release/tessivo

release:
	scripts/deps.sh build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: test-build
	ctest --preset test -j 1
	@echo "Conformance figures of this run:"
	@grep -h -E '^(url|toascii|IdnaTest|urlpattern)[A-Za-z0-9]*\.json.*passed' build/test/Testing/Temporary/LastTest.log | sort -u

demo: test-build
	/usr/bin/python3 tests/e2e/demo.py

test-build:
	scripts/deps.sh test
	tests/support/make-test-cert.sh build/tls
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

# Rewrites docs/performance.md and bench/results/ (about 15 minutes).
bench:
	scripts/deps.sh bench
	tests/support/make-test-cert.sh build/tls
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	/usr/bin/python3 bench/run_bench.py

# Installs the release build: `make install PREFIX=$$HOME/.local`.
install: release
	cmake --install build/release --prefix $(PREFIX)

# build/release/tessivo_0.6.0_amd64.deb
package: release
	scripts/deps.sh package
	cd build/release && cpack -G DEB

clean:
	rm -rf build
