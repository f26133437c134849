"""The two hooks agree outcome by outcome: exit status, output, marker files and the child's
command line, event after event.

Kind: parity, the two forms over the same core judged by each other. What each outcome should be
is held against the written rules elsewhere: SILENT_ZERO and WRONG_SHAPES (their exact error
lines) in test_hook.py, the host shapes in test_hosts.py."""

import json
from pathlib import Path

from conftest import HookLab, bash_event, skill_event
from test_hook import SILENT_ZERO, WRONG_SHAPES

SESSION = Path(__file__).resolve().parent.parent / "examples" / "session.jsonl"

EDGE_EVENTS = [
    *SILENT_ZERO,
    *(event for event, _ in WRONG_SHAPES),
    json.dumps(skill_event("qor-auth")).encode(),
    json.dumps(skill_event("qor-auth")).encode(),
    b'{"tool_name": "Skill", "tool_input": {"command": -0}}',
    b'{"tool_name": "Skill", "tool_input": {"command": 0e5}}',
    b'{"tool_name": "Skill", "tool_input": {"command": 1e-400}}',
    b'{"tool_name": "Skill", "tool_input": {"command": 1e-400, "skill": "tiny"}}',
    b'{"tool_name": "Skill", "tool_input": {"command": 1e400}}',
    b'{"tool_name": "Skill", "tool_input": {"command": [], "skill": {}}}',
    b'{"tool_name": "Skill", "tool_input": {"com\\u006dand": "escaped-key"}}',
    b'{"tool_name": "Skill", "tool_input": {"skill": "tab\\there"}}',
    b'{"tool_name": "Skill", "tool_input": {"skill": "\\ud83d\\ude00 emoji"}}',
    b'{"tool_name": "Skill", "tool_input": {"skill": "x"}, "n": 1' + b"0" * 4299 + b"}",
    b'{"tool_name": "Skill", "tool_input": {"skill": "deep"}, "r": ' + b"[" * 900 + b"]" * 900 + b"}",
    b'{"tool_name": "mcp__dravix__query_run", "tool_input": "ignored"}',
    b'{"tool_name": "mcp__a__b__skills_list"}',
    json.dumps(bash_event("dravix\u2003mcp")).encode(),
    json.dumps(bash_event("DRAV\u0130X auth")).encode(),
    json.dumps(skill_event("team//qor-auth/")).encode(),
    json.dumps(skill_event("./qor-auth")).encode(),
    json.dumps(skill_event("../escape")).encode(),
    json.dumps(skill_event("nul\u0000name")).encode(),
    json.dumps(skill_event("x" * 300)).encode(),
    b'{"tool_name": "Bash", "tool_input": {"command": "dravix query run", "command": "git log"}}',
    b"\n\t {\"tool_name\": \"mcp__dravix__auth_logout\"} \r\n",
]


def outcomes(kind, root, events):
    lab = HookLab(root)
    command = lab.commands()[kind]
    for event in events:
        result = lab.run(command, event)
        last = result.stderr.decode(errors="replace").splitlines()[-1:] if result.stderr else []
        yield {
            "event": event[:120],
            "status": result.returncode,
            "stdout": result.stdout,
            "last_line": last,
            "markers": lab.markers(),
            "children": [call["argv"] for call in lab.calls()],
        }


def test_session_and_edge_events_agree(tmp_path):
    events = [line.encode() for line in SESSION.read_text().splitlines()] + EDGE_EVENTS
    module = list(outcomes("module", tmp_path / "module", events))
    native = list(outcomes("native", tmp_path / "native", events))
    for expected, got in zip(module, native):
        assert got == expected
    assert len(module) == len(native) == len(events)


def test_documented_difference_nesting_depth(tmp_path):
    """Both accept nesting to the interpreter's limit; past it only the native hook reads on, to
    10,000 levels, and refuses deeper input as malformed."""
    lab = HookLab(tmp_path)
    for depth, module, native in [(900, True, True), (5000, False, True), (20000, False, False)]:
        event = b'{"tool_name": "Skill", "tool_input": {"skill": "deep"}, "r": %s%s}' % (
            b"[" * depth,
            b"]" * depth,
        )
        for kind, reported in [("module", module), ("native", native)]:
            lab.reset()
            result = lab.run(lab.commands()[kind], event)
            assert (result.returncode, result.stderr) == (0, b"")
            assert lab.reported() == (["deep"] if reported else []), (kind, depth)
