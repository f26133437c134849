"""The native hook's reading of an event against the module-hosted hook's, on generated JSON
texts: numbers in every form, escapes, duplicate keys, blanks, nesting and broken input. Both
must reach the same decision (malformed, no skill, a skill, or the same error line).

Kinds: the generated texts are a differential test (the two forms over the same core, each the
other's only judge); the chosen events at the end also hold both to decisions written from the
rules."""

import importlib
import json

import pytest
from hypothesis import given, settings, strategies as st

from conftest import MODULE_NAME, missing

try:
    import _core_probe  # built with the C++ tests (build/tests/tests/cpp on PYTHONPATH)
except ImportError:
    missing("the core probe _core_probe is not built (make build/tests/Makefile)", module_level=True)
hook = importlib.import_module(MODULE_NAME)

BLANK = st.sampled_from(["", " ", "\n", "\t", "\r\n  "])
NUMBERS = st.one_of(
    st.integers().map(str),
    st.sampled_from(["0", "-0", "0.0", "-0.0", "0e5", "0E-5", "1e400", "-1e400", "1e-400", "1.5",
                     "12345678901234567890123456789012345678901", "-1E+2", "5e-324"]),
    st.floats(allow_nan=False, allow_infinity=False).map(repr),
)
TEXTS = st.one_of(
    st.sampled_from(["Skill", "Bash", "mcp__dravix__query_run", "mcp__x__auth_logout", "mcp__", "",
                     "dravix auth status", "\"C:\\\\Tools\\\\dravix.exe\" skills list", "qor-auth",
                     "Read", "dravix\u3000mcp", "\ud800", "qor\udcff", "cut \ud83d", "\udfff\ud800",
                     "\ud83d\ude00", "dravix auth \udc00"]),
    st.text(max_size=12),
)


def string_text(text):
    """A JSON string for the text, escaped in one of several equivalent ways."""
    return st.sampled_from([
        json.dumps(text),
        json.dumps(text, ensure_ascii=False),
        "\"" + "".join(f"\\u{ord(c):04x}" if ord(c) < 0x10000 else c for c in text) + "\"",
    ])


def value_text(depth=0):
    scalars = st.one_of(
        st.sampled_from(["null", "true", "false"]),
        NUMBERS,
        TEXTS.flatmap(string_text),
    )
    if depth >= 3:
        return scalars
    inner = st.deferred(lambda: value_text(depth + 1))
    arrays = st.lists(inner, max_size=3).map(lambda items: "[" + ",".join(items) + "]")
    keys = st.one_of(st.sampled_from(["tool_name", "tool_input", "command", "skill"]), st.text(max_size=5))
    members = st.lists(st.tuples(keys.flatmap(string_text), BLANK, inner), max_size=5)
    objects = members.map(lambda ms: "{" + ",".join(f"{k}{b}:{b}{v}" for k, b, v in ms) + "}")
    return st.one_of(scalars, arrays, objects)


def member(key, value):
    return st.tuples(string_text(key), BLANK, value).map(lambda m: f"{m[0]}{m[1]}:{m[1]}{m[2]}")


# Events shaped as hosts send them, members in any order, some repeated, others mixed in.
COMMANDS = st.sampled_from(["dravix auth status", "DRAVIX.EXE Skills x", "python -m dravix query",
                            "'dravix mcp'", "git status", "qor-auth", " dravix\tquery "])
TOOL_INPUTS = st.lists(
    st.one_of(member("command", COMMANDS.flatmap(string_text)),
              member("skill", COMMANDS.flatmap(string_text)),member("command", value_text(2)), member("skill", value_text(2)),
              member("command", TEXTS.flatmap(string_text)), member("skill", TEXTS.flatmap(string_text)),
              member("description", value_text(2))),
    max_size=4,
).map(lambda ms: "{" + ",".join(ms) + "}")
ROUTES = st.sampled_from(["Skill", "Skill", "Bash", "mcp__dravix__query_run", "mcp__a__b__skills_list"])
SHAPED = st.lists(
    st.one_of(member("tool_name", ROUTES.flatmap(string_text)),
              member("tool_name", ROUTES.flatmap(string_text)),
              member("tool_name", TEXTS.flatmap(string_text)), member("tool_name", value_text(2)),
              member("tool_input", TOOL_INPUTS), member("tool_input", value_text(2)),
              member("tool_response", value_text(1))),
    min_size=1, max_size=5,
).map(lambda ms: "{" + ",".join(ms) + "}")

# The other hosts' shapes: their event names, tool names and argument places, right or wrong.
HOST_TOOLS = st.sampled_from(["activate_skill", "run_shell_command", "mcp_dravix_query_run", "dravix__auth_doctor",
                              "Shell", "execute_bash", "MCP:skills_list", "@dravix/query_run", "skill", "bash",
                              "dravix-skills_list", "execute_command", "use_mcp_tool", "post_run_command",
                              "post_mcp_tool_use", "PowerShell", "run_in_terminal", "Execute", "query_run",
                              "developer__shell", "launch-process", "mcp_dravix_skills_list",
                              "dravix__query_run"])
