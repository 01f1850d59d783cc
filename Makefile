# Velarix — entry points. `make run` and `make test` install what is missing first.
SHELL := /bin/bash
.DEFAULT_GOAL := run

BUILD    := build
HOST_REL := $(BUILD)/host
HOST_DBG := $(BUILD)/host-debug
WIN      := $(BUILD)/win
CONV_DBG := $(BUILD)/converter-debug
CONV_FUZZ := $(BUILD)/converter-fuzz
FUZZ_SECONDS ?= 60
JOBS     ?= $(shell nproc)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: windows windows-installer test-win package test-package fuzz deps wasm cad-fonts web host host-debug converter build run serve test test-cpp test-web test-e2e test-host test-host-media bench clean format

deps:
	@scripts/install-deps

# The Word, PowerPoint, metafile and CorelDRAW converters as WebAssembly for the page; the scripts skip the build when nothing changed.
wasm: deps
	converter/build-wasm
	converter/cdr2svg/build-wasm

# The drawing viewer's fonts, cut from Debian's font packages; the script skips the work when nothing changed.
cad-fonts: deps
	scripts/make-cad-fonts web/public/fonts web/public/legal

web: deps wasm cad-fonts
	cd web && npm run build

host: web
	cmake -S host -B $(HOST_REL) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARIX_WEB_DIST=$(CURDIR)/web/dist
	cmake --build $(HOST_REL) -j $(JOBS)

# The Windows programs (velarix.exe, velarix-serve.exe), cross-compiled with mingw-w64; the
# assets are packed by this machine's assetpack (built by `host`).
windows: host
	cmake -S host -B $(WIN) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/host/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DVELARIX_WEB_DIST=$(CURDIR)/web/dist -DVELARIX_ASSETPACK=$(CURDIR)/$(HOST_REL)/assetpack
	cmake --build $(WIN) -j $(JOBS)

# The Windows installer, made with NSIS: build/win/velarix-1.0.0-setup.exe.
windows-installer: windows
	cmake --build $(WIN) --target installer

# Sanitized build of the core and its tests (no GTK window in it).
host-debug: web
	cmake -S host -B $(HOST_DBG) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVELARIX_WEB_DIST=$(CURDIR)/web/dist -DVELARIX_GUI=OFF
	cmake --build $(HOST_DBG) -j $(JOBS)

# Our own document converters, natively and sanitized, with their tests.
converter: deps
	cmake -S converter -B $(CONV_DBG) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(CONV_DBG) -j $(JOBS)

