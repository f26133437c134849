"""Measures the hooks as hosts run them: whole processes, one event each.

The commands of a comparison run in alternation, round after round, and each figure is the
median of the per-round ratios, so that drifts of the machine touch both sides alike. Peak
resident memory is the child's own maximum, as the kernel reports it when it is reaped.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tools"))

from hooklab import HookLab  # noqa: E402
from source_text import source_text  # noqa: E402


def compile_c(source: Path, out: Path) -> Path:
    subprocess.run(["gcc", "-O2", "-o", str(out), str(source)], check=True)
    return out


def read_event(content: str) -> bytes:
    """A Read tool event whose response holds `content`, as Claude Code sends it."""
    event = {
        "session_id": "3f6c2a4e-8b1d-4c7e-9a2f-5d0e1b7c9a11",
        "transcript_path": "/home/dev/.claude/projects/p/3f6c2a4e.jsonl",
        "cwd": "/home/dev/projects/p",
        "permission_mode": "default",
        "hook_event_name": "PostToolUse",
        "tool_name": "Read",
        "tool_input": {"file_path": "/home/dev/projects/p/src/module.py"},
        "tool_response": {"type": "text", "file": {"filePath": "/home/dev/projects/p/src/module.py",
                                                   "content": content}},
    }
    return json.dumps(event).encode()


def sized_event(size: int) -> bytes:
    content = source_text(size)
    event = read_event(content)
    while len(event) > size:  # escapes make the JSON longer than the text
        content = content[: len(content) - (len(event) - size)]
        event = read_event(content)
    return event


def bash_bulk_events(size: int) -> tuple[bytes, bytes]:
    """The same bulk of real source text as a shell command's heredoc, and as the response to a
    short command."""
    bulk = source_text(size)
    heredoc = {"tool_name": "Bash", "tool_input": {"command": f"cat > notes.py <<'EOF'\n{bulk}\nEOF"}}
    response = {"tool_name": "Bash", "tool_input": {"command": "cat notes.py"}, "tool_response": bulk}
    return json.dumps(heredoc).encode(), json.dumps(response).encode()


def run_once(command, event_path: Path, env) -> tuple[float, int]:
    """Wall time (s) and exit status of one process."""
    with open(event_path, "rb") as stdin:
        start = time.perf_counter()
        pid = os.posix_spawn(command[0], command, env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command[0]} failed on {event_path.name}")
    return elapsed, status


def peak_rss(peakrss: Path, command, event_path: Path, env) -> int:
    """Peak resident memory (KiB) of one run of the command."""
    with open(event_path, "rb") as stdin:
        result = subprocess.run([str(peakrss), *command], stdin=stdin, env=env,
                                capture_output=True, check=True)
    return int(result.stderr.decode().split()[-1])


def alternate(commands: dict, event_path: Path, env, rounds: int) -> dict:
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            times[name].append(run_once(command, event_path, env)[0])
    return {"times": times}


def ratio(result, a, b) -> float:
    return statistics.median(x / y for x, y in zip(result["times"][a], result["times"][b]))


def ms(result, name) -> float:
    return statistics.median(result["times"][name]) * 1000


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=200)
    args = parser.parse_args()
    rounds = args.rounds

    with tempfile.TemporaryDirectory(prefix="dravix-bench-") as tmp:
        tmp = Path(tmp)
        lab = HookLab(tmp / "lab", standin=False)
        compile_c(HERE / "exit0.c", lab.bin / "dravix")
        floor = compile_c(HERE / "drain.c", tmp / "drain")
        peakrss = compile_c(HERE / "peakrss.c", tmp / "peakrss")
        commands = lab.commands()
        native, module = commands["native"], commands["module"]
        env = lab.env()

        heredoc, response = bash_bulk_events(64 << 20)
        command_mib = len(json.loads(heredoc)["tool_input"]["command"].encode()) / (1 << 20)
        events = {}
        for name, data in [
            ("heredoc", heredoc),
            ("response", response),
            ("1k", sized_event(1024)),
            ("1m", sized_event(1 << 20)),
            ("64m", sized_event(64 << 20)),
            ("skill", json.dumps({"tool_name": "Skill", "tool_input": {"skill": "qor-auth"}}).encode()),
        ]:
            events[name] = tmp / f"{name}.json"
            events[name].write_bytes(data)

        small = alternate({"floor": [str(floor)], "native": native, "module": module},
                          events["1k"], env, rounds)
        large = alternate({"native": native, "module": module}, events["1m"], env, max(rounds // 4, 20))
        pair = {"times": {"large": [], "small": []}}
        for _ in range(rounds):
            pair["times"]["large"].append(run_once(native, events["1m"], env)[0])
            pair["times"]["small"].append(run_once(native, events["1k"], env)[0])
        memory = [
            (f"{what}, {size} event", peak_rss(peakrss, command, events[key], env))
            for what, command in [("native hook", native), ("module-hosted hook", module)]
            for size, key in [("1 KiB", "1k"), ("1 MiB", "1m"), ("64 MiB", "64m")]
        ]
        memory.append(("floor (drain), 64 MiB event", peak_rss(peakrss, [str(floor)], events["64m"], env)))
        bulk = {
            (what, key): peak_rss(peakrss, command, events[key], env)
            for what, command in [("native", native), ("module", module)]
            for key in ["heredoc", "response"]
        }

        # The duplicate path: the marker is fresh, so every run ends at the window.
        run_once(native, events["skill"], env)
        duplicate = alternate({"native": native, "module": module}, events["skill"], env, rounds // 2)
        # The report path: no marker, so every run starts the stand-in that exits at once.
        report = {"times": {"native": [], "module": []}}
        for _ in range(rounds // 2):
            for name, command in [("native", native), ("module", module)]:
                for marker in lab.hooks_dir.glob(".dedup_*"):
                    marker.unlink()
                report["times"][name].append(run_once(command, events["skill"], env)[0])

    rows = [
        ("floor: a C program that drains stdin, 1 KiB event", f"{ms(small, 'floor'):.2f} ms", ""),
        ("native hook, non-skill 1 KiB event", f"{ms(small, 'native'):.2f} ms",
         f"{ratio(small, 'native', 'floor'):.2f} x floor (target <= 1.25)"),
        ("module-hosted hook, same event", f"{ms(small, 'module'):.2f} ms",
         f"native {ratio(small, 'module', 'native'):.1f} x faster (target >= 15)"),
        ("native hook, non-skill 1 MiB event", f"{ms(large, 'native'):.2f} ms",
         f"{ratio(pair, 'large', 'small'):.2f} x the 1 KiB event (target <= 6)"),
        ("module-hosted hook, same event", f"{ms(large, 'module'):.2f} ms",
         f"native {ratio(large, 'module', 'native'):.1f} x faster (target >= 10)"),
        ("native hook, duplicate skill use", f"{ms(duplicate, 'native'):.2f} ms", ""),
        ("module-hosted hook, duplicate skill use", f"{ms(duplicate, 'module'):.2f} ms", ""),
        ("native hook, reported skill use (child exits at once)", f"{ms(report, 'native'):.2f} ms", ""),
        ("module-hosted hook, same", f"{ms(report, 'module'):.2f} ms", ""),
    ]
    print(f"Whole processes, median of {rounds} alternating rounds (1 MiB: {max(rounds // 4, 20)})\n")
    print(f"| {'what':55} | {'median':>9} | {'comparison':40} |")
    print(f"|{'-' * 57}|{'-' * 11}|{'-' * 42}|")
    for what, value, note in rows:
        print(f"| {what:55} | {value:>9} | {note:40} |")
    print(f"\n| {'peak resident memory':55} | {'MiB':>9} |")
    print(f"|{'-' * 57}|{'-' * 11}|")
    for what, kib in memory:
        print(f"| {what:55} | {kib / 1024:>9.2f} |")
    print(f"\n| {'peak resident memory, 64 MiB of text in a Bash event':55} | {'MiB':>9} | {'comparison':40} |")
    print(f"|{'-' * 57}|{'-' * 11}|{'-' * 42}|")
    native_heredoc = bulk[("native", "heredoc")] / 1024
    module_ratio = bulk[("module", "heredoc")] / bulk[("module", "response")]
    rows = [
        ("native hook, in the command (a heredoc)", native_heredoc,
         f"command {command_mib:.1f} MiB + {native_heredoc - command_mib:.2f} (target <= 4)"),
        ("native hook, in tool_response", bulk[("native", "response")] / 1024, ""),
        ("module-hosted hook, in the command", bulk[("module", "heredoc")] / 1024,
         f"{module_ratio:.2f} x in tool_response (target <= 1.3)"),
        ("module-hosted hook, in tool_response", bulk[("module", "response")] / 1024, ""),
    ]
    for what, mib, note in rows:
        print(f"| {what:55} | {mib:>9.2f} | {note:40} |")


if __name__ == "__main__":
    main()
