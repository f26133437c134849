"""The native program's options: --version, --help, --check and --explain. The hook run itself
takes none."""

import json
import resource
import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import skill_event, with_home_in_user_database
from hooklab import NATIVE_NAME, ROOT

EXAMPLES = ROOT / "examples"


def native(lab, *args, event=None, **env):
    return subprocess.run(
        [str(lab.bin / NATIVE_NAME), *args],
        input=b"" if event is None else (event if isinstance(event, bytes) else json.dumps(event).encode()),
        capture_output=True,
        env=lab.env(**env),
        cwd=lab.root,
    )


def test_version_is_the_package_version(lab):
    version = re.search(r'\nversion = "([^"]+)"', (ROOT / "pyproject.toml").read_text()).group(1)
    result = native(lab, "--version")
    assert (result.returncode, result.stdout, result.stderr) == (
        0, f"dravix-report-skill-usage {version}\n".encode(), b"")


def test_help_says_it_reads_an_event_on_standard_input(lab):
    result = native(lab, "--help")
    assert result.returncode == 0 and b"standard input" in result.stdout and result.stderr == b""


def test_help_has_a_short_form_and_lists_the_exit_statuses(lab):
    long, short = native(lab, "--help"), native(lab, "-h")
    assert short.returncode == 0 and short.stdout == long.stdout
    text = long.stdout.decode()
    assert "Exit status:" in text and all(f"\n  {status}  " in text for status in (0, 1, 2))
    for option in ("--check [--json]", "--explain [--json]", "--version", "-h, --help"):
        assert option in text


@pytest.mark.parametrize("args, named", [
    (["-x"], "unknown option '-x'"),
    ([""], "unknown option ''"),
    (["--check", "--yaml"], "unexpected argument '--yaml' after --check"),
    (["--check", "--json", "--json"], "unexpected argument '--json' after --check"),
    (["--explain", "--yaml"], "unexpected argument '--yaml' after --explain"),
    (["--version", "1"], "unexpected argument '1' after --version"),
    (["--help", "--json"], "unexpected argument '--json' after --help"),
])
def test_any_other_argument_is_a_usage_error(lab, args, named):
    result = native(lab, *args, event=skill_event())
    assert result.returncode == 2 and result.stdout == b""
    assert result.stderr.decode() == (f"dravix-report-skill-usage: {named}\n"
                                      "Try 'dravix-report-skill-usage --help' for more information.\n")
    assert lab.calls() == [] and not lab.hooks_dir.exists()


# -- --check ----------------------------------------------------------------------------------


