# QuillFern Core — top-level commands.
#   make run    install missing packages, build, start the program
#   make test   install missing packages, build, run every test
#   make test-sanitize  the core tests under AddressSanitizer and UBSan
#   make fuzz     the fuzz harnesses with clang and libFuzzer (build-fuzz/bin)
#   make fuzz-run SECONDS=600  each harness fuzzed for SECONDS, from its seeds
#   make check-windows  every source file compiled for Windows (mingw-w64, syntax only)
#   make package  a Debian package (build/quillfern_*.deb)
#   make install  install under PREFIX (default /usr/local)
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS = -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

FUZZ_DIR ?= build-fuzz
FUZZ_FLAGS = -O1 -g1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
FUZZERS = pdf_read pdf_save text_layout safe_write text_formats catalogue
SECONDS ?= 600

.PHONY: all deps configure build run test test-sanitize check-windows fuzz fuzz-run bench package install clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)."; \
	  echo "Start the program under a virtual display instead:"; \
	  echo "  xvfb-run -a $(BUILD_DIR)/bin/quillfern"; \
	  exit 1; \
	fi
	@$(BUILD_DIR)/bin/quillfern

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The core tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (Debug, -O1); any finding fails the run.
# CI runs it after `make test`, all core tests included: building them takes
# longer than running them. Line tables only (-g1): reports keep file and line,
# and the build is about a fifth faster than with full debug information.
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target core_tests fuzzers
	@cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -R '^(core|fuzz)/' --output-on-failure -j $(JOBS)

# Every source file of src/, tests/ and fuzz/ compiled for Windows by the
# mingw-w64 cross compiler, syntax only (scripts/check-windows.sh): two at a
# time, silent unless one fails.
check-windows: deps
	@JOBS=2 bash scripts/check-windows.sh

# The harnesses of fuzz/ as libFuzzer programs, built by clang with coverage,
# AddressSanitizer and UBSan over the whole core. Without clang, each harness
# runs once over its committed inputs as the test fuzz/<name>.
fuzz:
	@bash scripts/install-deps.sh --fuzz
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG= -DQUILLFERN_FUZZ=ON \
	  -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers

# Each harness for SECONDS from a copy of its seeds (new inputs land in
# $(FUZZ_DIR)/corpus); a finding stops with its reproducer in $(FUZZ_DIR)/findings.
fuzz-run: fuzz
	@mkdir -p $(FUZZ_DIR)/findings
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$f && cp -n fuzz/corpus/$$f/* $(FUZZ_DIR)/corpus/$$f/ 2>/dev/null; \
	  echo "== $$f ($(SECONDS) s)"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(FUZZ_DIR)/bin/fuzz_$$f -max_total_time=$(SECONDS) -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
	    -dict=fuzz/pdf.dict -artifact_prefix=$(FUZZ_DIR)/findings/$$f- $(FUZZ_DIR)/corpus/$$f || exit 1; \
	done

package: build
	@cd $(BUILD_DIR) && cpack -G DEB

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) build-windows
