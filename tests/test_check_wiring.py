"""--check against the hook configurations people write: each host's files at each level, laid
into a home and a project (a repository, entered at a subdirectory), and the traps that keep a
hook from running. Then files --check must survive: malformed, huge, looping, FIFOs, devices."""

import json
import os
import subprocess
from pathlib import Path

import pytest

from hooklab import NATIVE_NAME, ROOT

HOOK = "{hook}"  # the installed native hook's full path


def claude_style(command, matcher=".*", timeout=15):
    return {"hooks": {"PostToolUse": [{"matcher": matcher, "hooks": [
        {"type": "command", "command": command, "timeout": timeout}]}]}}


def copilot_style(entry):
    return {"version": 1, "hooks": {"postToolUse": [{"type": "command", "timeoutSec": 15, **entry}]}}


CODEX_TOML = f"""
[features]
hooks = true

[[hooks.PostToolUse]]
matcher = ".*"

[[hooks.PostToolUse.hooks]]
type = "command"
command = "{HOOK}"
timeout = 15
"""

GEMINI_WITH_COMMENTS = f"""{{
  // the hook that counts skill uses
  "hooks": {{
    "AfterTool": [{{ "matcher": ".*", /* every tool */
      "hooks": [{{ "type": "command", "command": "{HOOK}", "timeout": 15000 }}] }}]
  }}
}}"""

KIRO_AGENT = {"name": "dev", "tools": ["*"], "hooks": {"postToolUse": [
    {"matcher": "*", "command": HOOK, "timeout_ms": 15000}]}}

KIRO_HOOK_FILE = {"version": "v1", "hooks": [{"name": "dravix", "trigger": "PostToolUse", "matcher": "*",
                                              "action": {"type": "command", "command": HOOK}, "timeout": 20}]}

WINDSURF = {"hooks": {"post_run_command": [{"command": HOOK}], "post_mcp_tool_use": [{"command": HOOK}]}}

DROID_HOOKS = {"PostToolUse": [{"matcher": "*", "hooks": [{"type": "command", "command": HOOK, "timeout": 15}]}]}

CLINE_SCRIPT = f"#!/bin/sh\nexec {HOOK}\n"

