# The usual entry points; each wraps a CMake preset.
#   make demo    build the sample medium and run the setup program from it
#   make test    install what is missing, build every platform, run every suite
#   make medium  write dist/posix and dist/windows: the programs stripped, SHA256SUMS, a size report;
#                CONTENT=DIR makes them of a publisher's own files (DIR holds them under the target names);
#                with SIGN_PKCS12=FILE SIGN_PASSWORD_FILE=FILE [SIGN_TIMESTAMP_URL=URL], INSTALL.EXE signed
#   make reproducible  make the medium twice, in two folders, and compare the bytes
#   make bench   measure expansion and packing against the other tools
#   make format  lay out every tracked C and C++ file by .clang-format

JOBS ?= $(shell nproc)
# The product's files the medium carries; empty for the sample content. Every configure step passes it, so
# that a build after `make medium CONTENT=DIR` is of the sample content again unless it says otherwise.
CONTENT ?=
CONTENT_FLAG = -DMEDIUM_CONTENT=$(if $(CONTENT),$(abspath $(CONTENT)),)
PRESETS := posix windows asan fuzz

.PHONY: all deps build test medium reproducible demo bench format clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake --preset posix $(CONTENT_FLAG)
	cmake --build --preset posix -j $(JOBS)

test: deps
	@set -e; for p in $(filter-out posix,$(PRESETS)) posix; do \
	  echo "== $$p"; \
	  cmake --preset $$p $(CONTENT_FLAG) >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS); \
	done; \
	for p in $(filter-out posix,$(PRESETS)); do \
	  echo "== tests: $$p"; \
	  if [ $$p = windows ]; then scripts/ctest-once-more.sh $$p $(JOBS); else ctest --preset $$p -j $(JOBS); fi; \
	done; \
	echo "== tests: posix"; ctest --preset posix -j $(JOBS)

# Only what the media carry is built. The signing settings reach the publishing step (tools/medium/
# Publish.cmake) through the environment as MEDIUM_SIGN_*, the files as full paths, since it runs in the
# build folder (the names differ because make hands SIGN_* as given to the build's own make); the password
# stays in its file.
full_path = "$${$(1):+$$(realpath -m -- "$$$(1)")}"

medium: deps
	cmake --preset posix $(CONTENT_FLAG) >/dev/null
	cmake --build --preset posix --target medium -j $(JOBS)
	cmake --preset windows $(CONTENT_FLAG) >/dev/null
	MEDIUM_SIGN_PKCS12=$(call full_path,SIGN_PKCS12) MEDIUM_SIGN_PASSWORD_FILE=$(call full_path,SIGN_PASSWORD_FILE) \
	  MEDIUM_SIGN_TIMESTAMP_URL="$(SIGN_TIMESTAMP_URL)" cmake --build --preset windows --target medium -j $(JOBS)

reproducible: deps
	scripts/reproducible.sh

demo: medium
	scripts/demo.sh

bench: build
	cmake --build --preset posix --target bench_tools -j $(JOBS)
	bench/run.sh

# Debian 12's clang-format (14) reads .clang-format; the files are rewritten in place.
format: deps
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i --style=file

clean:
	rm -rf build dist
