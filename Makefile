# make      : build everything that the installed packages allow (installs nothing)
# make run  : install what is missing, build the suite, start the menu in the working folder
# make test : install what is missing, build (plain and sanitized), run every test
# make deps : install the packages the build and the tests need
JOBS ?= $(shell nproc)
WORK ?= $(CURDIR)/work

.PHONY: all run test build build-asan build-install deps bench clean install package

all:
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDOT_TESTS=ON -DMERIDOT_BENCH=ON \
	  -DMERIDOT_COMPANIONS=ON >/dev/null
	@cmake --build build -j $(JOBS)

deps:
	@bash scripts/install-deps.sh test

build: deps
	@$(MAKE) --no-print-directory all

# $(call configure,FRESH,ALWAYS): configures build/ for run and install, which
# need neither the tests nor the benchmarks. A fresh build folder gets the
# options FRESH and ALWAYS; one configured before (by make test) keeps its
# settings but for ALWAYS.
LEAN = -DMERIDOT_TESTS=OFF -DMERIDOT_BENCH=OFF
configure = if [ -f build/CMakeCache.txt ]; then cmake -S . -B build $(2) >/dev/null; \
	  else cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(1) $(2) >/dev/null; fi

build-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMERIDOT_SANITIZE=ON -DMERIDOT_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)

# The programs find one another by name in the current folder, so the working
# folder holds links to them, laid by the launcher of the build; the user's
# tables stay there across rebuilds. Only the seven programs are built.
run:
	@bash scripts/install-deps.sh run
	@$(call configure,$(LEAN) -DMERIDOT_COMPANIONS=OFF,)
	@cmake --build build -j $(JOBS) --target meridot_programs
	@mkdir -p $(WORK)
	@build/companion/meridot $(WORK)

test: build build-asan
	@echo "== tests, plain build"
	@cd build && ctest --output-on-failure -j $(JOBS)
	@echo "== tests, AddressSanitizer and UndefinedBehaviorSanitizer"
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
	@echo "== fuzz targets (clang++, libFuzzer), a bounded time each"
	@bash tests/fuzz/run.sh

bench: build
	@for b in build/bench/*_bench; do [ -x $$b ] && $$b; done

clean:
	rm -rf build build-asan build-fuzz

# make install PREFIX=/some/prefix : the suite, the companions, `meridot`,
# the manuals and the completions; make package : the same as a Debian package
PREFIX ?= /usr/local
build-install:
	@bash scripts/install-deps.sh install
	@$(call configure,$(LEAN),-DMERIDOT_COMPANIONS=ON)
	@cmake --build build -j $(JOBS)

install: build-install
	@cmake --install build --prefix $(PREFIX)
	@if grep -q '^meridot_python' build/CMakeCache.txt 2>/dev/null || [ -f build/python/meridot/__init__.py ]; then \
	  cmake --install build --prefix $(PREFIX) --component python; fi

package: build-install
	@cd build && cpack -G DEB
