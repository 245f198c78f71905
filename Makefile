# Two set-up commands for a fresh Debian 12 machine: `make run` and `make test`.
BUILD      ?= build
STRESS     ?= build-stress
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# Most GUI tests of the release build wait (an X server, a window manager, a window painted) more
# than they compute: they run three to a core, after the tests that compute.
GUI_JOBS   ?= $(shell echo $$(( $(JOBS) * 3 )))
# Options for a fresh configure, e.g. -DZEM_FLAGS_OVERRIDE=-g1 (.ci/run).
CMAKE_ARGS ?=

.PHONY: all deps build build-stress run test test-stress bench clean

all: build

deps:
	@./tools/install-deps.sh

# Configuring needs the packages: order-only, so an installed set does not force a reconfigure.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/zem

# Both halves run whatever the first gives; either failing fails the target.
test: build
	s=0; ctest --test-dir $(BUILD) -LE gui -j $(JOBS) --output-on-failure --timeout 600 || s=1; \
	ctest --test-dir $(BUILD) -L gui -j $(GUI_JOBS) --output-on-failure --timeout 600 || s=1; exit $$s

$(STRESS)/build.ninja: | deps
	cmake -S . -B $(STRESS) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=ON $(CMAKE_ARGS)

build-stress: deps $(STRESS)/build.ninja
	cmake --build $(STRESS) -j $(JOBS)

# The sanitizer build with the collector in stress mode (see tests/CMakeLists.txt).
# Under the sanitizers the GUI tests compute as much as they wait: one to a core, as the others.
test-stress: build-stress
	ctest --test-dir $(STRESS) -j $(JOBS) --output-on-failure --timeout 1200

bench: build
	./bench/run

clean:
	rm -rf $(BUILD) $(STRESS) build-default
