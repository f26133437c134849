"""Writes the fuzzers' seed corpora from the tests' own cases and the recorded session."""

import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "tools"))

import test_check_wiring  # noqa: E402
import test_parity  # noqa: E402
import test_resolve  # noqa: E402


def write(directory: Path, items) -> int:
    directory.mkdir(parents=True, exist_ok=True)
    count = 0
    for count, data in enumerate(items, 1):
        (directory / f"seed-{count:04d}").write_bytes(data)
    return count


def main() -> None:
    out = Path(sys.argv[1])
    events = [line.encode() for line in (ROOT / "examples" / "session.jsonl").read_text().splitlines()]
    events += list(test_parity.EDGE_EVENTS)
    events += [json.dumps(data).encode() for data, _ in test_resolve.EVENTS]
    events += [json.dumps(data).encode() for data, _, _ in test_resolve.WRONG_SHAPES]
    commands = [command.encode() for command, _ in test_resolve.COMMANDS]
    # Configuration files: a first byte of 0 reads the rest as JSON, 1 as JSON with comments, 2 as
    # TOML (config_fuzzer.cc).
    configs = [b"\0" + path.read_bytes() for path in sorted((ROOT / "examples").glob("*/*.json"))]
    for _, files, _, _, _ in test_check_wiring.CASES:
        for where, content in files.items():
            if not isinstance(content, str):
                configs.append(b"\0" + json.dumps(content).encode())
            elif where.endswith(".toml"):
                configs.append(b"\2" + content.encode())
            elif where.endswith(".json"):
                configs.append(b"\1" + content.encode())
    print(f"seeds: {write(out / 'native', events)} events, {write(out / 'shell', commands)} command lines, "
          f"{write(out / 'config', configs)} configuration files")


if __name__ == "__main__":
    main()
