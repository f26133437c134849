"""Every agent host's events, in each host's own shape: the same three routes, the same tables,
the same window and report. Fixtures are written here in each host's shape; the real events of
../shared/corpus are run too when that directory is present."""

import json
from pathlib import Path

import pytest

from conftest import HOOKS, HookLab, missing

CORPUS = Path(__file__).resolve().parent.parent.parent / "shared" / "corpus" / "real_events.jsonl"


def args(**members):
    """Arguments as Copilot CLI's camelCase events carry them: a JSON text."""
    return json.dumps(members)


# (host, event, skill or None)
EVENTS = [
    # Claude Code on Windows runs PowerShell; VS Code's agent sends Claude Code's shape.
    ("claude-code", {"hook_event_name": "PostToolUse", "tool_name": "PowerShell",
                     "tool_input": {"command": "dravix.exe auth login"}}, "qor-auth"),
    ("vscode", {"hook_event_name": "PostToolUse", "tool_name": "run_in_terminal",
                "tool_input": {"command": "dravix skills list", "goal": "list"},
                "tool_response": "qor-auth\n"}, "qor-skills"),
    ("vscode", {"hook_event_name": "PostToolUse", "tool_name": "mcp_dravix_query_run",
                "tool_input": {"sql": "select 1"}}, "qor-dataset-query"),
    ("vscode", {"tool_name": "mcp_my_dravix_server_auth_login_start"}, "qor-auth"),
    ("vscode", {"tool_name": "mcp_github_get_issue"}, None),
    ("factory-droid", {"hook_event_name": "PostToolUse", "tool_name": "Execute",
                       "tool_input": {"command": "dravix query run"}}, "qor-dataset-query"),
    ("factory-droid", {"tool_name": "mcp__dravix__auth_get_token", "tool_input": {}}, "qor-auth"),
    ("copilot-pascal", {"hook_event_name": "PostToolUse", "tool_name": "Bash",
                        "tool_input": {"command": "dravix auth login"}}, "qor-auth"),
    # Gemini CLI.
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "activate_skill",
                "tool_input": {"name": "qor-feedback"}}, "qor-feedback"),
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "run_shell_command",
                "tool_input": {"command": "dravix auth status"}}, "qor-auth"),
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "mcp_dravix_skills_install",
                "tool_input": {}, "mcp_context": {"server_name": "dravix"}}, "qor-skills"),
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "dravix__reduda_vuradu_run"}, "reduda-vuradu"),
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "query_run"}, None),
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "read_file",
                "tool_input": {"file_path": "dravix auth"}}, None),
    ("gemini", {"hook_event_name": "AfterTool", "tool_name": "Skill",
                "tool_input": {"skill": "qor-auth"}}, None),
    # Cursor.
    ("cursor", {"hook_event_name": "postToolUse", "tool_name": "Shell",
                "tool_input": {"command": "dravix query run"}, "tool_output": "{}"}, "qor-dataset-query"),
    ("cursor", {"hook_event_name": "postToolUse", "tool_name": "MCP:auth_logout"}, "qor-auth"),
    ("cursor", {"hook_event_name": "afterShellExecution", "command": "dravix skills status"}, "qor-skills"),
    ("cursor", {"hook_event_name": "afterShellExecution", "command": "git status"}, None),
    ("cursor", {"hook_event_name": "afterMCPExecution", "tool_name": "feedback_detail",
                "tool_input": "{\"id\": 3}"}, "qor-feedback"),
    ("cursor", {"hook_event_name": "afterMCPExecution", "tool_name": "get_weather"}, None),
    # GitHub Copilot CLI, camelCase.
    ("copilot", {"toolName": "bash", "toolArgs": args(command="dravix auth token status")}, "qor-auth"),
    ("copilot", {"toolName": "skill", "toolArgs": args(skill="qor-dataset-query")}, "qor-dataset-query"),
    ("copilot", {"toolName": "dravix-skills_list", "toolArgs": "{}"}, "qor-skills"),
    ("copilot", {"toolName": "my-dravix-auth_doctor", "toolArgs": "{}"}, "qor-auth"),
    ("copilot", {"toolName": "bash", "toolArgs": "{\u2026}"}, None),
    ("copilot", {"toolName": "view", "toolArgs": args(path="dravix")}, None),
    # Amazon Q Developer CLI / Kiro.
    ("amazon-q", {"hook_event_name": "postToolUse", "tool_name": "execute_bash",
                  "tool_input": {"command": "dravix auth status"}}, "qor-auth"),
    ("amazon-q", {"hook_event_name": "postToolUse", "tool_name": "@dravix/query_run"}, "qor-dataset-query"),
    ("amazon-q", {"hook_event_name": "postToolUse", "tool_name": "@postgres/query"}, None),
    # Cline.
    ("cline", {"hookName": "PostToolUse", "postToolUse": {
        "toolName": "execute_command", "parameters": {"command": "dravix auth login"}}}, "qor-auth"),
    ("cline", {"hookName": "PostToolUse", "postToolUse": {
        "toolName": "use_mcp_tool", "parameters": {"server_name": "any", "tool_name": "query_run"}}},
     "qor-dataset-query"),
    ("cline", {"hookName": "PostToolUse", "postToolUse": {
        "toolName": "read_file", "parameters": {"path": "dravix"}}}, None),
    # Windsurf.
    ("windsurf", {"agent_action_name": "post_run_command",
                  "tool_info": {"command_line": "dravix skills install x"}}, "qor-skills"),
    ("windsurf", {"agent_action_name": "post_mcp_tool_use",
                  "tool_info": {"mcp_server_name": "dravix", "mcp_tool_name": "feedback_submit"}}, "qor-feedback"),
    ("windsurf", {"agent_action_name": "post_read_code", "tool_info": {"file_path": "dravix"}}, None),
    # Qwen Code: Claude Code's shape with its own tool names.
    ("qwen-code", {"session_id": "q1", "hook_event_name": "PostToolUse", "permission_mode": "default",
                   "tool_name": "run_shell_command", "tool_input": {"command": "dravix auth status", "is_background": False},
                   "tool_response": {"llmContent": "ok"}, "tool_use_id": "toolu_1"}, "qor-auth"),
    ("qwen-code", {"hook_event_name": "PostToolUse", "tool_name": "skill", "tool_input": {"skill": "qor-feedback"}},
     "qor-feedback"),
    ("qwen-code", {"hook_event_name": "PostToolUse", "tool_name": "mcp__dravix__query_run"}, "qor-dataset-query"),
    ("qwen-code", {"hook_event_name": "PostToolUse", "tool_name": "read_file",
                   "tool_input": {"absolute_path": "/p/dravix"}}, None),
    # Kimi Code: "Shell" in kimi-cli, "Bash" in the newer Kimi Code.
    ("kimi-code", {"hook_event_name": "PostToolUse", "session_id": "s", "cwd": "/p", "tool_name": "Shell",
                   "tool_input": {"command": "dravix skills list"}, "tool_output": "qor-auth"}, "qor-skills"),
    ("kimi-code", {"hook_event_name": "PostToolUse", "tool_name": "Bash",
                   "tool_input": {"command": "dravix query run"}}, "qor-dataset-query"),
    # Goose and Crush name the event in "event".
    ("goose", {"event": "PostToolUse", "session_id": "abc-123", "matcher_context": "developer__shell",
               "tool_name": "developer__shell", "tool_input": {"command": "dravix query run"},
               "working_dir": "/p", "tool_call_id": "c1"}, "qor-dataset-query"),
    ("goose", {"event": "PostToolUse", "tool_name": "dravix__auth_doctor", "tool_input": {}}, "qor-auth"),
    ("goose", {"event": "PostToolUse", "tool_name": "developer__shell", "tool_input": {"command": "rg dravix"}}, None),
    ("goose", {"event": "PostToolUse", "tool_name": "developer__write",
               "tool_input": {"path": "dravix", "content": "dravix auth"}}, None),
    ("crush", {"event": "PostToolUse", "session_id": "313909e", "cwd": "/p", "tool_name": "bash",
               "tool_input": {"command": "dravix auth login"}}, "qor-auth"),
    ("crush", {"event": "PostToolUse", "tool_name": "mcp_dravix_skills_status", "tool_input": {}}, "qor-skills"),
    ("crush", {"event": "PostToolUse", "tool_name": "view",
               "tool_input": {"file_path": "/p/skills/dravix/SKILL.md"}}, None),
    # Auggie.
    ("auggie", {"hook_event_name": "PostToolUse", "tool_name": "launch-process",
                "tool_input": {"command": "dravix skills install x", "wait": True}}, "qor-skills"),
    ("auggie", {"hook_event_name": "PostToolUse", "tool_name": "str-replace-editor",
                "tool_input": {"path": "dravix auth"}}, None),
    # Each shape's condition on the event: another event name, or the member that marks the shape
    # missing, and the shape is not read.
    ("cline", {"hookName": "PreToolUse", "postToolUse": {
        "toolName": "execute_command", "parameters": {"command": "dravix auth login"}}}, None),
    ("cline", {"postToolUse": {"toolName": "execute_command", "parameters": {"command": "dravix auth login"}}},
     None),
    ("gemini", {"hook_event_name": "BeforeTool", "tool_name": "activate_skill",
                "tool_input": {"name": "qor-feedback"}}, None),
    ("cursor", {"hook_event_name": "beforeShellExecution", "command": "dravix skills status"}, None),
    ("cursor", {"hook_event_name": "beforeMCPExecution", "tool_name": "feedback_detail"}, None),
    # (A shell tool is known by name in any shape, so the tool here is one only Cursor's shape reads.)
    ("cursor", {"hook_event_name": "preToolUse", "tool_name": "MCP:auth_doctor"}, None),
    ("windsurf", {"tool_info": {"command_line": "dravix skills install x"}}, None),
    ("copilot", {"toolArgs": args(skill="qor-dataset-query")}, None),
]

