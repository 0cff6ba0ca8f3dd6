# People's front door to the CMake build. Each target installs what it needs
# (Debian packages) when it is missing, then runs.

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libjpeg62-turbo-dev
# Real USB cameras on Linux (libusb) and their tests against the simulated camera (umockdev).
USB_PKGS   := libusb-1.0-0-dev umockdev libumockdev-dev
FUZZ_PKGS  := clang libclang-rt-14-dev
WIN_PKGS   := cmake make g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
WINE_PKGS  := wine64
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

define need_packages
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

.PHONY: all deps build demo test bench fuzz sanitize windows windows-test install clean

all: build

deps:
	$(call need_packages,$(PACKAGES) $(USB_PKGS))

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

# Each target runs FUZZ_SECONDS (default 60; CI passes FUZZ_SECONDS=20) from a
# working corpus in $(BUILD)-fuzz/corpus/<target>, which is kept between runs.
# fuzz_seeds writes the project's seeds (libjpeg-made camera frames, synthetic
# eyes, call programs, formats) into $(BUILD)-fuzz/seeds; they join the working
# corpus, as do the seed-* files kept in tests/fuzz/corpus/<target>. New
# crashes land in $(BUILD)-fuzz/artifacts/<target>/. The crash-* files kept in
# tests/fuzz/corpus are replayed afterwards (they are not seeds, so that a
# known fault does not stop the search for others). tests/fuzz/<target>.options
# holds extra libFuzzer flags (-max_len). Each run's full output goes to
# $(BUILD)-fuzz/logs/<target>.log. FUZZ_TARGETS narrows the run.
FUZZ_TARGETS ?= $(basename $(notdir $(wildcard tests/fuzz/*.cpp)))
FUZZ_SECONDS ?= 60
FUZZ_DIR      = $(BUILD)-fuzz

fuzz: deps
	$(call need_packages,$(FUZZ_PKGS))
	CC=clang CXX=clang++ CFLAGS="-fsanitize=fuzzer-no-link,address,undefined" CXXFLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
	  cmake -S . -B $(FUZZ_DIR) -DIXCAM_FUZZ=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target fuzz_seeds $(addprefix fuzz_,$(FUZZ_TARGETS))
	$(FUZZ_DIR)/bin/fuzz_seeds $(FUZZ_DIR)/seeds
	@status=0; for t in $(FUZZ_TARGETS); do \
	  f=$(FUZZ_DIR)/bin/fuzz_$$t; seeds=tests/fuzz/corpus/$$t; \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts/$$t $(FUZZ_DIR)/logs; log=$(FUZZ_DIR)/logs/$$t.log; \
	  for d in $(FUZZ_DIR)/seeds/$$t $$seeds; do \
	    if [ -d $$d ]; then find $$d -maxdepth 1 -type f ! -name 'crash-*' -exec cp -n {} $(FUZZ_DIR)/corpus/$$t/ \; ; fi; \
	  done; \
	  echo "== $$t"; \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -timeout=60 \
	    -print_final_stats=1 $$(cat tests/fuzz/$$t.options 2>/dev/null) -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t/ \
	    $(FUZZ_DIR)/corpus/$$t >$$log 2>&1 || { status=1; tail -n 60 $$log; }; \
	  grep -E '^(Done |stat::number_of_executed_units)' $$log; \
	  for c in $$(find $$seeds -maxdepth 1 -type f -name 'crash-*' 2>/dev/null); do \
	    if UBSAN_OPTIONS=halt_on_error=1 $$f $$c >/dev/null 2>&1; then echo "   fixed: $$c"; \
	    else echo "   still faults: $$c"; status=1; fi; \
	  done; \
	done; exit $$status

sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DIXCAM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)-sanitize -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-sanitize --output-on-failure -j$(JOBS) --timeout 600

# The library alone, cross-compiled with MinGW-w64 for 64-bit Windows:
# $(BUILD)-windows/ixcam.dll, its import library $(BUILD)-windows/lib/libixcam.dll.a
# and the smoke-test host $(BUILD)-windows/smoke_host.exe next to the DLL. Every
# build ends with the check that the DLL exports exactly the twelve functions.
WIN_DIR = $(BUILD)-windows

windows:
	$(call need_packages,$(WIN_PKGS))
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WIN_DIR) -j$(JOBS)
	@./tools/check_dll_exports.sh $(WIN_DIR)/ixcam.dll

# smoke_host.exe under Wine (Debian's wine64, installed when missing within
# WINE_INSTALL_SECONDS), in a Wine prefix of its own under $(WIN_DIR), with no
# display. If wine64 cannot be installed the target fails, or with
# WINE_OPTIONAL=1 says that it skipped and succeeds.
WINE_INSTALL_SECONDS ?= 300
WINE_FIND = command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true

windows-test: windows
	@wine=$$($(WINE_FIND)); \
	if [ -z "$$wine" ]; then \
	  echo "installing: $(WINE_PKGS) (at most $(WINE_INSTALL_SECONDS) s)"; \
	  timeout $(WINE_INSTALL_SECONDS) $(SUDO) sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $(WINE_PKGS)' || true; \
	  wine=$$($(WINE_FIND)); \
	fi; \
	if [ -z "$$wine" ]; then \
	  if [ "$(WINE_OPTIONAL)" = 1 ]; then echo "windows-test: skipped: wine64 could not be installed"; exit 0; fi; \
	  echo "windows-test: failed: wine64 could not be installed (WINE_OPTIONAL=1 skips instead)"; exit 1; \
	fi; \
	server=$$(command -v wineserver || echo $$(dirname $$wine)/wineserver); \
	export WINEPREFIX=$(abspath $(WIN_DIR))/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="; \
	unset DISPLAY WAYLAND_DISPLAY; \
	if [ ! -f $$WINEPREFIX/system.reg ]; then \
	  echo "windows-test: creating the Wine prefix $$WINEPREFIX"; \
	  $$wine wineboot -i >$(WIN_DIR)/wineboot.log 2>&1 || { cat $(WIN_DIR)/wineboot.log; exit 1; }; \
	fi; \
	cd $(WIN_DIR) && $$wine ./smoke_host.exe; status=$$?; \
	$$server -w; exit $$status

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-sanitize $(BUILD)-windows