def write(path: Path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(content if isinstance(content, str) else json.dumps(content))
    return path


def claude_style(command, matcher=".*", timeout=15):
    return {"hooks": {"PostToolUse": [{"matcher": matcher, "hooks": [
        {"type": "command", "command": command, "timeout": timeout}]}]}}


def lines(result):
    return result.stdout.decode().splitlines()


def marked(result, mark, text):
    return any(line.startswith(mark) and text in line for line in lines(result))


def test_check_a_working_installation(lab):
    write(lab.home / ".claude" / "settings.json", claude_style(str(lab.bin / NATIVE_NAME)))
    assert native(lab, event=skill_event()).returncode == 0  # one use, one marker
    before = sorted(p.relative_to(lab.home) for p in lab.home.rglob("*"))
    result = native(lab, "--check")
    assert result.returncode == 0, result.stdout.decode()
    assert marked(result, "ok", f"{lab.bin}/dravix can be started")
    assert marked(result, "ok", f"home directory {lab.home} (from HOME)")
    assert marked(result, "ok", "writable, lock taken")
    assert marked(result, "-", "marker for qor-auth: last report") and marked(result, "-", "window open now")
    assert marked(result, "ok", "Claude Code: ")
    assert marked(result, "-", "Codex CLI: not wired")
    assert lines(result)[-1].startswith("The hook can work: it runs in claude-code")
    assert "PROBLEM" not in result.stdout.decode()
    assert sorted(p.relative_to(lab.home) for p in lab.home.rglob("*")) == before  # changes nothing


def test_check_without_dravix_beside_the_hook(lab):
    (lab.bin / "dravix").unlink()
    result = native(lab, "--check")
    assert result.returncode == 1
    assert marked(result, "PROBLEM", f"no dravix in {lab.bin}")


def test_check_a_home_where_markers_cannot_be_kept(lab, tmp_path):
    not_a_directory = write(tmp_path / "plain-file", "")
    result = native(lab, "--check", HOME=str(not_a_directory))
    assert result.returncode == 1
    assert marked(result, "PROBLEM", "cannot be created")


def test_check_without_any_home(lab, tmp_path):
    """Without HOME the user database names the home (a passwd file of the test's own, in a private
    mount namespace: the real home is never read)."""
    command = with_home_in_user_database([str(lab.bin / NATIVE_NAME), "--check"], lab.home, tmp_path)
    result = subprocess.run(command, capture_output=True, env=lab.env(HOME=None), cwd=lab.root)
    assert f"ok       home directory {lab.home} (from the user database)" in lines(result), result.stdout


HOST_CASES = [
    # (file below home, content, mark, text in that line)
    (".codex/hooks.json", claude_style("~/bin/other-hook"), "-",
     "Codex CLI: not wired: {home}/.codex/hooks.json read, no entry there runs the hook"),
    (".gemini/settings.json", {"hooks": {"AfterTool": [{"matcher": "run_shell_command", "hooks": [
        {"type": "command", "command": "{hook}", "timeout": 15000}]}]}}, "PROBLEM",
     "matcher 'run_shell_command' keeps the hook from activate_skill, mcp_dravix_query_run"),
    (".gemini/settings.json", {"hooks": {"AfterTool": [{"matcher": ".*", "hooks": [
        {"type": "command", "command": "{hook}", "timeout": 5000}]}]}}, "PROBLEM",
     "is not above the hook's 10 s bound"),
    (".factory/settings.json", claude_style("{hook}", matcher="*"), "ok", "Factory Droid"),
    (".cursor/hooks.json", '{"version": 1, "hooks": {', "PROBLEM", "hooks.json:1:26: not valid JSON"),
    (".cursor/hooks.json", {"version": 1, "hooks": {"afterShellExecution": [{"command": "{hook}"}],
                                                    "afterMCPExecution": [{"command": "{hook}"}]}}, "ok",
     "Cursor"),
    (".cursor/hooks.json", {"version": 1, "hooks": {"afterShellExecution": [{"command": "{hook}"}]}}, "PROBLEM",
     "Cursor: no entry runs the hook after MCP tool calls"),
    (".codeium/windsurf/hooks.json", {"hooks": {"post_run_command": [{"command": "/nowhere/" + NATIVE_NAME}]}},
     "PROBLEM", "does not exist or cannot be run"),
    (".aws/amazonq/cli-agents/dev.json", {"hooks": {"postToolUse": [{"matcher": "*", "command": "{hook}"}]}},
     "ok", "Amazon Q"),
    (".qwen/settings.json", {"hooks": {"PostToolUse": [{"matcher": "*", "hooks": [
        {"type": "command", "command": "{hook}", "timeout": 15000}]}]}}, "ok", "Qwen Code"),
    (".kimi-code/config.toml", '[[hooks]]\nevent = "PostToolUse"\ncommand = "{hook}"\ntimeout = 15\n', "ok",
     "Kimi Code"),
    (".kimi-code/config.toml", '[[hooks]]\nevent = "PostToolUse"\nmatcher = "Shell"\ncommand = "{hook}"\n',
     "PROBLEM", "matcher 'Shell' keeps the hook from Bash"),
    (".agents/plugins/dravix-skill-usage/hooks/hooks.json", claude_style("{hook}", matcher="*"), "PROBLEM",
     "the matcher '*' is no valid pattern for this host: the entry is skipped"),
    (".agents/plugins/dravix-skill-usage/hooks/hooks.json", claude_style("{hook}", matcher=".*"), "ok", "Goose"),
    (".config/crush/crush.json", {"hooks": {"PostToolUse": [{"command": "{hook}", "timeout": 15}]}}, "ok", "Crush"),
    (".augment/settings.json", {"hooks": {"PostToolUse": [{"matcher": ".*", "hooks": [
        {"type": "command", "command": "{hook}", "timeout": 15000}]}]}}, "ok", "Auggie"),
]


@pytest.mark.parametrize("where, content, mark, text", HOST_CASES, ids=[c[0] + "-" + c[2] for c in HOST_CASES])
def test_check_reads_each_host_configuration(lab, where, content, mark, text):
    hook = str(lab.bin / NATIVE_NAME)
    if not isinstance(content, str):
        content = json.dumps(content)
    content = content.replace("{hook}", hook)
    write(lab.home / where, content)
    result = native(lab, "--check")
    if "{home}" in text:  # the whole line, for a file that exists and was read
        assert f"{mark:<9}{text.format(home=lab.home)}" in lines(result), result.stdout.decode()
    assert marked(result, mark, text.format(home=lab.home)), result.stdout.decode()
    # 0 only when a host runs the hook and nothing is a PROBLEM.
    assert result.returncode == (0 if mark in ("ok", "warning") else 1)


def test_check_an_unreadable_configuration_and_a_cline_script(lab):
    directory_in_place = lab.home / ".claude" / "settings.json"
    directory_in_place.mkdir(parents=True)
    script = write(lab.home / "Documents" / "Cline" / "Hooks" / "PostToolUse",
                   f"#!/bin/sh\nexec {lab.bin / NATIVE_NAME}\n")
    script.chmod(0o644)
    result = native(lab, "--check")
    assert result.returncode == 1
    assert marked(result, "PROBLEM", "settings.json is not a regular file")
    assert marked(result, "PROBLEM", "PostToolUse is not executable")


def nested(depth, inner):
    return "[" * depth + inner + "]" * depth


@pytest.mark.parametrize(
    "content, mark, text",
    [
        # Settings nested deeper than a parser's default of 32, and deeper still: read as JSON.
        (lambda hook: {"hooks": claude_style(hook)["hooks"], "deep": json.loads(nested(40, "1"))},
         "ok", "Claude Code: "),
        (lambda hook: '{"hooks": %s, "deep": %s}' % (json.dumps(claude_style(hook)["hooks"]), nested(9000, "1")),
         "ok", "Claude Code: "),
        (lambda hook: nested(20000, ""), "PROBLEM", "not valid JSON (too deep)"),
        (lambda hook: " " * ((4 << 20) + 1), "PROBLEM", "larger than 4 MiB"),
    ],
    ids=["40-deep", "9000-deep", "20000-deep", "over-4-mib"],
)
def test_check_settings_of_any_depth_and_a_size_limit(lab, content, mark, text):
    write(lab.home / ".claude" / "settings.json", content(str(lab.bin / NATIVE_NAME)))
    assert marked(native(lab, "--check"), mark, text)


def test_check_a_huge_sparse_settings_file_in_little_memory(lab):
    settings = lab.home / ".claude" / "settings.json"
    settings.parent.mkdir(parents=True)
    with open(settings, "wb") as f:
        f.truncate(1 << 30)
    result = subprocess.run([str(lab.bin / NATIVE_NAME), "--check"], capture_output=True, env=lab.env(),
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20)))
    assert result.returncode == 1
    assert marked(result, "PROBLEM", f"{settings} is larger than 4 MiB: not read")


