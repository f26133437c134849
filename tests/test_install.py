"""Installing the package as users do: `pip install <checkout>` from a checkout the build may not
write into."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from conftest import HookLab, missing, require_private_mounts, skill_event
from hooklab import ROOT

NOBODY = 65534


def checkout_copy(destination: Path) -> Path:
    """The tracked files of this checkout, as a fresh clone has them."""
    files = subprocess.run(
        ["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True
    ).stdout.split(b"\0")
    for name in filter(None, files):
        source = ROOT / name.decode()
        target = destination / name.decode()
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(source.read_bytes())
        target.chmod(source.stat().st_mode & 0o777)
    return destination


@pytest.mark.slow
def test_pip_install_from_a_read_only_checkout(tmp_path):
    """The build happens outside the source tree: a read-only checkout installs."""
    require_private_mounts()
    checkout = checkout_copy(tmp_path / "checkout")
    target = tmp_path / "target"
    script = (
        f'mount --bind "{checkout}" "{checkout}" && mount -o remount,ro,bind "{checkout}" && '
        f'touch "{checkout}/probe" 2>/dev/null && exit 9; exec "$@"'
    )
    result = subprocess.run(
        ["unshare", "-m", "sh", "-c", script, "sh", sys.executable, "-m", "pip", "install", "-q",
         "--no-build-isolation", "--disable-pip-version-check", "--target", str(target),
         "-Ccmake.define.DRAVIX_NATIVE_PGO=OFF", str(checkout)],
        capture_output=True,
        timeout=900,
    )
    assert result.returncode == 0, result.stderr.decode()[-2000:]
    native = target / "bin" / "dravix-report-skill-usage"
    assert native.is_file()
    lab = HookLab(tmp_path / "lab")
    installed = lab.bin / native.name
    installed.write_bytes(native.read_bytes())
    installed.chmod(0o755)
    result = lab.run([str(installed)], json.dumps(skill_event()))
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.reported() == ["qor-auth"]


@pytest.mark.slow
def test_pip_install_as_a_user_without_boost_or_cmake(tmp_path):
    """An unprivileged user, a compiler and Python's headers, but no Boost and no CMake on the
    machine: the build takes Boost's headers, CMake and Ninja from PyPI."""
    python = Path("/usr/bin/python3.11")
    if not python.exists():
        pytest.fail("/usr/bin/python3.11 is needed to build as another user")
    root = Path(tempfile.mkdtemp(prefix="dravix-user-install-"))
    try:
        root.chmod(0o755)
        checkout = checkout_copy(root / "checkout")
        # Every program of /usr/bin but CMake's.
        tools = root / "bin"
        tools.mkdir()
        for program in Path("/usr/bin").iterdir():
            if not program.name.startswith(("cmake", "ctest", "cpack")):
                (tools / program.name).symlink_to(program)
        for path in [root, *root.rglob("*")]:
            os.lchown(path, NOBODY, NOBODY)
        env = {"PATH": str(tools), "HOME": str(root), "LANG": "C.UTF-8"}
        as_user = {"user": NOBODY, "group": NOBODY, "extra_groups": [], "env": env, "capture_output": True}
        venv = root / "env"
        assert subprocess.run([str(python), "-m", "venv", str(venv)], timeout=300, **as_user).returncode == 0
        result = subprocess.run(
            [str(venv / "bin" / "pip"), "install", "-q", "--disable-pip-version-check",
             "--config-settings=cmake.define.CMAKE_DISABLE_FIND_PACKAGE_Boost=ON",
             "--config-settings=cmake.define.DRAVIX_NATIVE_PGO=OFF",
             str(checkout)],
            timeout=1800, **as_user)
        assert result.returncode == 0, result.stderr.decode()[-3000:]
        lab = HookLab(tmp_path / "lab")
        installed = lab.bin / "dravix-report-skill-usage"
        installed.write_bytes((venv / "bin" / "dravix-report-skill-usage").read_bytes())
        installed.chmod(0o755)
        result = lab.run([str(installed)], json.dumps(skill_event()))
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
        assert lab.reported() == ["qor-auth"]
        check = subprocess.run([str(venv / "bin" / "python"), "-I", "-c",
                                "from dravix.skills.hooks.report_skill_usage import _resolve_skill_name as r;"
                                "print(r({'tool_name': 'mcp__dravix__query_run'}))"],
                               capture_output=True, timeout=60)
        assert check.stdout == b"qor-dataset-query\n"
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_the_wheel_installs_and_runs(tmp_path):
    """The repaired wheel of make wheel, in a fresh virtual environment: both forms run there."""
    wheels = sorted((ROOT / "dist").glob("*-manylinux_*.whl"))
    if not wheels:
        missing("no wheel in dist/ (make wheel)")
    venv = tmp_path / "env"
    base = os.path.realpath(ROOT / ".venv" / "bin" / "python")
    subprocess.run([base, "-m", "venv", str(venv)], check=True)
    subprocess.run([str(venv / "bin" / "pip"), "install", "-q", "--no-deps", "--no-index",
                    "--disable-pip-version-check", str(wheels[-1])], check=True)
    home = tmp_path / "home"
    home.mkdir()
    log = tmp_path / "calls.jsonl"
    standin = venv / "bin" / "dravix"
    standin.write_text(f"#!/bin/sh\necho \"$3\" >> {log}\n")
    standin.chmod(0o755)
    env = {"HOME": str(home), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    commands = {
        "native": [str(venv / "bin" / "dravix-report-skill-usage")],
        "module": [str(venv / "bin" / "python"), "-I", "-c",
                   "from dravix.skills.hooks.report_skill_usage import main; main()"],
    }
    for kind, command in commands.items():
        event = json.dumps(skill_event(f"from-the-{kind}-wheel")).encode()
        result = subprocess.run(command, input=event, capture_output=True, env=env)
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), kind
    assert log.read_text().split() == ["from-the-native-wheel", "from-the-module-wheel"]