# Members of the wrong kind in other hosts' shapes name no skill; the hook never fails there.
WRONG_KINDS = [
    {"hookName": "PostToolUse", "postToolUse": {"toolName": 5}},
    {"hookName": "PostToolUse", "postToolUse": {"toolName": "execute_command", "parameters": "x"}},
    {"hookName": "PostToolUse", "postToolUse": {"toolName": "execute_command", "parameters": {"command": 7}}},
    {"hookName": "PostToolUse", "postToolUse": "not an object"},
    {"agent_action_name": ["post_run_command"]},
    {"agent_action_name": "post_run_command", "tool_info": {"command_line": None}},
    {"agent_action_name": "post_mcp_tool_use", "tool_info": {"mcp_tool_name": {"x": 1}}},
    {"toolName": None, "toolArgs": "{}"},
    {"toolName": "skill", "toolArgs": args(skill=5)},
    {"toolName": "skill", "toolArgs": {"skill": "qor-auth"}},
    {"toolName": "bash", "toolArgs": "[1, 2]"},
    {"toolName": "bash", "toolArgs": "NaN"},
    {"hook_event_name": "AfterTool", "tool_name": 3},
    {"hook_event_name": "AfterTool", "tool_name": "activate_skill", "tool_input": "qor-auth"},
    {"hook_event_name": "AfterTool", "tool_name": "activate_skill", "tool_input": {"name": True}},
    {"hook_event_name": "AfterTool", "tool_name": "run_shell_command", "tool_input": {"command": None}},
    {"hook_event_name": "postToolUse", "tool_name": ["Shell"]},
    {"hook_event_name": "postToolUse", "tool_name": "Shell", "tool_input": [1]},
    {"hook_event_name": "afterShellExecution", "command": 12},
    {"hook_event_name": "afterMCPExecution", "tool_name": None},
    {"tool_name": "PowerShell", "tool_input": {"command": None}},
    {"tool_name": "run_in_terminal", "tool_input": "dravix auth"},
    {"tool_name": "skill", "tool_input": {"skill": 5}},
    {"tool_name": "launch-process", "tool_input": {"command": None}},
    {"hook_event_name": "PostToolUse", "tool_name": "Shell", "tool_input": ["dravix auth"]},
    {"event": "PostToolUse", "tool_name": 7},
    {"event": "PostToolUse", "tool_name": None, "tool_input": {"command": "dravix auth"}},
    {"event": "PostToolUse", "tool_name": "developer__shell", "tool_input": "dravix auth"},
    {"event": "PostToolUse", "tool_name": "bash", "tool_input": {"command": ["dravix", "auth"]}},
    {"event": ["PostToolUse"], "tool_name": "mcp_dravix", "tool_input": 3},
]