# (id, files, expected lines as (mark, text), status, extra environment). Paths start with "~/"
# (the home), "./" (the repository's root) or "sub/" (the working directory below it).
CASES = [
    ("claude-project-missing-program", {"./.claude/settings.json": claude_style("/nowhere/" + NATIVE_NAME, timeout=5)},
     [("PROBLEM", "/nowhere/dravix-report-skill-usage does not exist or cannot be run"),
      ("PROBLEM", "(timeout 5, 5 s) is not above the hook's 10 s bound")], 1, {}),
    ("claude-local", {"./.claude/settings.local.json": claude_style(HOOK)},
     [("ok", "Claude Code: {root}/.claude/settings.local.json, PostToolUse: runs")], 0, {}),
    ("claude-working-directory", {"sub/.claude/settings.json": claude_style(HOOK)},
     [("ok", "Claude Code: {root}/sub/.claude/settings.json")], 0, {}),
    ("claude-config-dir-moved", {"~/elsewhere/settings.json": claude_style(HOOK)},
     [("ok", "Claude Code: {home}/elsewhere/settings.json"), ("-", "VS Code (Copilot agent): not wired")], 0,
     {"CLAUDE_CONFIG_DIR": "{home}/elsewhere"}),
    ("claude-every-route-named", {"~/.claude/settings.json": claude_style(HOOK, "Skill|Bash|PowerShell|mcp__.*")},
     [("ok", "Claude Code: ")], 0, {}),
    ("claude-matcher-misses-routes", {"~/.claude/settings.json": claude_style(HOOK, "Bash")},
     [("PROBLEM", "the matcher 'Bash' keeps the hook from Skill, PowerShell, mcp__dravix__query_run")], 1, {}),
    ("claude-disable-all-hooks", {"./.claude/settings.json": claude_style(HOOK),
                                  "~/.claude/settings.json": {"disableAllHooks": True}},
     [("PROBLEM", "disableAllHooks = true turns every hook off")], 1, {}),
    ("claude-extra-argument", {"~/.claude/settings.json": claude_style(HOOK + " --explain")},
     [("PROBLEM", "passes arguments to the hook (--explain)")], 1, {}),
    ("claude-quoted-path-with-space", {"~/.claude/settings.json": claude_style('"$HOME/my tools/' + NATIVE_NAME + '"')},
     [("ok", "Claude Code: ")], 0, {}),
    ("claude-braced-home", {"~/.claude/settings.json": claude_style("${HOME}/my\\ tools/" + NATIVE_NAME)},
     [("ok", "Claude Code: ")], 0, {}),
    ("claude-tight-timeout", {"~/.claude/settings.json": claude_style(HOOK, timeout=11)},
     [("warning", "leaves little room above the hook's 10 s bound")], 0, {}),
    ("claude-wired-twice", {"~/.claude/settings.json": claude_style(HOOK), "./.claude/settings.json": claude_style(HOOK)},
     [("warning", "Claude Code: the hook runs 2 times after each PostToolUse")], 0, {}),
    ("codex-inline-toml", {"~/.codex/config.toml": CODEX_TOML},
     [("ok", "Codex CLI: {home}/.codex/config.toml, PostToolUse: runs"),
      ("warning", "runs only once you have trusted it")], 0, {}),
    ("codex-project-hooks-json", {"./.codex/hooks.json": claude_style(HOOK)},
     [("ok", "Codex CLI: {root}/.codex/hooks.json")], 0, {}),
    ("codex-home-moved", {"~/codex-home/config.toml": CODEX_TOML},
     [("ok", "Codex CLI: {home}/codex-home/config.toml")], 0, {"CODEX_HOME": "{home}/codex-home"}),
    ("codex-hooks-turned-off", {"~/.codex/config.toml": CODEX_TOML.replace("hooks = true", "hooks = false")},
     [("PROBLEM", "features.hooks = false turns every hook off")], 1, {}),
    ("codex-toml-syntax-error", {"~/.codex/config.toml": "[features\nhooks = true\n"},
     [("PROBLEM", "config.toml:1:")], 1, {}),
    ("gemini-comments", {"~/.gemini/settings.json": GEMINI_WITH_COMMENTS}, [("ok", "Gemini CLI: ")], 0, {}),
    ("gemini-hook-disabled-by-name", {"~/.gemini/settings.json": {"hooks": {"AfterTool": [{"hooks": [
        {"name": "dravix-skill-usage", "type": "command", "command": HOOK, "timeout": 15000}]}]}},
        "./.gemini/settings.json": {"hooksConfig": {"disabled": ["dravix-skill-usage"]}}},
     [("PROBLEM", "turned off by name in hooksConfig.disabled of {root}/.gemini/settings.json")], 1, {}),
    ("copilot-user-hooks", {"~/.copilot/hooks/dravix.json": copilot_style({"bash": HOOK, "matcher": ".*"})},
     [("ok", "GitHub Copilot CLI: {home}/.copilot/hooks/dravix.json")], 0, {}),
    ("copilot-home-moved", {"~/copilot/hooks/dravix.json": copilot_style({"bash": HOOK})},
     [("ok", "GitHub Copilot CLI: {home}/copilot/hooks/dravix.json")], 0, {"COPILOT_HOME": "{home}/copilot"}),
    ("copilot-inline-settings", {"./.github/copilot/settings.json": copilot_style({"bash": HOOK})},
     [("ok", "GitHub Copilot CLI: {root}/.github/copilot/settings.json")], 0, {}),
    ("copilot-star-matcher", {"./.github/hooks/dravix.json": copilot_style({"bash": HOOK, "matcher": "*"})},
     [("PROBLEM", "the matcher '*' is no valid pattern for this host")], 1, {}),
    ("copilot-command-not-bash", {"./.github/hooks/dravix.json": copilot_style({"command": HOOK})},
     [("PROBLEM", 'gives its command as "command", which GitHub Copilot CLI does not read')], 1, {}),
    ("kiro-agent", {"~/.kiro/agents/dev.json": KIRO_AGENT},
     [("ok", "Amazon Q Developer CLI / Kiro: {home}/.kiro/agents/dev.json"),
      ("warning", "runs only while this agent is the one in use")], 0, {}),
    ("kiro-hook-file", {"./.kiro/hooks/dravix.json": KIRO_HOOK_FILE},
     [("ok", "Amazon Q Developer CLI / Kiro: {root}/.kiro/hooks/dravix.json, PostToolUse: runs")], 0, {}),
    ("cline-project-script", {"./.clinerules/hooks/PostToolUse": CLINE_SCRIPT},
     [("ok", "Cline: {root}/.clinerules/hooks/PostToolUse")], 0, {}),
    ("windsurf-project", {"./.windsurf/hooks.json": WINDSURF}, [("ok", "Windsurf: {root}/.windsurf/hooks.json")], 0, {}),
    ("windsurf-shell-only", {"~/.codeium/windsurf/hooks.json": {"hooks": {"post_run_command": [{"command": HOOK}]}}},
     [("PROBLEM", "Windsurf: no entry runs the hook after MCP tool calls")], 1, {}),
    ("droid-hooks-json", {"~/.factory/hooks.json": DROID_HOOKS}, [("ok", "Factory Droid: {home}/.factory/hooks.json")], 0, {}),
    ("droid-settings-replaced", {"~/.factory/hooks.json": {}, "~/.factory/settings.json": claude_style(HOOK)},
     [("PROBLEM", "reads {home}/.factory/hooks.json instead while it exists")], 1, {}),
    ("droid-stale-settings-entry", {"~/.factory/hooks.json": DROID_HOOKS, "~/.factory/settings.json": claude_style(HOOK)},
     [("ok", "Factory Droid: {home}/.factory/hooks.json"),
      ("warning", "reads {home}/.factory/hooks.json instead while it exists")], 0, {}),
    ("cursor-also-runs-claude", {"~/.cursor/hooks.json": {"version": 1, "hooks": {"postToolUse": [{"command": HOOK}]}},
                                 "~/.claude/settings.json": claude_style(HOOK)},
     [("warning", "Cursor: also runs Claude Code's entries")], 0, {}),
    ("nothing-wired", {}, [("-", "Claude Code: not wired")], 1, {}),
]


