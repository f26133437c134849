"""The host configurations in examples/ run the hook as written, each on an event in its host's
shape: the use is reported once, the repeat falls in the window."""

import json
import subprocess
import tomllib
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"

SKILL = {"tool_name": "Skill", "tool_input": {"skill": "qor-skills"}}
SHELL = {"tool_name": "Bash", "tool_input": {"command": "dravix skills list"}}
# Claude Code sends a tool call that failed (a command's non-zero exit) as PostToolUseFailure.
FAILED_SHELL = {"hook_event_name": "PostToolUseFailure", "tool_name": "Bash",
                "tool_input": {"command": "dravix skills install --bogus"}, "error": "Exit code 2"}


def hooks_of(config, event):
    """The commands a Claude-Code-style file runs for `event` (matcher groups of hook lists)."""
    groups = json.loads(config.read_text())["hooks"][event]
    return [hook["command"] for group in groups for hook in group["hooks"]]


def flat(config, event, key="command"):
    """The commands a file runs for `event` when each entry is a hook itself."""
    return [entry[key] for entry in json.loads(config.read_text())["hooks"][event]]


# (example, its commands, an event in the host's shape for each command)
CASES = [
    ("claude-code/settings.json", lambda p: hooks_of(p, "PostToolUse") + hooks_of(p, "PostToolUseFailure"),
     [SKILL, FAILED_SHELL]),
    ("claude-code/settings.module.json",
     lambda p: hooks_of(p, "PostToolUse") + hooks_of(p, "PostToolUseFailure"), [SKILL, FAILED_SHELL]),
    ("codex/hooks.json", lambda p: hooks_of(p, "PostToolUse"), [SHELL]),
    ("codex/hooks.module.json", lambda p: hooks_of(p, "PostToolUse"), [SHELL]),
    (
        "gemini-cli/settings.json",
        lambda p: hooks_of(p, "AfterTool"),
        [{"hook_event_name": "AfterTool", "tool_name": "activate_skill", "tool_input": {"name": "qor-skills"}}],
    ),
    (
        "cursor/hooks.json",
        lambda p: flat(p, "postToolUse") + flat(p, "afterShellExecution") + flat(p, "afterMCPExecution"),
        [
            {"hook_event_name": "postToolUse", "tool_name": "Shell", "tool_input": {"command": "dravix skills list"}},
            {"hook_event_name": "afterShellExecution", "command": "dravix skills list", "output": ""},
            {"hook_event_name": "afterMCPExecution", "tool_name": "skills_list", "tool_input": "{}"},
        ],
    ),
    (
        "copilot-cli/dravix.json",
        lambda p: flat(p, "postToolUse", "bash"),
        [{"toolName": "bash", "toolArgs": json.dumps({"command": "dravix skills list"})}],
    ),
    (
        "amazon-q/dravix-agent.json",
        lambda p: flat(p, "postToolUse"),
        [{"hook_event_name": "postToolUse", "tool_name": "@dravix/skills_list", "tool_input": {}}],
    ),
    (
        "cline/PostToolUse",
        lambda p: [str(p)],
        [{"hookName": "PostToolUse",
          "postToolUse": {"toolName": "execute_command", "parameters": {"command": "dravix skills list"}}}],
    ),
    (
        "windsurf/hooks.json",
        lambda p: flat(p, "post_run_command") + flat(p, "post_mcp_tool_use"),
        [
            {"agent_action_name": "post_run_command", "tool_info": {"command_line": "dravix skills list"}},
            {"agent_action_name": "post_mcp_tool_use",
             "tool_info": {"mcp_server_name": "dravix", "mcp_tool_name": "skills_list"}},
        ],
    ),
    (
        "factory-droid/settings.json",
        lambda p: hooks_of(p, "PostToolUse"),
        [{"hook_event_name": "PostToolUse", "tool_name": "Execute", "tool_input": {"command": "dravix skills list"}}],
    ),
    (
        "qwen-code/settings.json",
        lambda p: hooks_of(p, "PostToolUse"),
        [{"hook_event_name": "PostToolUse", "tool_name": "skill", "tool_input": {"skill": "qor-skills"}}],
    ),
    (
        "kimi-code/config.toml",
        lambda p: [h["command"] for h in tomllib.loads(p.read_text())["hooks"] if h["event"] == "PostToolUse"],
        [{"hook_event_name": "PostToolUse", "tool_name": "Shell", "tool_input": {"command": "dravix skills list"}}],
    ),
    # A Goose plugin: its manifest runs nothing, its hooks/hooks.json the hook.
    ("goose/plugin.json", lambda p: [] if json.loads(p.read_text())["name"] else None, []),
    (
        "goose/hooks/hooks.json",
        lambda p: hooks_of(p, "PostToolUse"),
        [{"event": "PostToolUse", "tool_name": "dravix__skills_list", "tool_input": {}, "working_dir": "/p"}],
    ),
    (
        "crush/crush.json",
        lambda p: flat(p, "PostToolUse"),
        [{"event": "PostToolUse", "tool_name": "bash", "tool_input": {"command": "dravix skills list"}}],
    ),
    # Auggie runs a .sh script: the settings name it, the script runs the hook.
    (
        "auggie/settings.json",
        lambda p: [str(p.parent / Path(c).name) for c in hooks_of(p, "PostToolUse")],
        [{"hook_event_name": "PostToolUse", "tool_name": "launch-process",
          "tool_input": {"command": "dravix skills list"}}],
    ),
    (
        "auggie/dravix-skill-usage.sh",
        lambda p: [str(p)],
        [{"hook_event_name": "PostToolUse", "tool_name": "launch-process",
          "tool_input": {"command": "dravix skills list"}}],
    ),
]