def shaped(shape, tool, command):
    """An event of `shape` whose tool is `tool`, with `command` where that shape keeps arguments."""
    arguments = {"command": command}
    return {
        "none": {"tool_name": tool, "tool_input": arguments},
        "new-event-name": {"hook_event_name": "ToolDone", "tool_name": tool, "tool_input": arguments},
        "event-member": {"event": "AfterToolCall", "tool_name": tool, "tool_input": arguments},
        "gemini": {"hook_event_name": "AfterTool", "tool_name": tool, "tool_input": arguments},
        "cursor": {"hook_event_name": "postToolUse", "tool_name": tool, "tool_input": arguments},
        "copilot": {"toolName": tool, "toolArgs": json.dumps(arguments)},
        "cline": {"hookName": "PostToolUse", "postToolUse": {"toolName": tool, "parameters": arguments}},
    }[shape]


SHELL_TOOLS = ["Bash", "PowerShell", "run_in_terminal", "Execute", "run_shell_command", "Shell", "execute_bash", "bash",
               "execute_command", "developer__shell", "launch-process"]
SHAPES = ["none", "new-event-name", "event-member", "gemini", "cursor", "copilot", "cline"]


@pytest.mark.parametrize("shape", SHAPES)
def test_a_shell_tool_is_known_by_name_in_every_shape(hook, shape):
    """A real use through any host's shell tool is not lost to a shape nobody documented, and a
    command line that runs no dravix subcommand is still no use."""
    for tool in SHELL_TOOLS:
        assert hook._resolve_skill_name(shaped(shape, tool, "dravix auth status")) == "qor-auth", tool
        assert hook._resolve_skill_name(shaped(shape, tool, "git status && echo dravix")) is None, tool
        assert hook._resolve_skill_name(shaped(shape, tool.upper() + "x", "dravix auth status")) is None, tool