class Project:
    """A home and a repository (entered at sub/) with the files of one case."""

    def __init__(self, lab):
        self.lab = lab
        self.root = lab.root / "project"
        self.cwd = self.root / "sub"
        (self.root / ".git").mkdir(parents=True)
        self.cwd.mkdir()
        tools = lab.home / "my tools"
        tools.mkdir()
        (tools / NATIVE_NAME).symlink_to(lab.bin / NATIVE_NAME)

    def fill(self, text):
        return (text.replace(HOOK, str(self.lab.bin / NATIVE_NAME))
                .replace("{home}", str(self.lab.home)).replace("{root}", str(self.root)))

    def path(self, where):
        if where.startswith("~/"):
            return self.lab.home / where[2:]
        if where.startswith("./"):
            return self.root / where[2:]
        return self.root / where

    def write(self, where, content):
        path = self.path(where)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(self.fill(content if isinstance(content, str) else json.dumps(content)))
        if path.name == "PostToolUse":
            path.chmod(0o755)
        return path

    def check(self, *args, **env):
        return subprocess.run(
            [str(self.lab.bin / NATIVE_NAME), "--check", *args], capture_output=True, timeout=30,
            env=self.lab.env(**{k: self.fill(v) for k, v in env.items()}), cwd=self.cwd)


@pytest.fixture
def project(lab):
    return Project(lab)


def marked(result, mark, text):
    return any(line.startswith(mark) and text in line for line in result.stdout.decode().splitlines())


@pytest.mark.parametrize("name, files, expected, status, env", CASES, ids=[case[0] for case in CASES])
def test_check_sees_what_the_host_sees(project, name, files, expected, status, env):
    for where, content in files.items():
        project.write(where, content)
    result = project.check(**env)
    output = result.stdout.decode()
    for mark, text in expected:
        assert marked(result, mark, project.fill(text)), output
    assert result.returncode == status, output
    last = output.splitlines()[-1]  # says why
    if status == 0:
        assert last.startswith("The hook can work: it runs in "), last
    else:
        assert last.startswith("No host runs the hook") or last.endswith("see the lines marked PROBLEM."), last
    for line in output.splitlines():  # every PROBLEM says what to change
        assert not line.startswith("PROBLEM") or " -> " in line, line


def test_check_json_is_one_document_with_the_same_findings(project):
    project.write("~/.claude/settings.json", claude_style(HOOK))
    project.write("./.github/hooks/dravix.json", copilot_style({"bash": HOOK, "matcher": "*"}))
    text, as_json = project.check(), project.check("--json")
    document = json.loads(as_json.stdout)
    assert as_json.returncode == text.returncode == 1 == document["status"]
    assert document["summary"] == text.stdout.decode().splitlines()[-1]
    levels = {(f["host"], f["level"]) for f in document["findings"]}
    assert ("claude-code", "ok") in levels and ("copilot-cli", "PROBLEM") in levels
    problem = next(f for f in document["findings"] if f["level"] == "PROBLEM")
    assert problem["file"] == str(project.root / ".github/hooks/dravix.json") and problem["fix"]


def test_check_changes_nothing(project):
    for where, content in [("~/.claude/settings.json", claude_style(HOOK)), ("~/.codex/config.toml", CODEX_TOML),
                           ("./.clinerules/hooks/PostToolUse", CLINE_SCRIPT), ("~/.kiro/agents/dev.json", KIRO_AGENT)]:
        project.write(where, content)

    def state():
        return sorted((str(p), p.lstat().st_mtime_ns, p.lstat().st_mode)
                      for base in (project.lab.home, project.root) for p in base.rglob("*"))
    before = state()
    assert project.check().returncode == 0
    assert state() == before


