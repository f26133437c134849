"""Compares two runs of the real-host tests (records written through DRAVIX_REAL_HOSTS_RECORD):
the pinned hosts against the newest ones. Prints, for each host, both versions and whether
anything differs: an event's members, the hook's reading of it (shape, route, skill), the reports, the requests made of the model.

    compare_hosts.py PINNED.jsonl LATEST.jsonl [LATEST_PYTEST_STATUS]

Exit status 1 when anything differs, a case is missing from either run, or the newest run failed.
"""

from __future__ import annotations

import json
import sys
from pathlib import Path


def load(path: str) -> dict:
    runs = {}
    if Path(path).exists():
        for line in Path(path).read_text().splitlines():
            entry = json.loads(line)
            runs[entry["host"], entry["form"], entry["session"]] = entry
    return runs


def differences(old: dict, new: dict) -> list[str]:
    found = []
    old_events = {e["case"]: e for e in old["events"]}
    new_events = {e["case"]: e for e in new["events"]}
    for case in old_events.keys() | new_events.keys():
        a, b = old_events.get(case), new_events.get(case)
        if a is None or b is None:
            found.append(f"{case}: {'no event now' if b is None else 'an event that was not sent before'}")
            continue
        for key in sorted(a.keys() | b.keys()):
            if a.get(key) != b.get(key):
                found.append(f"{case}: {key} was {a.get(key)!r}, now {b.get(key)!r}")
    if old.get("requests") != new.get("requests"):
        found.append(f"model requests (endpoint, streamed) were {old.get('requests')}, now {new.get('requests')}")
    if old["reports"] != new["reports"]:
        found.append(f"reports were {old['reports']}, now {new['reports']}")
    return found


def main() -> int:
    pinned, latest = load(sys.argv[1]), load(sys.argv[2])
    latest_failed = len(sys.argv) > 3 and sys.argv[3] != "0"
    status = 1 if latest_failed else 0
    for host in sorted({key[0] for key in pinned.keys() | latest.keys()}):
        versions = [sorted({e["version"] for k, e in runs.items() if k[0] == host}) for runs in (pinned, latest)]
        print(f"{host}: pinned {', '.join(versions[0]) or '(did not run)'}; newest {', '.join(versions[1]) or '(did not run)'}")
        found = []
        for key in sorted(k for k in pinned.keys() | latest.keys() if k[0] == host):
            where = f"{key[1]} hook, session {key[2]}"
            if key not in pinned or key not in latest:
                found.append(f"{where}: ran only with the {'pinned' if key in pinned else 'newest'} version")
                continue
            found += [f"{where}: {d}" for d in differences(pinned[key], latest[key])]
        for line in found:
            print(f"  differs  {line}")
        if not found:
            print("  same shapes, routes and reports")
        status |= bool(found)
    if latest_failed:
        print("the real-host tests failed against the newest versions (see above)")
    return status


if __name__ == "__main__":
    sys.exit(main())