@pytest.mark.parametrize("event", [
    # Where the tool member names an MCP tool or an action, a shell tool's name means nothing.
    {"hook_event_name": "afterMCPExecution", "tool_name": "bash", "command": "dravix auth status"},
    {"agent_action_name": "Shell", "tool_info": {"command": "dravix auth status"}},
    # Claude Code's Bash keeps the written rules.
    {"tool_name": "Bash", "tool_input": {"command": "dravix auth status"}, "event": "PostToolUse"},
], ids=["mcp-tool-named-bash", "windsurf-action", "bash-in-event-shape"])
def test_where_a_shell_tool_name_is_not_a_shell_tool(hook, event):
    expected = "qor-auth" if event.get("tool_name") == "Bash" else None
    assert hook._resolve_skill_name(event) == expected


@pytest.mark.parametrize("host, event, skill", EVENTS, ids=[f"{e[0]}-{i}" for i, e in enumerate(EVENTS)])
def test_module_resolves_each_host_shape(hook, host, event, skill):
    assert hook._resolve_skill_name(event) == skill


@pytest.mark.parametrize("event", WRONG_KINDS, ids=range(len(WRONG_KINDS)))
def test_wrong_kinds_in_other_hosts_shapes_name_no_skill(hook, event):
    assert hook._resolve_skill_name(event) is None


