"""Packs the Windows build (the module's .pyd, its stub and the native hook) as a win_amd64 wheel,
as scikit-build-core lays the Linux one out: the module under dravix/skills/hooks/, the program in
the environment's scripts directory.

usage: windows_wheel.py <pyd> <exe> <out-dir>"""

import base64
import hashlib
import re
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def main() -> None:
    pyd, exe, out = map(Path, sys.argv[1:4])
    project = (ROOT / "pyproject.toml").read_text()
    name = re.search(r'\nname = "([^"]+)"', project).group(1)
    version = re.search(r'\nversion = "([^"]+)"', project).group(1)
    dist = name.replace("-", "_")
    tag = "cp311-cp311-win_amd64"
    info = f"{dist}-{version}.dist-info"
    files = {
        f"dravix/skills/hooks/{pyd.name}": pyd.read_bytes(),
        "dravix/skills/hooks/report_skill_usage.pyi":
            (ROOT / "src/dravix/skills/hooks/report_skill_usage.pyi").read_bytes(),
        f"{dist}-{version}.data/scripts/{exe.name}": exe.read_bytes(),
        f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n"
                            f"Requires-Python: >=3.11\n".encode(),
        f"{info}/WHEEL": f"Wheel-Version: 1.0\nGenerator: windows_wheel.py\nRoot-Is-Purelib: false\n"
                         f"Tag: {tag}\n".encode(),
    }
    record = []
    for path, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{path},sha256={digest},{len(data)}")
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    out.mkdir(parents=True, exist_ok=True)
    wheel = out / f"{dist}-{version}-{tag}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in files.items():
            archive.writestr(path, data)
    print(wheel)


if __name__ == "__main__":
    main()
