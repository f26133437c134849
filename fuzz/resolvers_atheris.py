"""atheris target: the module's two resolvers on arbitrary JSON-like values and strings. Only a
result (a str or None) or the documented TypeError and AttributeError may come back; anything
else, or a crash of the interpreter, is a finding."""

import sys

import atheris

with atheris.instrument_imports():
    from dravix.skills.hooks import report_skill_usage as hook

KEYS = ["tool_name", "tool_input", "command", "skill", "x", ""]
NAMES = ["Skill", "Bash", "mcp__dravix__query_run", "mcp__", "mcp__a__skills_list", "Read", ""]


def value(fdp, depth=0):
    kind = fdp.ConsumeIntInRange(0, 9 if depth < 4 else 6)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeBool()
    if kind == 2:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 24))
    if kind == 3:
        return fdp.ConsumeFloat()
    if kind in (4, 5):
        return fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, 64))
    if kind == 6:
        return fdp.PickValueInList(NAMES)
    if kind == 7:
        return [value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))]
    return {
        fdp.PickValueInList(KEYS) if fdp.ConsumeBool() else fdp.ConsumeUnicode(8): value(fdp, depth + 1)
        for _ in range(fdp.ConsumeIntInRange(0, 4))
    }


def check(function, argument):
    try:
        result = function(argument)
    except (TypeError, AttributeError):
        return
    if result is not None and type(result) is not str:
        raise AssertionError(f"{function.__name__} returned {result!r}")


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    check(hook._resolve_skill_name, value(fdp))
    check(hook._resolve_bash_dravix_command, fdp.ConsumeUnicode(256) if fdp.ConsumeBool() else value(fdp))


def main():
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
