# make run   — the program from the portable folder dist/ (window with a display, browser mode without)
# make test  — every test: C++ (CTest), front end (Vitest) and browser/window tests
# make bench — benchmarks
BUILD ?= build
JOBS ?= 2

.PHONY: all deps configure build dist run test bench clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# dist/ holds the executables beside the user's own data/, backup/, logs/ and assets/.
# Only the executables are replaced; the user's folders are never touched.
dist: build
	bash scripts/make-dist $(BUILD) dist

run: dist
	bash scripts/run dist

test: build
	bash scripts/test $(BUILD)

bench: build
	bash scripts/bench $(BUILD)

# Removes build output only; dist/data, dist/backup and dist/logs stay.
clean:
	rm -rf $(BUILD)
	rm -f dist/tandi dist/tandi-web