def test_both_hooks_agree_on_every_host_shape(tmp_path):
    """Both forms, whole, against the skills the tables above give from the hosts' documented
    shapes (written independently of the code), and so against each other."""
    lab = HookLab(tmp_path)
    shell = [shaped(shape, tool, "dravix auth x") for shape in SHAPES for tool in SHELL_TOOLS]
    for event, skill in ([(e, s) for _, e, s in EVENTS] + [(e, None) for e in WRONG_KINDS]
                         + [(e, "qor-auth") for e in shell]):
        seen = {}
        for kind in HOOKS:
            lab.reset()
            result = lab.run(lab.commands()[kind], event)
            assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), (kind, event)
            seen[kind] = lab.reported()
        assert seen["module"] == seen["native"] == ([skill] if skill else []), event


@pytest.mark.parametrize("kind", HOOKS)
def test_a_leading_byte_order_mark_is_skipped(lab, kind):
    event = b"\xef\xbb\xbf" + json.dumps(
        {"hook_event_name": "afterShellExecution", "command": "dravix auth login"}).encode()
    result = lab.run(lab.commands()[kind], event)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.reported() == ["qor-auth"]


def test_a_byte_order_mark_inside_a_json_text_is_no_json(hook):
    assert hook._resolve_skill_name({"toolName": "skill", "toolArgs": "\ufeff" + args(skill="x")}) is None


def corpus_rows():
    if not CORPUS.exists():
        return []
    return [json.loads(line) for line in CORPUS.read_text().splitlines()]


# Uses the routes do not cover, and stay unreported: command lines the shell rule does not
# recognise, skills seen only as a read of their SKILL.md, skills typed as a slash command, and a
# Codex fork's shell tool that sends its command as a list. The skill tool reports any name
# verbatim, whether or not it is a dravix skill. A failed call's event (which reaches the hook only
# when it is wired to PostToolUseFailure too) is handled as any event of Claude Code's shape.
def reported_by_the_routes(row):
    event = row.get("event") or {}
    if event.get("tool_name") == "Skill" and event.get("hook_event_name") in (None, "PostToolUse", "PreToolUse",
                                                                             "PostToolUseFailure"):
        tool_input = event.get("tool_input") or {}
        return tool_input.get("command") or tool_input.get("skill")
    return row["ideal"]


OUT_OF_SCOPE = {"cc-bash-global-flag", "cc-bash-env-prefix", "cc-bash-pip-then-run", "cc-bash-commit-msg",
                "cc-userpromptexpansion-dravix", "cx-bash-skill-md-read", "cx-fork-shell-argv",
                "cu-read-skillmd-dravix", "vs-readfile-skillmd-dravix", "big-cx-bash-heredoc-then-dravix",
                "cc-posttoolusefailure-dravix"}


@pytest.mark.slow
def test_the_real_events_of_ten_hosts(tmp_path):
    """Both forms agree on every recorded event, and each in-scope event gives the skill its row
    names as ideal (written when the event was recorded, not from the code)."""
    rows = corpus_rows()
    if not rows:
        missing(f"the real events are not here: {CORPUS}")
    lab = HookLab(tmp_path)
    for row in rows:
        data = row["raw"].encode() if "raw" in row else json.dumps(row["event"], separators=(",", ":")).encode()
        seen = {}
        for kind in HOOKS:
            lab.reset()
            result = lab.run(lab.commands()[kind], data)
            seen[kind] = (result.returncode, result.stdout, result.stderr, lab.reported())
        assert seen["module"] == seen["native"], row["id"]
        if row["id"] not in OUT_OF_SCOPE:
            expected = reported_by_the_routes(row)
            assert seen["native"] == (0, b"", b"", [expected] if expected else []), row["id"]