# libFuzzer over the converters (clang, ASan + UBSan), each target for FUZZ_SECONDS.
# Inputs start from the real documents in the shared corpus (the tables target from its
# seeds); a crash stops the run.
fuzz: deps
	cmake -S converter -B $(CONV_FUZZ) $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARIX_FUZZ=ON
	cmake --build $(CONV_FUZZ) -j $(JOBS)
	mkdir -p $(CONV_FUZZ)/corpus-cfb $(CONV_FUZZ)/corpus-msdoc
	-cp -n ../shared/corpus/doc/*.doc ../shared/corpus/xls/*.xls ../shared/corpus/ppt/*.ppt converter/fuzz/regressions/cfb-* $(CONV_FUZZ)/corpus-cfb/ 2>/dev/null
	-cp -n ../shared/corpus/doc/*.doc web/e2e/fixtures/doc/*.doc converter/fuzz/regressions/msdoc-* $(CONV_FUZZ)/corpus-msdoc/ 2>/dev/null
	$(CONV_FUZZ)/cfb_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 -artifact_prefix=$(CONV_FUZZ)/ $(CONV_FUZZ)/corpus-cfb
	$(CONV_FUZZ)/msdoc_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 -dict=converter/fuzz/msdoc.dict -artifact_prefix=$(CONV_FUZZ)/ $(CONV_FUZZ)/corpus-msdoc
	mkdir -p $(CONV_FUZZ)/corpus-msppt
	-cp -n ../shared/corpus/ppt/*.ppt web/e2e/fixtures/ppt/*.ppt converter/fuzz/regressions/msppt-* $(CONV_FUZZ)/corpus-msppt/ 2>/dev/null
	$(CONV_FUZZ)/msppt_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 -artifact_prefix=$(CONV_FUZZ)/ $(CONV_FUZZ)/corpus-msppt
	mkdir -p $(CONV_FUZZ)/corpus-tables
	$(CONV_FUZZ)/msdoc_tables_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 -dict=converter/fuzz/msdoc.dict -artifact_prefix=$(CONV_FUZZ)/ $(CONV_FUZZ)/corpus-tables converter/fuzz/seeds/msdoc_tables
	mkdir -p $(CONV_FUZZ)/corpus-metafile
	-cp -n ../shared/corpus/wmf/* $(CONV_FUZZ)/corpus-metafile/ 2>/dev/null
	$(CONV_FUZZ)/metafile_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=1024 -timeout=20 -dict=converter/fuzz/metafile.dict -artifact_prefix=$(CONV_FUZZ)/ $(CONV_FUZZ)/corpus-metafile
	mkdir -p $(CONV_FUZZ)/corpus-cdr
	-cp -n ../shared/corpus/cdr/*.cdr converter/cdr2svg/fuzz/regressions/* $(CONV_FUZZ)/corpus-cdr/ 2>/dev/null
	$(CONV_FUZZ)/cdr2svg/cdr2svg_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=1024 -timeout=20 -artifact_prefix=$(CONV_FUZZ)/ $(CONV_FUZZ)/corpus-cdr

build: host

run: build
	scripts/run-host $(HOST_REL)/velarix

serve: build
	$(HOST_REL)/velarix-serve --port $${PORT:-8710}

test: build host-debug converter windows-installer
	@scripts/run-tests

test-cpp: host-debug converter
	cd $(HOST_DBG) && ctest --output-on-failure
	cd $(CONV_DBG) && ctest --output-on-failure

test-web: deps
	cd web && npx vitest run

test-e2e: build
	cd web && VELARIX_SERVE=$(CURDIR)/$(HOST_REL)/velarix-serve node e2e/run.mjs

# The Windows programs and the installer under Wine (a fresh prefix for each file of tests).
test-win: windows-installer
	scripts/test-win

test-host: build
	scripts/test-host $(CURDIR)/$(HOST_REL)/velarix

# An MP3, a remuxed bare AAC and an MP4 play in the real window (WebKitGTK + GStreamer).
test-host-media: build
	scripts/test-host-media $(CURDIR)/$(HOST_REL)/velarix-test-host

# The Debian package (release build, stripped, assets compiled in) and its proof on a clean Debian root.
PKG_BUILD := $(BUILD)/package
PKG_DEB   := $(BUILD)/velarix_1.0.0_amd64.deb
define build-package
	cmake -S host -B $(1) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELARIX_WEB_DIST=$(CURDIR)/web/dist \
	  -DVELARIX_TESTS=OFF -DVELARIX_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(1) -j $(JOBS) --target velarix velarix_package_files
	scripts/make-package $(1) $(2)
endef

package: web
	$(call build-package,$(PKG_BUILD),$(PKG_DEB))

# The package proven on a clean root, and rebuilt from nothing to show the same bytes come out.
test-package: package
	rm -rf $(PKG_BUILD)-again
	$(call build-package,$(PKG_BUILD)-again,$(PKG_BUILD)-again/velarix.deb)
	@cmp $(PKG_DEB) $(PKG_BUILD)-again/velarix.deb && echo "ok   - a rebuild from nothing gives a byte-identical package" \
	  || { echo "FAIL - a rebuild from nothing gives a different package"; exit 1; }
	scripts/test-package $(CURDIR)/$(PKG_DEB)

bench: build windows-installer
	@bench/run-all

format:
	find host converter \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format -i

clean:
	rm -rf $(BUILD) web/dist web/public/wasm/msdoc.wasm web/public/wasm/msppt.wasm web/public/wasm/metafile.wasm web/public/wasm/cdr2svg.wasm web/public/fonts/velarix-* web/public/legal/velarix-*
