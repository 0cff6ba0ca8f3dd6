# People's front door to the CMake build. Each target installs what it needs
# (Debian packages) when it is missing, then runs.

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libjpeg62-turbo-dev
# libixiso's record payloads (PNG, JPEG 2000) and the tools that check them independently.
PACKAGES   += libpng-dev libopenjp2-7-dev libopenjp2-tools pngcheck
# Real USB cameras on Linux (libusb) and their tests against the simulated camera (umockdev).
USB_PKGS   := libusb-1.0-0-dev umockdev libumockdev-dev
FUZZ_PKGS  := clang libclang-rt-14-dev
WIN_PKGS   := cmake make g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
WINE_PKGS  := wine64
# The segmentation tests turn the real photograph into BMP, JPEG and PGM for
# `ixcam quality` (ImageMagick, netpbm); without them those cases are skipped.
ISO_TEST_PKGS := imagemagick netpbm
# The Python package's tests and its offline pip install (python/).
PY_PKGS    := python3-numpy python3-pytest python3-setuptools python3-wheel python3-pip python3-venv
# ixcam view serves HTTP with cpp-httplib; its browser test drives Chromium.
PACKAGES   += libcpp-httplib-dev
# The ixcam command's options and its JSON.
PACKAGES   += libcli11-dev nlohmann-json3-dev
BROWSER_PKGS := chromium fonts-liberation
BENCH_PKGS := libyuv-dev
ARM_PKGS   := g++-aarch64-linux-gnu qemu-user
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

define need_packages
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq -o DPkg::Lock::Timeout=600 $$missing; \
	fi
endef

.PHONY: all deps build demo test bench fuzz sanitize windows windows-test aarch64-test install deb deb-deps clean
.PHONY: coverage fuzz-build fuzz-merge soak

all: build

deps:
	$(call need_packages,$(PACKAGES) $(USB_PKGS))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	@./tools/demo.sh $(BUILD)

test: build
	$(call need_packages,$(PY_PKGS) $(ISO_TEST_PKGS))
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300

bench: deps
	$(call need_packages,$(BENCH_PKGS))
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD)-bench -j$(JOBS)
	@for b in $(BUILD)-bench/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done
	$(call need_packages,python3-numpy)
	@echo "== bench/python_grab.py"; IXCAM_LIBRARY=$(BUILD)-bench/lib /usr/bin/python3 bench/python_grab.py

