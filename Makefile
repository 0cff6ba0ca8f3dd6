# People's front door to the CMake build. Each target installs what it needs
# (Debian packages) when it is missing, then runs.

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libjpeg62-turbo-dev
FUZZ_PKGS  := clang libclang-rt-14-dev
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

define need_packages
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

.PHONY: all deps build demo test bench fuzz sanitize install clean

all: build

deps:
	$(call need_packages,$(PACKAGES))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	@./tools/demo.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD)-bench -j$(JOBS)
	@for b in $(BUILD)-bench/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

fuzz: deps
	$(call need_packages,$(FUZZ_PKGS))
	CC=clang CXX=clang++ CFLAGS="-fsanitize=fuzzer-no-link,address,undefined" CXXFLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
	  cmake -S . -B $(BUILD)-fuzz -DIXCAM_FUZZ=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target $$(cd tests/fuzz && ls *.cpp | sed 's/^/fuzz_/; s/\.cpp$$//' | tr '\n' ' ')
	@for f in $(BUILD)-fuzz/bin/fuzz_*; do echo "== $$f"; $$f -max_total_time=$${FUZZ_SECONDS:-30} -rss_limit_mb=4096; done

sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DIXCAM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)-sanitize -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-sanitize --output-on-failure -j$(JOBS) --timeout 600

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-sanitize
