# make test : installs what is missing, builds both targets, runs the whole suite under Wine
# make run  : builds and starts OrvnEditor
# make bench: installs the benchmarks' peers, builds and runs the benchmarks, prints their figures
.PHONY: test run bench deps build clean
BUILD := $(CURDIR)/build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset x86 >/dev/null && cmake --build build/x86 -j$$(nproc) -- -s
	@cmake --preset x64 >/dev/null && cmake --build build/x64 -j$$(nproc) -- -s

test: deps
	@scripts/test.sh $(BUILD)

bench:
	@scripts/bench.sh --setup $(BUILD)

run: build
	@scripts/run.sh $(BUILD)

clean:
	@scripts/wine-prefix.sh $(BUILD)/wineprefix stop; rm -rf $(BUILD)