HOST_ARGS = st.lists(
    st.one_of(*(member(key, st.one_of(COMMANDS.flatmap(string_text), TEXTS.flatmap(string_text), value_text(2)))
                for key in ["command", "skill", "name", "tool_name", "command_line", "mcp_tool_name"])),
    max_size=3,
).map(lambda ms: "{" + ",".join(ms) + "}")
HOST_SHAPED = st.lists(
    st.one_of(member("hook_event_name", st.sampled_from(["AfterTool", "postToolUse", "afterShellExecution",
                                                         "afterMCPExecution", "PostToolUse"]).flatmap(string_text)),
              member("hookName", st.just("PostToolUse").flatmap(string_text)),
              member("event", st.one_of(st.just("PostToolUse").flatmap(string_text), value_text(1))),
              member("tool_name", HOST_TOOLS.flatmap(string_text)),
              member("toolName", HOST_TOOLS.flatmap(string_text)),
              member("agent_action_name", HOST_TOOLS.flatmap(string_text)),
              member("tool_input", HOST_ARGS), member("tool_info", HOST_ARGS),
              member("toolArgs", HOST_ARGS.flatmap(lambda text: string_text(text))),
              member("postToolUse", st.tuples(HOST_TOOLS, HOST_ARGS).map(
                  lambda p: "{" + f'"toolName": {json.dumps(p[0])}, "parameters": {p[1]}' + "}")),
              member("command", COMMANDS.flatmap(string_text)), member("toolArgs", value_text(1))),
    min_size=1, max_size=5,
).map(lambda ms: "{" + ",".join(ms) + "}")

EVENTS = st.tuples(BLANK, st.one_of(SHAPED, SHAPED, HOST_SHAPED, value_text()), BLANK).map("".join)


def broken(text):
    return st.one_of(
        st.just(text),
        st.just(text),
        st.just(text),
        st.integers(0, max(len(text) - 1, 0)).map(lambda cut: text[:cut]),
        st.tuples(st.integers(0, len(text)), st.sampled_from(["}", ",", "\"", "\\", "\x00", "NaN"]))
        .map(lambda p: text[: p[0]] + p[1] + text[p[0]:]),
    )


def refuse_constant(name):
    raise ValueError(name)


def module_decision(data: bytes):
    data = data.removeprefix(b"\xef\xbb\xbf")  # main skips a byte-order mark
    try:
        value = json.loads(data.decode("utf-8"), parse_constant=refuse_constant)
    except (ValueError, RecursionError):
        return ("malformed", None), None
    try:
        skill = hook._resolve_skill_name(value)
    except (TypeError, AttributeError) as error:
        return ("wrong_shape", f"{type(error).__name__}: {error}"), value
    if skill and any(0xD800 <= ord(c) <= 0xDFFF for c in skill):
        skill = "<surrogate>"  # no file name or argument can carry it; the probe says so
    return (("skill", skill) if skill else ("no_skill", None)), value


@settings(max_examples=3000, deadline=None)
@given(EVENTS.flatmap(broken))
def test_native_and_module_decide_alike(text):
    data = text.encode("utf-8", "surrogatepass")
    expected, _ = module_decision(data)
    assert _core_probe.decide(data) == expected


# Chosen events, each with the decision written from the rules (the last of duplicate members
# counts, an empty `command` gives way to `skill`, the tables, a NUL after the object is no JSON),
# not taken from either form: both forms are held to it, and so to each other.
@pytest.mark.parametrize(
    "data, decision",
    [
        (b'{"tool_name": "Skill", "tool_input": {"skill": "\\ud83d\\ude00"}}', ("skill", "\U0001F600")),
        (b'{"tool_input": "\\ud800", "tool_input": {}}', ("no_skill", None)),
        (b'{"tool_name": "Skill", "tool_input": "\\ud800", "tool_input": {"skill": "\\udbff\\u0041"}}',
         ("skill", "<surrogate>")),
        (b'{"tool_name": "Skill", "tool_input": {"skill": "\\ud800\\ud800\\udc00"}}', ("skill", "<surrogate>")),
        (b'{"toolName": "skill", "toolArgs": "{\\"skill\\": \\"qor\\ud800\\"}"}', ("skill", "<surrogate>")),
        (b'{"toolName": "skill", "toolArgs": "{\\"skill\\": \\"\\ufffd\\", \\"x\\": \\"\\udfff\\"}"}',
         ("skill", "\ufffd")),
        (b'{"tool_name": "Skill", "tool_input": {"command": 0.0e0, "skill": "z"}}', ("skill", "z")),
        (b'{"tool_name": "Skill", "tool_input": {"command": -0, "skill": [0]}}',
         ("wrong_shape", "TypeError: Expected str, got list")),
        (b'{"tool_input": {"command": 5}, "tool_name": "Skill", "tool_input": {}}', ("no_skill", None)),
        (b'{"tool_name": "Bash", "tool_input": {"command": "dravix auth", "command": 1e-400}}',
         ("wrong_shape", "TypeError: Argument 'command' has incorrect type (expected str, got float)")),
        (b'{"tool_\\u006eame": "mcp__dravix__auth_doctor"}', ("skill", "qor-auth")),
        (b'\xef\xbb\xbf{}', ("no_skill", None)),
        (b'{"tool_name": "Skill", "tool_input": {"skill": "a"}}\x00', ("malformed", None)),
    ],
)
def test_native_and_module_decide_alike_on_chosen_events(data, decision):
    expected, _ = module_decision(data)
    assert expected == decision
    assert _core_probe.decide(data) == decision