# -- files --check must survive -----------------------------------------------------------------


def make_fifo(path):
    os.mkfifo(path)


def make_device(path):
    path.symlink_to("/dev/zero")


def make_loop(path):
    path.symlink_to(path)


def make_huge(path):
    with open(path, "wb") as out:
        out.write(b'{"hooks": {}, "pad": "' + b"x" * (5 << 20) + b'"}')


def make_malformed(path):
    path.write_text('{\n  "hooks": {\n    "PostToolUse": [,]\n  }\n}\n')


def make_deep(path):
    path.write_text("[" * 100000 + "]" * 100000)


def make_binary(path):
    path.write_bytes(bytes(range(256)) * 64)


HOSTILE = [
    ("fifo", make_fifo, "is not a regular file"),
    ("device", make_device, "is not a regular file"),
    ("looping-symlink", make_loop, "cannot be read: Too many levels of symbolic links (errno"),
    ("huge", make_huge, "is larger than 4 MiB: not read"),
    ("malformed", make_malformed, "settings.json:3:21: not valid JSON"),
    ("deeply-nested", make_deep, "not valid JSON"),
    ("binary", make_binary, "settings.json:1:1: not valid JSON"),
]


@pytest.mark.parametrize("name, make, text", HOSTILE, ids=[case[0] for case in HOSTILE])
@pytest.mark.parametrize("where", ["~/.claude/settings.json", "~/.copilot/hooks/x.json"])
def test_check_survives_what_it_reads(project, name, make, text, where):
    path = project.path(where)
    path.parent.mkdir(parents=True, exist_ok=True)
    make(path)
    project.write("~/.gemini/settings.json", GEMINI_WITH_COMMENTS)  # a host that does run it
    result = project.check()  # a FIFO would block an open without O_NONBLOCK: timeout=30
    assert result.returncode == 1 and result.stderr == b""
    assert marked(result, "PROBLEM", text.replace("settings.json", path.name)), result.stdout.decode()
    assert marked(result, "ok", "Gemini CLI: ")


def test_check_an_unreadable_file_names_the_error(project):
    path = project.write("~/.claude/settings.json", claude_style(HOOK))
    path.chmod(0)
    if os.geteuid() == 0:
        # Root reads any file: the check runs without the capabilities that let it.
        command = ["setpriv", "--bounding-set=-dac_override,-dac_read_search",
                   str(project.lab.bin / NATIVE_NAME), "--check"]
        result = subprocess.run(command, capture_output=True, timeout=30, env=project.lab.env(),
                                cwd=project.cwd)
    else:
        result = project.check()
    assert marked(result, "PROBLEM", "settings.json cannot be read: Permission denied (errno 13, open)")


# -- the examples, where their host reads them ---------------------------------------------------

EXAMPLE_PLACES = [
    ("claude-code", "settings.json", "~/.claude/settings.json"),
    ("claude-code", "settings.module.json", "./.claude/settings.json"),
    ("codex", "hooks.json", "~/.codex/hooks.json"),
    ("codex", "hooks.module.json", "./.codex/hooks.json"),
    ("gemini-cli", "settings.json", "~/.gemini/settings.json"),
    ("cursor", "hooks.json", "~/.cursor/hooks.json"),
    ("copilot-cli", "dravix.json", "./.github/hooks/dravix.json"),
    ("amazon-q", "dravix-agent.json", "~/.aws/amazonq/cli-agents/dravix-agent.json"),
    ("cline", "PostToolUse", "~/Documents/Cline/Hooks/PostToolUse"),
    ("windsurf", "hooks.json", "~/.codeium/windsurf/hooks.json"),
    ("factory-droid", "settings.json", "~/.factory/settings.json"),
]


@pytest.mark.parametrize("host, example, where", EXAMPLE_PLACES, ids=[f"{h}-{e}" for h, e, _ in EXAMPLE_PLACES])
def test_each_example_passes_check_where_its_host_reads_it(project, host, example, where):
    """The examples name the hook in ~/.dravix/env/bin, as the README installs it."""
    env_bin = project.lab.home / ".dravix" / "env" / "bin"
    env_bin.mkdir(parents=True)
    (env_bin / NATIVE_NAME).symlink_to(project.lab.bin / NATIVE_NAME)
    (env_bin / "python").symlink_to(project.lab.python)
    project.write(where, (ROOT / "examples" / host / example).read_text())
    result = project.check()
    output = result.stdout.decode()
    assert result.returncode == 0 and "PROBLEM" not in output, output
    assert any(line.startswith("ok") and f": {project.path(where)}" in line for line in output.splitlines()), output