# Each target runs FUZZ_SECONDS (default 60; CI passes FUZZ_SECONDS=20) from a
# working corpus in $(BUILD)-fuzz/corpus/<target>, which is kept between runs;
# FUZZ_JOBS targets (default: the cores) run side by side, one process each.
# fuzz_seeds writes the project's seeds (libjpeg-made camera frames, synthetic
# eyes, call programs, formats) into $(BUILD)-fuzz/seeds, fuzz_iso_seeds the
# iris image records that libixiso's writer makes, and fuzz_usb_seeds the
# simulated camera's USB answers recorded for the two USB targets; they join the working
# corpus, as do the seed-* files kept in tests/fuzz/corpus/<target>. New
# crashes land in $(BUILD)-fuzz/artifacts/<target>/. The crash-* files kept in
# tests/fuzz/corpus are replayed afterwards (they are not seeds, so that a
# known fault does not stop the search for others). tests/fuzz/<target>.options
# holds extra libFuzzer flags (-max_len). Each run's full output goes to
# $(BUILD)-fuzz/logs/<target>.log; the summary gives executions per second.
# FUZZ_TARGETS narrows the run. make fuzz-merge shrinks every working corpus
# to the inputs that keep its coverage.
FUZZ_TARGETS ?= $(basename $(notdir $(wildcard tests/fuzz/*.cpp)))
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(JOBS)
FUZZ_DIR      = $(BUILD)-fuzz

fuzz-build: deps
	$(call need_packages,$(FUZZ_PKGS))
	CC=clang CXX=clang++ CFLAGS="-fsanitize=fuzzer-no-link,address,undefined" CXXFLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
	  cmake -S . -B $(FUZZ_DIR) -DIXCAM_FUZZ=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target fuzz_seeds fuzz_iso_seeds $(addprefix fuzz_,$(FUZZ_TARGETS)) \
	  $(if $(filter usb_%,$(FUZZ_TARGETS)),fuzz_usb_seeds)
	$(FUZZ_DIR)/bin/fuzz_seeds $(FUZZ_DIR)/seeds
	$(FUZZ_DIR)/bin/fuzz_iso_seeds $(FUZZ_DIR)/seeds
	$(if $(filter usb_%,$(FUZZ_TARGETS)),$(FUZZ_DIR)/bin/fuzz_usb_seeds $(FUZZ_DIR)/seeds)

fuzz: fuzz-build
	@rm -f $(FUZZ_DIR)/logs/*.summary; status=0; \
	printf '%s\n' $(FUZZ_TARGETS) | xargs -P $(FUZZ_JOBS) -I{} sh tests/fuzz/run_target.sh {} $(FUZZ_DIR) $(FUZZ_SECONDS) || status=1; \
	for t in $(FUZZ_TARGETS); do cat $(FUZZ_DIR)/logs/$$t.summary 2>/dev/null || { echo "== $$t: did not run"; status=1; }; done; \
	exit $$status

fuzz-merge: fuzz-build
	@mkdir -p $(FUZZ_DIR)/logs; for t in $(FUZZ_TARGETS); do \
	  c=$(FUZZ_DIR)/corpus/$$t; [ -d $$c ] || continue; rm -rf $$c.merged; mkdir -p $$c.merged; \
	  $(FUZZ_DIR)/bin/fuzz_$$t -merge=1 -rss_limit_mb=4096 -timeout=60 $$(cat tests/fuzz/$$t.options 2>/dev/null) \
	    $$c.merged $$c >$(FUZZ_DIR)/logs/$$t.merge.log 2>&1 || { tail -n 30 $(FUZZ_DIR)/logs/$$t.merge.log; exit 1; }; \
	  echo "== $$t: $$(ls $$c | wc -l) inputs -> $$(ls $$c.merged | wc -l)"; rm -rf $$c; mv $$c.merged $$c; \
	done

sanitize: deps
	$(call need_packages,$(PY_PKGS))
	cmake -S . -B $(BUILD)-sanitize -DIXCAM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)-sanitize -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-sanitize --output-on-failure -j$(JOBS) --timeout 600

# The whole suite in a gcc --coverage build, then gcovr over src/: an HTML
# report per file at $(BUILD)-coverage/coverage/index.html and the per-file
# line and branch summary in $(BUILD)-coverage/coverage.txt (also printed).
# Counters are cleared first, so each run measures one pass of the suite.
COV_PKGS := gcovr
COV_DIR   = $(BUILD)-coverage

coverage: deps
	$(call need_packages,$(COV_PKGS) $(PY_PKGS))
	CFLAGS="--coverage" CXXFLAGS="--coverage" LDFLAGS="--coverage" \
	  cmake -S . -B $(COV_DIR) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(COV_DIR) -j$(JOBS)
	find $(COV_DIR) -name '*.gcda' -delete
	ctest --test-dir $(COV_DIR) --output-on-failure -j$(JOBS) --timeout 600
	@mkdir -p $(COV_DIR)/coverage
	gcovr -r . --object-directory $(COV_DIR) --filter 'src/' -j $(JOBS) \
	  --exclude-unreachable-branches --exclude-throw-branches \
	  --html-details $(COV_DIR)/coverage/index.html --json-summary-pretty --json-summary $(COV_DIR)/coverage.json \
	  >$(COV_DIR)/gcovr.log 2>&1 || { cat $(COV_DIR)/gcovr.log; exit 1; }
	@/usr/bin/python3 tools/coverage_summary.py $(COV_DIR)/coverage.json | tee $(COV_DIR)/coverage.txt

# The library alone, cross-compiled with MinGW-w64 for 64-bit Windows:
# $(BUILD)-windows/ixcam.dll, its import library $(BUILD)-windows/lib/libixcam.dll.a
# and the smoke-test host $(BUILD)-windows/smoke_host.exe next to the DLL, and
# the companion $(BUILD)-windows/ixiso.dll (records without the pixel codecs).
# Every build ends with the check that ixcam.dll exports exactly the twelve
# functions and ixiso.dll only ixiso_*.
WIN_DIR = $(BUILD)-windows

windows:
	$(call need_packages,$(WIN_PKGS))
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WIN_DIR) -j$(JOBS)
	@./tools/check_dll_exports.sh $(WIN_DIR)/ixcam.dll
	@./tools/check_iso_dll.sh $(WIN_DIR)/ixiso.dll

# smoke_host.exe and iso_smoke.exe under Wine (Debian's wine64, installed when missing within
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
	cd $(WIN_DIR) && $$wine ./smoke_host.exe && $$wine ./iso_smoke.exe; status=$$?; \
	$$server -w; exit $$status

# The viewer's browser test: Chromium, its fonts, node and the pinned npm
# packages (puppeteer-core drives the system's Chromium; nothing is downloaded).
.PHONY: browser-deps
test: browser-deps
sanitize: browser-deps
coverage: browser-deps
browser-deps:
	$(call need_packages,$(BROWSER_PKGS))
	@command -v node >/dev/null 2>&1 || { echo "installing: nodejs npm"; $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq nodejs npm; }
	@cd tests/browser && { [ node_modules/.package-lock.json -nt package-lock.json ] || \
	  npm ci --no-audit --no-fund --ignore-scripts --loglevel=error; }

# The viewer in headless Chromium for 10 s: page frame rate, grab-to-page
# latency and the CPU of each server thread.
.PHONY: bench-view
bench-view: build browser-deps
	node bench/view_rate.mjs $(BUILD)/bin/ixcam

# The soak bench: ixcam view on the emulated USB camera (soak_usb_host) for
# SOAK_MINUTES (default 10) with 4 stream and 2 event clients, control POSTs,
# an acquisition every 30 s and the cable pulled every 20 s; its table,
# soak.json and plot land in $(BUILD)/soak. It fails on growth of RSS,
# descriptors or threads, or a rate below 29 fps outside a replug.
SOAK_MINUTES ?= 10

soak: build
	$(call need_packages,python3-matplotlib)
	/usr/bin/python3 bench/soak/soak.py --ixcam $(BUILD)/bin/ixcam --host $(BUILD)/bin/soak_usb_host \
	  --minutes $(SOAK_MINUTES) --out $(BUILD)/soak

# The viewer under load without a browser: 4 stream clients and 200 state
# requests a second beside one stream alone, frame rate from the parts and
# grab-to-client latency from each part's X-Timestamp header.
.PHONY: bench-view-load
bench-view-load: build
	/usr/bin/python3 bench/view_load.py $(BUILD)/bin/ixcam

# The converters' NEON kernels: their unit tests cross-compiled for aarch64
# and run under qemu-aarch64, in $(BUILD)-aarch64.
aarch64-test:
	$(call need_packages,libgtest-dev $(ARM_PKGS))
	./tools/check_aarch64.sh $(BUILD)-aarch64

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

# The Debian packages (debian/): libixcam1, libixsim1, libixiso1, libixcam-dev,
# ixcam and python3-ixcam in $(DEB_DIR), built by dpkg-buildpackage -b from a
# copy of the sources and passed by lintian (tools/build_debs.sh); a station
# installs them with apt install ./build-deb/*.deb. make test builds, installs,
# uses and purges them (tests/package, label package).
DEB_PKGS := debhelper dpkg-dev fakeroot lintian dh-python python3-all python3-setuptools pybuild-plugin-pyproject \
            libcli11-dev nlohmann-json3-dev libpng-dev libopenjp2-7-dev
DEB_DIR  ?= build-deb

deb-deps:
	$(call need_packages,$(PACKAGES) $(USB_PKGS) $(DEB_PKGS))

deb: deb-deps
	./tools/build_debs.sh $(DEB_DIR) $(JOBS)

test: deb-deps
test: export IXCAM_DEB_JOBS = $(JOBS)
coverage: deb-deps

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-sanitize $(BUILD)-windows $(BUILD)-aarch64 $(BUILD)-coverage \
	  $(DEB_DIR)