# -- --explain --------------------------------------------------------------------------------


def test_explain_gives_the_decisions_the_hook_takes(lab):
    """Event by event through the recorded sessions: what --explain --json says the hook would do
    is what the hook then does in the same home."""
    events = [line.encode() for line in (EXAMPLES / "session.jsonl").read_text().splitlines()]
    events += [json.dumps(row["event"]).encode()
               for row in map(json.loads, (EXAMPLES / "hosts-session.jsonl").read_text().splitlines())]
    events += [b'[]', b'{"tool_name": 5}', *NAMES_NO_CHILD_CAN_TAKE]
    hook = [str(lab.bin / NATIVE_NAME)]
    for number, event in enumerate(events):
        if number == 28:
            lab.age_markers(31)
        explained = native(lab, "--explain", "--json", event=event).stdout
        said = json.loads(explained.decode("utf-8"))  # strictly UTF-8
        native(lab, "--explain", event=event).stdout.decode("utf-8")
        calls = len(lab.calls())
        result = lab.run(hook, event)
        reported = [call["argv"][2] for call in lab.calls()[calls:]]
        expected = {
            "report": (0, [said["skill"]]),
            "suppress": (0, []),
            "nothing": (0, []),
            "fail": (1, []),
        }[said["outcome"]]
        assert (result.returncode, reported) == expected, (event, said)
        if said["outcome"] == "report" and reported:
            assert lab.calls()[-1]["argv"] == said["command"][1:]


