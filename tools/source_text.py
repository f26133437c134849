"""Real source text, as a Read tool response carries it: for the benchmark's large events and for
the profile run of the native hook's build."""

import sysconfig
from pathlib import Path

STDLIB = (Path(sysconfig.get_paths()["stdlib"]), "*.py")
PROJECT = (Path(__file__).resolve().parent.parent / "src", "*.[ch]*")


def source_text(size: int, roots=(STDLIB,)) -> str:
    """`size` characters of the files under `roots` ((directory, pattern) pairs), file after file
    in sorted order, from the start again if they hold less."""
    paths = [path for root, pattern in roots for path in sorted(root.rglob(pattern))]
    parts, total = [], 0
    while total < size:
        for path in paths:
            text = path.read_text(errors="replace")
            parts.append(text)
            total += len(text)
            if total >= size:
                break
    return "".join(parts)[:size]