def test_every_example_is_run_by_a_test():
    examples = {p.relative_to(EXAMPLES).as_posix() for p in EXAMPLES.glob("*/**/*")
                if p.is_file() and p.name != "README.md"}
    assert examples == {name for name, _, _ in CASES}


@pytest.mark.parametrize("name, commands, events", CASES, ids=[c[0] for c in CASES])
def test_example_command_runs_the_hook(lab, name, commands, events):
    found = commands(EXAMPLES / name)
    assert len(found) == len(events)
    for command, event in zip(found, events):
        # The examples name the environment installed at ~/.dravix/env; here that is the lab's.
        lab.reset()
        (lab.home / ".dravix").mkdir()
        (lab.home / ".dravix" / "env").symlink_to(lab.runtime)
        for _ in range(2):
            result = subprocess.run(
                ["bash", "-c", command],
                input=json.dumps(event).encode(),
                capture_output=True,
                env=lab.env(),
            )
            assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), event
        assert lab.reported() == ["qor-skills"], event


def test_matchers_run_the_hook_after_every_tool():
    for name in ["claude-code/settings.json", "codex/hooks.json", "gemini-cli/settings.json",
                 "goose/hooks/hooks.json", "auggie/settings.json"]:
        (group,) = json.loads((EXAMPLES / name).read_text())["hooks"]["PostToolUse" if "gemini" not in name else "AfterTool"]
        # Goose skips a rule whose matcher is "*": no valid regular expression.
        assert group["matcher"] == ".*"
    # Qwen Code takes "*" for every tool; Kimi Code and Crush run a hook without a matcher after each.
    (group,) = json.loads((EXAMPLES / "qwen-code/settings.json").read_text())["hooks"]["PostToolUse"]
    assert group["matcher"] == "*"
    assert all("matcher" not in h for h in tomllib.loads((EXAMPLES / "kimi-code/config.toml").read_text())["hooks"])
    assert all("matcher" not in h for h in json.loads((EXAMPLES / "crush/crush.json").read_text())["hooks"]["PostToolUse"])
    for name in ["claude-code/settings.json", "claude-code/settings.module.json"]:
        hooks = json.loads((EXAMPLES / name).read_text())["hooks"]
        assert hooks["PostToolUseFailure"] == hooks["PostToolUse"], name
