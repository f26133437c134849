"""The native hook built with each Boost at hand, and its 1 KiB and 1 MiB events timed in
alternation: Debian's 1.81, PyPI's boost-headers 1.85 and libboost-headers 1.88 (the one the build
uses). Builds into build/boost-<version>."""

import argparse
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))

from run import run_once, sized_event  # noqa: E402


def include_dirs() -> dict[str, Path]:
    dirs = {}
    debian = ROOT / "build" / "boost-include-1.81"
    if Path("/usr/include/boost/json.hpp").exists():
        debian.mkdir(parents=True, exist_ok=True)
        link = debian / "boost"
        if not link.exists():
            link.symlink_to("/usr/include/boost")
        dirs["1.81"] = debian
    pypi = ROOT / "build" / "boost-headers-1.85"
    if not (pypi / "boost_headers").exists():
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--disable-pip-version-check", "--target",
                        str(pypi), "boost-headers==1.85.0.post1"], check=True)
    dirs["1.85"] = pypi / "boost_headers" / "include"
    import libboost_headers

    dirs["1.88"] = Path(libboost_headers.get_include())
    return dirs


def build(version: str, include: Path) -> Path:
    out = ROOT / "build" / f"boost-{version}"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(out), "-DCMAKE_BUILD_TYPE=Release", "-DDRAVIX_MODULE=OFF",
                    f"-DDRAVIX_BOOST_INCLUDE={include}", f"-DPython_EXECUTABLE={sys.executable}"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(out), "-j", "2", "--target", "dravix-report-skill-usage"],
                   check=True, capture_output=True)
    return out / "src" / "native" / "dravix-report-skill-usage"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=150)
    rounds = parser.parse_args().rounds
    programs = {version: build(version, include) for version, include in include_dirs().items()}
    with tempfile.TemporaryDirectory(prefix="dravix-boost-") as tmp:
        tmp = Path(tmp)
        events = {}
        for size in (1024, 1 << 20):
            events[size] = tmp / f"{size}.json"
            events[size].write_bytes(sized_event(size))
        env = {"HOME": str(tmp), "PATH": "/usr/bin:/bin"}
        times = {(v, s): [] for v in programs for s in events}
        for _ in range(rounds):
            for version, program in programs.items():
                for size, event in events.items():
                    times[(version, size)].append(run_once([str(program)], event, env)[0])
    print(f"\n| Boost headers | 1 KiB event | 1 MiB event | ratio |  (median of {rounds} alternating rounds)")
    print("|---|---|---|---|")
    for version in programs:
        small, large = times[(version, 1024)], times[(version, 1 << 20)]
        ratio = statistics.median(b / a for a, b in zip(small, large))
        print(f"| {version} | {statistics.median(small) * 1000:.2f} ms | {statistics.median(large) * 1000:.2f} ms "
              f"| {ratio:.2f} |")


if __name__ == "__main__":
    main()
