# make run  : install what is missing, build, start the menu in the working folder
# make test : install what is missing, build (plain and sanitized), run every test
JOBS ?= $(shell nproc)
WORK ?= $(CURDIR)/work
PROGRAMS = MERIDOT SAISIE SKIMBLE3 BRISKEL1 OGMEN2 VOLTRIX2 LECTURE

.PHONY: run test build build-asan deps bench clean install

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMERIDOT_SANITIZE=ON -DMERIDOT_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)

# The programs find one another by name in the current folder, so the working
# folder holds links to them; the user's tables stay there across rebuilds.
run: build
	@mkdir -p $(WORK)
	@for p in $(PROGRAMS); do \
	  if [ -e build/suite/$$p.EXE ]; then ln -sfn $(CURDIR)/build/suite/$$p.EXE $(WORK)/$$p.EXE; fi; \
	done
	@cd $(WORK) && ./MERIDOT.EXE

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

# make install PREFIX=/some/prefix : the suite, the companions and `meridot`
PREFIX ?= /usr/local
install: build
	@cmake --install build --prefix $(PREFIX)
