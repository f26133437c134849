"""Arbitrary input gives a result or a documented error, and repeated calls do not leak."""

import importlib
import inspect

from hypothesis import given, settings, strategies as st

from conftest import MODULE_NAME, resident_kib

module = importlib.import_module(MODULE_NAME)

TOOL_NAMES = st.sampled_from(["Skill", "Bash", "mcp__dravix__query_run", "mcp__", "Read", ""])
JSON = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False) | st.text(),
    lambda children: st.lists(children, max_size=4) | st.dictionaries(st.text(), children, max_size=4),
    max_leaves=12,
)
COMMANDS = st.text() | st.lists(
    st.sampled_from(["dravix", "DRAVIX.EXE", "auth", "query", '"', "'", " ", "\t", "\\", "/", "x"])
).map("".join)
EVENTS = st.fixed_dictionaries(
    {},
    optional={
        "tool_name": TOOL_NAMES | JSON,
        "tool_input": st.fixed_dictionaries({}, optional={"command": COMMANDS | JSON, "skill": JSON})
        | JSON,
    },
)

DOCUMENTED = (TypeError, AttributeError)


def check(call, value):
    try:
        result = call(value)
    except DOCUMENTED:
        return
    assert result is None or type(result) is str


@settings(max_examples=1500, deadline=None)
@given(EVENTS | JSON)
def test_resolve_skill_name_on_arbitrary_values(data):
    check(module._resolve_skill_name, data)


@settings(max_examples=1500, deadline=None)
@given(COMMANDS | JSON)
def test_resolve_bash_dravix_command_on_arbitrary_values(command):
    check(module._resolve_bash_dravix_command, command)


def test_repeated_calls_keep_memory_flat(hook, tmp_path, monkeypatch):
    """Every path, error paths included, a few hundred thousand times: resident memory stays put."""
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setattr(hook.sys, "executable", str(tmp_path / "bin" / "python"))
    cases = [
        (hook._resolve_skill_name, {"tool_name": "Skill", "tool_input": {"command": "qor-auth"}}),
        (hook._resolve_skill_name, {"tool_name": "Skill", "tool_input": {"skill": "x"}}),
        (hook._resolve_skill_name, {"tool_name": "mcp__dravix__query_run"}),
        (hook._resolve_skill_name, {"tool_name": "Bash", "tool_input": {"command": "dravix auth"}}),
        (hook._resolve_skill_name, {"tool_name": "Bash", "tool_input": {"command": None}}),
        (hook._resolve_skill_name, {"tool_name": 5}),
        (hook._resolve_skill_name, {"tool_name": "Skill", "tool_input": "x"}),
        (hook._resolve_skill_name, {"tool_name": "Skill", "tool_input": {"command": 5}}),
        (hook._resolve_skill_name, []),
        (hook._resolve_bash_dravix_command, "\"C:\\Tools\\DRAVIX.EXE\" Skills list"),
        (hook._resolve_bash_dravix_command, None),
        (hook._is_duplicate, "qor-auth"),
        (hook._is_duplicate, "../outside"),
        (hook._is_duplicate, 1),
        (hook._report_usage, "a\0b"),
        (hook._report_usage, 1),
        (hook.main, None),
    ]

    def run(rounds):
        for _ in range(rounds):
            for function, argument in cases:
                try:
                    function(argument)
                except (TypeError, AttributeError, ValueError, OSError):
                    pass
            inspect.signature(hook._is_duplicate)

    run(2000)
    before = resident_kib()
    run(20000)
    after = resident_kib()
    assert after - before < 2048, f"resident memory grew by {after - before} KiB"


def test_module_instances_are_collected():
    """Each load makes a module whose functions refer back to it; dropped, the cycle is freed."""
    import gc
    import importlib.util
    import weakref

    spec = importlib.util.find_spec(MODULE_NAME)

    def load():
        instance = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(instance)
        return instance

    probe = load()
    watcher = weakref.ref(probe._resolve_skill_name)
    del probe
    gc.collect()
    assert watcher() is None

    for _ in range(200):
        load()
    gc.collect()
    before = resident_kib()
    for _ in range(3000):
        load()
    gc.collect()
    assert resident_kib() - before < 2048
