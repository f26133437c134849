# make deps   installs Debian packages and the local virtual environment
# make build  builds and installs the hook into .venv
# make test   everything needed, then the C++ unit tests and the pytest suite
# make demo   everything needed, then replays a recorded agent session through the hook
SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
STAMP := $(VENV)/.deps-done
JOBS := $(shell nproc)

.PHONY: deps build test demo bench format clean

deps: $(STAMP)

$(STAMP): tools/install-deps.sh tools/requirements.txt
	bash tools/install-deps.sh
	touch $@

build: deps
	$(PY) -m pip install -q --disable-pip-version-check --no-build-isolation .

build/tests/Makefile: deps CMakeLists.txt
	cmake -S . -B build/tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIX_TESTS=ON \
	  -DDRAVIX_WERROR=ON -DPython_EXECUTABLE=$(abspath $(PY)) >/dev/null

test: build build/tests/Makefile
	cmake --build build/tests -j $(JOBS)
	build/tests/tests/cpp/core_tests
	PYTHONPATH=build/tests/tests/cpp $(PY) -m pytest -q tests

demo: build
	$(PY) examples/demo.py

bench: build
	$(PY) bench/run.py

format:
	clang-format -i src/*/*.cc src/*/*.h tests/cpp/*.cc

clean:
	rm -rf build $(VENV)