# Names the hook can neither mark nor pass to a child: NUL, and lone surrogates (also inside
# arguments sent as JSON text).
NAMES_NO_CHILD_CAN_TAKE = [
    b'{"tool_name": "Skill", "tool_input": {"skill": "a\\u0000b"}}',
    b'{"tool_name": "Skill", "tool_input": {"skill": "qor\\ud800"}}',
    b'{"tool_name": "Skill", "tool_input": {"skill": "\\udfff\\u001b[2J"}}',
    b'{"toolName": "skill", "toolArgs": "{\\"skill\\": \\"qor\\ud800\\"}"}',
]


@pytest.mark.parametrize("event", NAMES_NO_CHILD_CAN_TAKE)
def test_explain_names_no_child_can_take(lab, event):
    said = json.loads(native(lab, "--explain", "--json", event=event).stdout.decode("utf-8"))
    assert said["outcome"] == "nothing" and said["command"] is None
    text = native(lab, "--explain", event=event).stdout.decode("utf-8")
    assert "would do nothing" in text
    assert not any(c < " " and c != "\n" or "\x7f" <= c <= "\x9f" for c in text)  # no control
    skill = next(line for line in text.splitlines() if line.startswith("skill"))
    assert skill.split(None, 1)[1] in ("a\\x00b", "qor\\ud800", "\\udfff\\x1b[2J")


@pytest.mark.parametrize(
    "event, fields",
    [
        (b'{"tool_name": "Bash",', {"input": "malformed", "outcome": "nothing"}),
        (b"[]", {"outcome": "fail", "error_line": "TypeError: Argument 'data' has incorrect type (expected dict, got list)"}),
        (json.dumps({"hookName": "PostToolUse", "postToolUse": {"toolName": "execute_command",
                                                                 "parameters": {"command": 3}}}).encode(),
         {"shape": "cline", "route": "shell command", "skill": None, "reasons": ["no command line as a string"]}),
        (json.dumps({"toolName": "dravix-skills_list", "toolArgs": "{}"}).encode(),
         {"shape": "copilot-cli", "route": "MCP tool", "skill": "qor-skills", "outcome": "report"}),
        (json.dumps({"tool_name": "Read", "tool_input": {}}).encode(),
         {"shape": "claude-code", "tool": None, "skill": None, "outcome": "nothing"}),
    ],
)
def test_explain_says_why(lab, event, fields):
    said = json.loads(native(lab, "--explain", "--json", event=event).stdout)
    assert {key: said.get(key) for key in fields} == fields
    assert lab.calls() == [] and not lab.hooks_dir.exists()  # does none of it


def test_explain_in_words(lab):
    assert native(lab, event=skill_event()).returncode == 0
    result = native(lab, "--explain", event=skill_event())
    text = result.stdout.decode()
    assert result.returncode == 0
    assert "host shape  claude-code" in text and "skill       qor-auth" in text
    assert "inside the 30 s window" in text and "would suppress a repeat of qor-auth" in text
