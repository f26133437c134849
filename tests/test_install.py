"""Installing the package as users do: `pip install <checkout>` from a checkout the build may not
write into."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import HookLab, skill_event
from hooklab import ROOT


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
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"this machine gives no private mount namespace: {probe.stderr.decode().strip()}")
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
