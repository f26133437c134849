"""Splitting, trimming and lower-casing agree with the interpreter's own str methods for every
code point, both in the core's primitives and through the public shell resolver."""

from conftest import missing

try:
    import _core_probe  # built with the C++ tests (build/tests/tests/cpp on PYTHONPATH)
except ImportError:
    missing("the core probe _core_probe is not built (make build/tests/Makefile)", module_level=True)

EVERY_CODE_POINT = [chr(cp) for cp in range(0x110000)]


def test_primitives_match_str_methods():
    mismatches = []
    for c in EVERY_CODE_POINT:
        around = f"{c}a{c}b{c}"
        if _core_probe.split(around) != around.split():
            mismatches.append(("split", hex(ord(c))))
        if _core_probe.strip(around) != around.strip():
            mismatches.append(("strip", hex(ord(c))))
        if _core_probe.lower(c) != c.lower():
            mismatches.append(("lower", hex(ord(c))))
    assert mismatches == []


def test_recognition_matches_str_methods(hook):
    table = hook._BASH_DRAVIX_TO_SKILL
    resolve = hook._resolve_bash_dravix_command
    mismatches = []
    for c in EVERY_CODE_POINT:
        # As a separator between the executable and its subcommand.
        line = f"dravix{c}auth"
        parts = line.split()
        expected = table.get(parts[1].lower()) if len(parts) > 1 else None
        # As a character of the subcommand and of the executable's name, once lower-cased.
        cases = [
            (line, expected),
            (f"dravix {c}uth", table.get(f"{c}uth".lower())),
            (f"dravix skill{c}", table.get(f"skill{c}".lower())),
            (f"{c}ravix query", "qor-dataset-query" if "dravix" in f"{c}ravix".lower() else None),
            # As trimmed space around a quoted line.
            (f'{c}"dravix mcp"{c}', "qor-skills" if f'{c}"x"{c}'.strip() == '"x"' else None),
        ]
        for command, want in cases:
            if resolve(command) != want:
                mismatches.append((hex(ord(c)), command))
    assert mismatches == []
