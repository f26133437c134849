"""Replays a recorded agent session through both hooks, one process per event as a host runs
them, in a throwaway home and runtime directory, and prints what each hook did."""

import json
import statistics
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tools"))

from hooklab import HookLab  # noqa: E402
from dravix.skills.hooks.report_skill_usage import _resolve_skill_name  # noqa: E402

SESSION = HERE / "session.jsonl"
# A working day across agent hosts, one line each: {"host": ..., "event": <what that host sends>}.
HOSTS_SESSION = HERE / "hosts-session.jsonl"
# Before this event (1-based) the session pauses for longer than the window: every marker is
# set 31 seconds back, so that the skills used again after it are reported again.
PAUSE_BEFORE = 29


def decoded(line: str):
    try:
        return json.loads(line)
    except ValueError:
        return None


def replay(kind: str, lines: list[str]):
    with tempfile.TemporaryDirectory(prefix=f"dravix-demo-{kind}-") as root:
        lab = HookLab(Path(root))
        command = lab.commands()[kind]
        times, statuses = [], Counter()
        for number, line in enumerate(lines, 1):
            if number == PAUSE_BEFORE:
                lab.age_markers(31)
            start = time.perf_counter()
            result = lab.run(command, line.encode())
            times.append(time.perf_counter() - start)
            statuses[result.returncode] += 1
            if result.stdout or result.stderr:
                statuses["output"] += 1
        return Counter(lab.reported()), times, statuses, lab.markers()


def main() -> None:
    lines = SESSION.read_text().splitlines()
    events = [decoded(line) for line in lines]
    found = [name for event in events if event is not None and (name := _resolve_skill_name(event))]
    malformed = events.count(None)
    results = {kind: replay(kind, lines) for kind in ("module", "native")}

    print(f"Replayed {SESSION.relative_to(HERE.parent)}: {len(lines)} PostToolUse events, "
          f"one hook process each\n")
    width = 34
    print(f"{'':{width}} {'module':>10} {'native':>10}")
    print(f"{'events':{width}} {len(lines):>10} {len(lines):>10}")
    print(f"{'recognised as a skill use':{width}} {len(found):>10} {len(found):>10}")
    reported = {k: sum(r[0].values()) for k, r in results.items()}
    suppressed = {k: len(found) - reported[k] for k in results}
    print(f"{'suppressed as duplicates':{width}} {suppressed['module']:>10} {suppressed['native']:>10}")
    print(f"{'reported':{width}} {reported['module']:>10} {reported['native']:>10}")
    skills = sorted(set(results["module"][0]) | set(results["native"][0]))
    for skill in skills:
        print(f"{'  ' + skill:{width}} {results['module'][0][skill]:>10} {results['native'][0][skill]:>10}")
    print(f"{'malformed events (ignored)':{width}} {malformed:>10} {malformed:>10}")
    for kind in results:
        assert results[kind][2][0] == len(lines) and not results[kind][2]["output"], results[kind][2]
    print(f"{'exit status 0, no output':{width}} {'all':>10} {'all':>10}")
    med = {k: statistics.median(r[1]) * 1000 for k, r in results.items()}
    print(f"{'median wall time per event (ms)':{width}} {med['module']:>10.2f} {med['native']:>10.2f}")
    same = results["module"][0] == results["native"][0] and results["module"][3] == results["native"][3]
    print(f"\nBoth hooks reported the same uses and left the same markers: {'yes' if same else 'NO'}")
    if not same:
        sys.exit(1)
    replay_hosts()


def replay_hosts() -> None:
    """The same skills used from fifteen hosts: each event goes to the hook as its host sends it. The
    hosts take turns, more than 30 s apart (every marker is set 31 s back between them), so the
    window drops only the repeats within one host: Claude Code's double delivery, and Cursor's
    postToolUse and afterShellExecution for one shell command."""
    rows = [json.loads(line) for line in HOSTS_SESSION.read_text().splitlines()]
    per_host: dict[str, dict] = {}
    outcomes = {}
    for kind in ("module", "native"):
        with tempfile.TemporaryDirectory(prefix=f"dravix-demo-hosts-{kind}-") as root:
            lab = HookLab(Path(root))
            command = lab.commands()[kind]
            reported = []
            for number, row in enumerate(rows):
                if number and row["host"] != rows[number - 1]["host"]:
                    lab.age_markers(31)
                before = len(lab.calls())
                result = lab.run(command, row["event"])
                assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), row
                reported.append(lab.calls()[before:])
            outcomes[kind] = reported
    for row, calls in zip(rows, outcomes["native"]):
        entry = per_host.setdefault(row["host"], {"events": 0, "uses": 0, "reported": 0, "skills": set()})
        skill = _resolve_skill_name(row["event"])
        entry["events"] += 1
        entry["uses"] += bool(skill)
        entry["reported"] += len(calls)
        if skill:
            entry["skills"].add(skill)
    print(f"\nReplayed {HOSTS_SESSION.relative_to(HERE.parent)}: {len(rows)} events from "
          f"{len(per_host)} hosts, one hook process each (native hook; the module-hosted one alike)\n")
    print(f"{'host':16} {'events':>7} {'uses':>5} {'reported':>9}  skills")
    for host, entry in per_host.items():
        print(f"{host:16} {entry['events']:>7} {entry['uses']:>5} {entry['reported']:>9}  "
              f"{', '.join(sorted(entry['skills']))}")
    uses = sum(e["uses"] for e in per_host.values())
    reported = sum(e["reported"] for e in per_host.values())
    print(f"{'all':16} {len(rows):>7} {uses:>5} {reported:>9}  "
          f"({uses - reported} repeats within the 30 s window)")
    same = [[c["argv"] for c in calls] for calls in outcomes["module"]] == [
        [c["argv"] for c in calls] for calls in outcomes["native"]]
    print(f"\nBoth hooks reported the same uses, event by event: {'yes' if same else 'NO'}")
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
