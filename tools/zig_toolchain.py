"""Writes a CMake toolchain for one of zig's targets (PyPI's ziglang): compiler and archiver
wrappers that run this interpreter's zig, and the toolchain file that names them.

usage: zig_toolchain.py <zig target, e.g. aarch64-macos.11.0> <directory>"""

import stat
import sys
from pathlib import Path

SYSTEMS = {"macos": "Darwin", "linux": "Linux", "windows": "Windows"}


def main() -> None:
    target, directory = sys.argv[1], Path(sys.argv[2]).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    zig = f'"{sys.executable}" -m ziglang'
    tools = {"c++": f"{zig} c++ -target {target}", "cc": f"{zig} cc -target {target}",
             "ar": f"{zig} ar", "ranlib": f"{zig} ranlib"}
    for name, command in tools.items():
        path = directory / name
        path.write_text(f'#!/bin/sh\nexec {command} "$@"\n')
        path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    arch, system = target.split("-")[:2]
    (directory / "toolchain.cmake").write_text(
        f"set(CMAKE_SYSTEM_NAME {SYSTEMS[system.split('.')[0]]})\n"
        f"set(CMAKE_SYSTEM_PROCESSOR {arch})\n"
        f"set(CMAKE_C_COMPILER {directory / 'cc'})\n"
        f"set(CMAKE_CXX_COMPILER {directory / 'c++'})\n"
        f"set(CMAKE_AR {directory / 'ar'})\n"
        f"set(CMAKE_RANLIB {directory / 'ranlib'})\n"
        "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)\n"
        "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n")


if __name__ == "__main__":
    main()
