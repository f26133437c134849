"""Runs each fuzzer for a bounded time on its seed corpus and prints how many inputs it ran.

usage: run_fuzzers.py <fuzz build dir> <seconds>
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run(name, command, corpus: Path, seeds: Path, seconds: int) -> int:
    corpus.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(
        [*command, f"-max_total_time={seconds}", "-print_final_stats=1", str(corpus), str(seeds)],
        capture_output=True,
        text=True,
    )
    runs = re.findall(r"(?:Done (\d+) runs|stat::number_of_executed_units:\s*(\d+))", result.stderr)
    executed = max((int(a or b) for a, b in runs), default=0)
    if result.returncode != 0:
        sys.stderr.write(result.stderr[-4000:])
        raise SystemExit(f"{name}: finding (exit status {result.returncode}); see above")
    if executed == 0:  # a fuzzer that ran nothing has found nothing only because it never looked
        sys.stderr.write(result.stderr[-4000:])
        raise SystemExit(f"{name}: executed no input in {seconds} s; see above")
    print(f"{name:28} {executed:>12,} inputs in {seconds} s, no finding")
    return executed


def main() -> None:
    build, seconds = Path(sys.argv[1]), int(sys.argv[2])
    seeds = build / "seeds"
    subprocess.run([sys.executable, str(ROOT / "tools" / "fuzz_seeds.py"), str(seeds)], check=True)
    run("native_event_fuzzer", [str(build / "fuzz" / "native_event_fuzzer")],
        build / "corpus-native", seeds / "native", seconds)
    run("shell_command_fuzzer", [str(build / "fuzz" / "shell_command_fuzzer")],
        build / "corpus-shell", seeds / "shell", seconds)
    run("config_fuzzer", [str(build / "fuzz" / "config_fuzzer")],
        build / "corpus-config", seeds / "config", seconds)
    # The configuration files of the examples, each after a byte that allows comments, and the
    # configuration fuzzer's seeds (their first byte: 0 JSON, 1 JSON with comments).
    json_seeds = seeds / "json-text"
    json_seeds.mkdir(parents=True, exist_ok=True)
    for number, example in enumerate(sorted((ROOT / "examples").glob("*/*.json"))):
        (json_seeds / f"example-{number}").write_bytes(b"\x01" + example.read_bytes())
    for seed in sorted((seeds / "config").glob("*")):
        (json_seeds / f"config-{seed.name}").write_bytes(seed.read_bytes())
    run("json_text_fuzzer", [str(build / "fuzz" / "json_text_fuzzer")],
        build / "corpus-json-text", json_seeds, seconds)
    run("resolvers_atheris", [sys.executable, str(ROOT / "fuzz" / "resolvers_atheris.py")],
        build / "corpus-atheris", seeds / "native", seconds)


if __name__ == "__main__":
    main()
