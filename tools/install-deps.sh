#!/usr/bin/env bash
# Installs what building and testing need: Debian packages, then a local virtual environment with
# the PyPI packages. Safe to run again; it does only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every package by name, nothing left to what another one happens to pull in:
#   build        g++ cmake make python3 python3.11 python3.11-dev python3.11-venv libboost-json1.81-dev
#   tests        procps (ps) util-linux (unshare, mount) python3.11 (the hook run as another user)
#                strace (which addresses the real hosts try to reach)
#   fuzzing      clang-14 libclang-rt-14-dev
#   formatting   clang-format
#   Windows      g++-mingw-w64-x86-64-posix (the cross-build), wine wine64 (its tests)
#   --check      libtomlplusplus-dev (reads the hosts' TOML configuration; without it the
#                TOML files are reported as not read)
DEBIAN_PACKAGES=(g++ cmake make python3 python3.11 python3.11-dev python3.11-venv libboost-json1.81-dev
  procps util-linux strace clang-14 libclang-rt-14-dev clang-format g++-mingw-w64-x86-64-posix wine wine64
  libtomlplusplus-dev)
missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Debian's own interpreter, whatever else comes first on PATH. Its pip (23.0 in Debian 12) is too
# old for what the build asks of it (-C for --config-settings came in 23.1), so the environment's
# pip is brought up first.
PYTHON=${PYTHON:-/usr/bin/python3.11}
if [ ! -x .venv/bin/python ]; then
  "$PYTHON" -m venv .venv
fi
.venv/bin/python -m pip install -q --disable-pip-version-check --upgrade -r tools/pip-requirements.txt
.venv/bin/python -m pip install -q --disable-pip-version-check -r tools/requirements.txt
