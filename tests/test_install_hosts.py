"""`--install HOST` and `--uninstall HOST` for every host: into a fresh home and into one that
already holds a configuration with other hooks, each checked with `--check` and by running the
written command on an event in the host's shape; idempotence, uninstall giving back the very
bytes, --dry-run, --project, the module form, and the files it refuses to rewrite."""

import json
import os
import re
import stat
import subprocess
from pathlib import Path

import pytest

from conftest import HookLab
from hooklab import MODULE_COMMAND_CODE, NATIVE_NAME

SKILL = {"tool_name": "Skill", "tool_input": {"skill": "qor-skills"}}
SHELL = {"tool_name": "Bash", "tool_input": {"command": "dravix skills list"}}


def without_comments(text):
    """JSON with comments as the hosts that allow them read it (the fixtures hold no "//" or "/*"
    inside strings)."""
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


def groups(document, event, top=False):
    """Commands of matcher groups: hooks.<event>[].hooks[] (or <event> at the top level)."""
    lists = document if top else document.get("hooks", {})
    return [hook["command"] for group in lists.get(event, []) for hook in group["hooks"]]


def entries(document, event, key="command"):
    """Commands of entries that are hooks themselves: hooks.<event>[]."""
    return [entry[key] for entry in document.get("hooks", {}).get(event, [])]


# host id: (the file written in a fresh home, {event: (how its commands are read, an event in the
# host's shape that names qor-skills)})
HOSTS = {
    "claude-code": (".claude/settings.json", {
        "PostToolUse": (groups, SKILL),
        "PostToolUseFailure": (groups, {"hook_event_name": "PostToolUseFailure", **SHELL, "error": "Exit code 2"}),
    }),
    "codex": (".codex/hooks.json", {"PostToolUse": (groups, SHELL)}),
    "gemini-cli": (".gemini/settings.json", {
        "AfterTool": (groups, {"hook_event_name": "AfterTool", "tool_name": "activate_skill",
                               "tool_input": {"name": "qor-skills"}}),
    }),
    "cursor": (".cursor/hooks.json", {
        "postToolUse": (entries, {"hook_event_name": "postToolUse", "tool_name": "Shell",
                                  "tool_input": {"command": "dravix skills list"}}),
        "afterShellExecution": (entries, {"hook_event_name": "afterShellExecution",
                                          "command": "dravix skills list", "output": ""}),
        "afterMCPExecution": (entries, {"hook_event_name": "afterMCPExecution", "tool_name": "skills_list",
                                        "tool_input": "{}"}),
    }),
    "copilot-cli": (".copilot/hooks/dravix.json", {
        "postToolUse": (lambda d, e: entries(d, e, "bash"),
                        {"toolName": "bash", "toolArgs": json.dumps({"command": "dravix skills list"})}),
    }),
    "vscode": (".copilot/hooks/dravix.json", {
        "postToolUse": (lambda d, e: entries(d, e, "bash"),
                        {"hook_event_name": "PostToolUse", "tool_name": "run_in_terminal",
                         "tool_input": {"command": "dravix skills list"}}),
    }),
    "amazon-q": (".aws/amazonq/cli-agents/dravix-agent.json", {
        "postToolUse": (entries, {"hook_event_name": "postToolUse", "tool_name": "@dravix/skills_list",
                                  "tool_input": {}}),
    }),
    "cline": ("Documents/Cline/Hooks/PostToolUse", {
        "PostToolUse": (None, {"hookName": "PostToolUse", "postToolUse": {
            "toolName": "execute_command", "parameters": {"command": "dravix skills list"}}}),
    }),
    "windsurf": (".codeium/windsurf/hooks.json", {
        "post_run_command": (entries, {"agent_action_name": "post_run_command",
                                       "tool_info": {"command_line": "dravix skills list"}}),
        "post_mcp_tool_use": (entries, {"agent_action_name": "post_mcp_tool_use",
                                        "tool_info": {"mcp_server_name": "dravix", "mcp_tool_name": "skills_list"}}),
    }),
    "factory-droid": (".factory/hooks.json", {
        "PostToolUse": (lambda d, e: groups(d, e, top=True),
                        {"hook_event_name": "PostToolUse", "tool_name": "Execute",
                         "tool_input": {"command": "dravix skills list"}}),
    }),
    "qwen-code": (".qwen/settings.json", {
        "PostToolUse": (groups, {"hook_event_name": "PostToolUse", "tool_name": "skill",
                                 "tool_input": {"skill": "qor-skills"}}),
    }),
    "goose": (".agents/plugins/dravix-skill-usage/hooks/hooks.json", {
        "PostToolUse": (groups, {"event": "PostToolUse", "tool_name": "dravix__skills_list", "tool_input": {}}),
    }),
    "crush": (".config/crush/crush.json", {
        "PostToolUse": (entries, {"event": "PostToolUse", "tool_name": "bash",
                                  "tool_input": {"command": "dravix skills list"}}),
    }),
    "auggie": (".augment/settings.json", {
        "PostToolUse": (groups, {"hook_event_name": "PostToolUse", "tool_name": "launch-process",
                                 "tool_input": {"command": "dravix skills list"}}),
    }),
}

# A home as users have it: each host's file with hooks of its own, in the host's shape and in the
# layouts people write (four spaces, tabs, one line, comments where the host allows them).
OTHER_HOOKS = {
    "claude-code": {".claude/settings.json": (
        '{\n    "model": "opus",\n    "permissions": {"allow": ["Bash(git status)"]},\n'
        '    "hooks": {\n        "PreToolUse": [\n            {"matcher": "Bash", "hooks": '
        '[{"type": "command", "command": "~/bin/guard.sh", "timeout": 5}]}\n        ],\n'
        '        "PostToolUse": [\n            {\n                "matcher": "Edit|Write",\n'
        '                "hooks": [{"type": "command", "command": "prettier --write \\"$FILE\\""}]\n'
        '            }\n        ]\n    },\n    "ratio": 1.50\n}\n')},
    "codex": {".codex/hooks.json": (
        '{"hooks": {"PreToolUse": [{"matcher": "^Bash$", "hooks": [{"type": "command", '
        '"command": "python3 ~/.codex/check.py"}]}], "Stop": [{"hooks": [{"type": "command", '
        '"command": "notify-send done"}]}]}}\n')},
    "gemini-cli": {".gemini/settings.json": (
        '// my settings\n{\n\t"theme": "GitHub", /* dark later */\n\t"hooks": {\n'
        '\t\t"BeforeTool": [{"matcher": "write_file", "hooks": [{"type": "command", '
        '"command": "~/bin/backup", "timeout": 3000}]}]\n\t}\n}\n')},
    "cursor": {".cursor/hooks.json": (
        '{\n  "version": 1,\n  "hooks": {\n    "afterFileEdit": [{ "command": "./format.sh" }],\n'
        '    "beforeShellExecution": [{ "command": "./audit.sh", "timeout": 10 }]\n  }\n}\n')},
    "copilot-cli": {".copilot/hooks/audit.json": (
        '{"version": 1, "hooks": {"preToolUse": [{"type": "command", "bash": "./audit.sh", '
        '"timeoutSec": 5}]}}\n')},
    "vscode": {".claude/settings.json": (
        '{\n  "hooks": {\n    "Stop": [{"hooks": [{"type": "command", "command": "say done"}]}]\n  }\n}\n')},
    "amazon-q": {".aws/amazonq/cli-agents/reviewer.json": (
        '{"name": "reviewer", "tools": ["fs_read"], "hooks": {"agentSpawn": '
        '[{"command": "git status"}]}}\n')},
    "cline": {"Documents/Cline/Hooks/PreToolUse": "#!/bin/sh\necho '{}'\n"},
    "windsurf": {".codeium/windsurf/hooks.json": (
        '{\n  "hooks": {\n    "pre_read_code": [\n      {"command": "./check-read.sh", '
        '"show_output": true}\n    ]\n  }\n}\n')},
    "factory-droid": {".factory/settings.json": (
        '{\n  "model": "claude-sonnet",\n  "hooks": {\n    "SessionStart": [{"hooks": '
        '[{"type": "command", "command": "echo hi"}]}]\n  }\n}\n')},
    "qwen-code": {".qwen/settings.json": (
        '{\n  "model": {"name": "qwen3-coder-plus"},\n  "hooks": {\n    "PreToolUse": [{"matcher": '
        '"^run_shell_command$", "hooks": [{"type": "command", "command": "~/bin/guard.sh", "timeout": 5000}]}]\n'
        '  }\n}\n')},
    "goose": {".agents/plugins/dravix-skill-usage/hooks/hooks.json": (
        '{"hooks": {"SessionEnd": [{"hooks": [{"type": "command", "command": "${PLUGIN_ROOT}/log.sh"}]}]}}\n')},
    "crush": {".config/crush/crush.json": (
        '{\n  "options": {"debug": false},\n  // my hooks\n  "hooks": {\n    "PreToolUse": [\n'
        '      {"matcher": "^bash$", "command": "./no-haskell.sh", "timeout": 10}\n    ]\n  }\n}\n')},
    "auggie": {".augment/settings.json": (
        '{\n  "hooks": {\n    "PreToolUse": [{"matcher": "launch-process", "hooks": [{"type": "command", '
        '"command": "/etc/augment/hooks/validate-command.sh", "timeout": 5000}]}]\n  }\n}\n')},
}

# Where the hook goes in the home above (Factory Droid reads settings.json when there is no
# hooks.json: the hook joins the hooks it reads).
WRITTEN_THERE = {"factory-droid": ".factory/settings.json", "vscode": ".claude/settings.json"}


@pytest.fixture
def lab(tmp_path):
    lab = HookLab(tmp_path)
    if not (lab.bin / NATIVE_NAME).exists():
        pytest.fail("the native hook is not built")
    return lab


def run(lab, *args, cwd=None, **env):
    return subprocess.run([str(lab.bin / NATIVE_NAME), *args], capture_output=True, text=True,
                          env=lab.env(**env), cwd=cwd or lab.root, timeout=60)


def snapshot(root: Path) -> dict:
    """Every file below root with its bytes and mode (the hook's markers left out)."""
    return {p.relative_to(root).as_posix(): (p.read_bytes(), stat.S_IMODE(p.lstat().st_mode))
            for p in sorted(root.rglob("*"))
            if p.is_file() and not p.is_symlink() and ".dravix" not in p.relative_to(root).parts}


def written_commands(lab, host, path):
    """(event, command) of each entry the file runs for the host's events."""
    _, events = HOSTS[host]
    if events[next(iter(events))][0] is None:  # the file is the hook
        return [(event, str(path)) for event in events]
    document = json.loads(without_comments(path.read_text()))
    if path.name == "settings.json" and host in ("factory-droid", "vscode"):
        read_all = {("PostToolUse" if host == "vscode" else event): groups for event in events}
    else:
        read_all = {event: read for event, (read, _) in events.items()}
    return [(event, command) for event, read in read_all.items() for command in read(document, event)]


def runs_the_hook(lab, host, path):
    """Each command the file runs, started by sh as the host starts it on an event of the host's
    shape: the use is reported once and the hook says nothing."""
    _, events = HOSTS[host]
    found = [(e, c) for e, c in written_commands(lab, host, path) if NATIVE_NAME in c or MODULE_COMMAND_CODE in c
             or e == "PostToolUse" and host == "cline"]
    assert sorted({e.lower() for e, _ in found}) == sorted(e.lower() for e in events), found
    shapes = {event.lower(): shape for event, (_, shape) in events.items()}
    for event, command in found:
        lab.reset()
        result = subprocess.run(["sh", "-c", command], input=json.dumps(shapes[event.lower()]).encode(),
                                capture_output=True, env=lab.env(), timeout=60)
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), (event, command)
        assert lab.reported() == ["qor-skills"], (event, command)


@pytest.mark.parametrize("host", HOSTS)
def test_install_into_a_fresh_home(lab, host):
    result = run(lab, "--install", host)
    assert result.returncode == 0, result.stdout + result.stderr
    path = lab.home / HOSTS[host][0]
    assert path.is_file()
    assert f"wrote {path}" in result.stdout
    assert "ok " in result.stdout and "PROBLEM" not in result.stdout
    # A fresh install warns only of what the file alone cannot show (trust, the agent in use).
    warnings = [line for line in result.stdout.splitlines() if line.startswith("warning")]
    assert all("the file alone cannot show it" in line for line in warnings), warnings
    check = run(lab, "--check")
    assert check.returncode == 0, check.stdout
    runs_the_hook(lab, host, path)
    if host == "cline":
        assert os.access(path, os.X_OK)
    else:
        assert path.read_text().startswith("{\n  \""), "two spaces in a new file"
    # Installing again changes nothing, and uninstalling leaves the home as it was.
    before = snapshot(lab.home)
    again = run(lab, "--install", host)
    assert again.returncode == 0 and "nothing changed" in again.stdout
    assert snapshot(lab.home) == before
    assert run(lab, "--uninstall", host).returncode == 0
    assert not path.exists()


@pytest.mark.parametrize("host", HOSTS)
def test_install_beside_other_hooks_and_uninstall_restores_the_bytes(lab, host):
    for name, text in OTHER_HOOKS[host].items():
        (lab.home / name).parent.mkdir(parents=True, exist_ok=True)
        (lab.home / name).write_text(text)
        if name.endswith(("PreToolUse",)):
            (lab.home / name).chmod(0o755)
    (lab.home / next(iter(OTHER_HOOKS[host]))).chmod(0o640 if host != "cline" else 0o750)
    original = snapshot(lab.home)
    result = run(lab, "--install", host)
    assert result.returncode == 0, result.stdout + result.stderr
    path = lab.home / WRITTEN_THERE.get(host, HOSTS[host][0])
    runs_the_hook(lab, host, path)
    assert run(lab, "--check").returncode == 0
    # Every file that was there is still there with its mode; a file shared with the user's own
    # hooks keeps them all, and its previous version is kept once.
    after = snapshot(lab.home)
    for name, (data, mode) in original.items():
        assert after[name][1] == mode, name
        if name != path.relative_to(lab.home).as_posix():
            assert after[name][0] == data, name
        else:
            assert after[name + ".bak"][0] == data
            old = json.loads(without_comments(data.decode()))
            new = json.loads(without_comments(after[name][0].decode()))
            for key in old:
                if key != "hooks":
                    assert new[key] == old[key]
            for event, hooks in old.get("hooks", {}).items():
                assert new["hooks"][event][:len(hooks)] == hooks
    before_again = snapshot(lab.home)
    again = run(lab, "--install", host)
    assert again.returncode == 0 and "nothing changed" in again.stdout
    assert snapshot(lab.home) == before_again
    assert run(lab, "--uninstall", host).returncode == 0
    restored = {name: value for name, value in snapshot(lab.home).items() if not name.endswith(".bak")}
    assert restored == {name: value for name, value in original.items()}


def test_dry_run_prints_the_diff_and_writes_nothing(lab):
    settings = lab.home / ".claude" / "settings.json"
    settings.parent.mkdir()
    settings.write_text('{\n  "model": "opus"\n}\n')
    before = snapshot(lab.home)
    result = run(lab, "--install", "claude-code", "--dry-run")
    assert result.returncode == 0
    assert result.stdout.startswith(f"--- {settings}\n+++ {settings}\n@@ -1,3 +1,29 @@\n {{\n-  \"model\": \"opus\"\n"
                                    f"+  \"model\": \"opus\",\n+  \"hooks\": {{\n")
    assert result.stdout.endswith("(dry run: nothing was written)\n")
    assert snapshot(lab.home) == before
    fresh = run(lab, "--install", "codex", "--dry-run")
    assert fresh.stdout.startswith(f"--- /dev/null\n+++ {lab.home}/.codex/hooks.json\n@@ -0,0 +1,16 @@\n+{{\n")
    assert not (lab.home / ".codex").exists()
    run(lab, "--install", "claude-code")
    removal = run(lab, "--uninstall", "claude-code", "--dry-run")
    assert "-        \"matcher\": \".*\",\n" in removal.stdout
    assert "PostToolUse" in settings.read_text()


def test_project_level(lab):
    project = lab.root / "repo"
    (project / ".git").mkdir(parents=True)
    result = run(lab, "--install", "claude-code", "--project", "repo")
    assert result.returncode == 0, result.stdout + result.stderr
    settings = project / ".claude" / "settings.json"
    assert f"wrote {settings}" in result.stdout
    assert not (lab.home / ".claude").exists()
    runs_the_hook(lab, "claude-code", settings)
    check = run(lab, "--check", cwd=project)
    assert check.returncode == 0 and str(settings) in check.stdout
    assert run(lab, "--uninstall", "claude-code", "--project", str(project)).returncode == 0
    assert not settings.exists()


def test_project_level_kiro_needs_no_agent(lab):
    """A project's standalone hook file runs for every agent: no agent to select."""
    project = lab.root / "repo"
    project.mkdir()
    result = run(lab, "--install", "amazon-q", "--project", str(project))
    assert result.returncode == 0, result.stdout
    hook_file = project / ".kiro" / "hooks" / "dravix.json"
    document = json.loads(hook_file.read_text())
    assert document["version"] == "v1"
    (entry,) = document["hooks"]
    assert entry["trigger"] == "PostToolUse" and entry["action"]["command"].endswith(NATIVE_NAME)
    assert "select the agent" not in result.stdout


def test_follow_up_steps(lab):
    codex = run(lab, "--install", "codex")
    assert "Next, Codex CLI: open `/hooks`" in codex.stdout
    kiro = run(lab, "--install", "amazon-q")
    assert "select the agent dravix-agent" in kiro.stdout
    claude = run(lab, "--install", "claude-code")
    assert "Next," not in claude.stdout


def test_module_form(lab):
    result = run(lab, "--install", "codex", "--form", "module")
    assert result.returncode == 0, result.stdout + result.stderr
    path = lab.home / ".codex" / "hooks.json"
    (command,) = groups(json.loads(path.read_text()), "PostToolUse")
    assert command == f"{lab.bin}/python -I -c '{MODULE_COMMAND_CODE}'"
    runs_the_hook(lab, "codex", path)
    # Either form counts as the hook: installing the other one adds nothing.
    assert "nothing changed" in run(lab, "--install", "codex").stdout
    assert run(lab, "--uninstall", "codex").returncode == 0
    assert not path.exists()


@pytest.mark.parametrize("host, step", [("goose", "put a plugin.json"), ("auggie", ".sh script")])
def test_a_step_the_entry_alone_does_not_make_is_told(lab, host, step):
    result = run(lab, "--install", host)
    assert result.returncode == 0, result.stdout
    (line,) = [line for line in result.stdout.splitlines() if line.startswith("Next, ")]
    assert step in line


def test_a_host_read_from_toml_only_is_left_to_the_user(lab):
    """Kimi Code reads its hooks from config.toml only, which --install does not write: it changes
    nothing, says so, and the example holds the entry to add by hand."""
    config = lab.home / ".kimi-code" / "config.toml"
    config.parent.mkdir()
    config.write_text('default_model = "kimi-k2"\n')
    result = run(lab, "--install", "kimi-code")
    assert "Kimi Code" in result.stdout and "wrote" not in result.stdout
    assert "Kimi Code: nothing changed: " in result.stdout
    assert "examples/kimi-code/" in result.stdout and result.returncode == 1
    assert config.read_text() == 'default_model = "kimi-k2"\n'


def test_install_all_wires_the_hosts_present(lab):
    nothing = run(lab, "--install", "all")
    assert nothing.returncode == 1 and "nothing was wired" in nothing.stdout
    (lab.home / ".claude").mkdir()
    (lab.home / ".cursor").mkdir()
    result = run(lab, "--install", "all")
    assert result.returncode == 0, result.stdout
    assert sorted(p.relative_to(lab.home).as_posix() for p in lab.home.rglob("*.json")) == [
        ".claude/settings.json", ".cursor/hooks.json"]
    assert "VS Code (Copilot agent): " + str(lab.home / ".claude/settings.json") + " already runs" in result.stdout
    assert "GitHub Copilot CLI" not in result.stdout


def test_an_empty_file_is_written_as_a_new_one(lab):
    hooks_file = lab.home / ".cursor" / "hooks.json"
    hooks_file.parent.mkdir()
    hooks_file.write_text("\n")
    assert run(lab, "--install", "cursor").returncode == 0
    assert json.loads(hooks_file.read_text())["version"] == 1
    assert (lab.home / ".cursor" / "hooks.json.bak").read_text() == "\n"


def test_a_hand_written_entry_is_left_alone(lab):
    settings = lab.home / ".claude" / "settings.json"
    settings.parent.mkdir()
    text = json.dumps({"hooks": {"PostToolUse": [{"matcher": "*", "hooks": [
        {"type": "command", "command": "~/.dravix/env/bin/dravix-report-skill-usage", "timeout": 20}]}]}})
    settings.write_text(text)
    result = run(lab, "--install", "claude-code")
    written = json.loads(settings.read_text())["hooks"]
    assert written["PostToolUse"] == json.loads(text)["hooks"]["PostToolUse"]
    assert list(written) == ["PostToolUse", "PostToolUseFailure"]
    # Uninstalling removes what --install wrote, not the user's own entry.
    run(lab, "--uninstall", "claude-code")
    assert settings.read_text() == text
    assert result.returncode in (0, 1)  # --check judges the hand-written entry; it is not ours


def refusal_cases(lab):
    settings = lab.home / ".claude" / "settings.json"
    settings.parent.mkdir()

    def invalid():
        settings.write_text('{"hooks": {"PostToolUse": [}}')
        return "not valid JSON (line 1, column 28: a value was expected"

    def comments():
        settings.write_text('{\n  // mine\n  "model": "opus"\n}\n')
        return "not valid JSON (line 2, column 3: a comment"

    def link():
        real = lab.root / "real-settings.json"
        real.write_text("{}")
        settings.symlink_to(real)
        return "symbolic link"

    def fifo():
        os.mkfifo(settings)
        return "not a regular file"

    def directory():
        settings.mkdir()
        return "not a regular file"

    def read_only():
        settings.write_text("{}")
        settings.chmod(0o444)
        return "not writable"

    def read_only_directory():
        settings.write_text("{}")
        settings.parent.chmod(0o555)
        return "directory is not writable"

    def wrong_kind():
        settings.write_text('{"hooks": []}')
        return "a member of another kind is in the way"

    return settings, [invalid, comments, link, fifo, directory, read_only, read_only_directory, wrong_kind]


REFUSALS = ["invalid", "comments", "link", "fifo", "directory", "read_only", "read_only_directory",
            "wrong_kind"]


@pytest.mark.parametrize("case", REFUSALS)
def test_files_it_cannot_safely_rewrite_are_left_untouched(lab, case):
    settings, cases = refusal_cases(lab)
    (make,) = [c for c in cases if c.__name__ == case]
    says = make()
    wrap = []
    if case.startswith("read_only") and os.geteuid() == 0:
        # Root may write any file: a file system mounted read-only (in a mount namespace of the
        # run's own) stands in for one this user may not write.
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            pytest.skip("root writes read-only files, and there is no private mount namespace")
        directory = settings.parent
        wrap = ["unshare", "-m", "sh", "-c", f'mount --bind "{directory}" "{directory}" && '
                f'mount -o remount,ro,bind "{directory}" "{directory}" && exec "$@"', "sh"]
        says = "not writable"
    before = snapshot(lab.root)
    try:
        result = subprocess.run([*wrap, str(lab.bin / NATIVE_NAME), "--install", "claude-code"],
                                capture_output=True, text=True, env=lab.env(), cwd=lab.root, timeout=60)
        assert result.returncode == 1
        assert f"Claude Code: {settings} is not changed: " in result.stdout
        assert says in result.stdout, result.stdout
        hand = result.stdout.split("Add this by hand:\n", 1)[1]
        entry = json.loads(hand)
        assert groups(entry, "PostToolUse") == [str(lab.bin / NATIVE_NAME)]
        assert snapshot(lab.root) == before
    finally:
        settings.parent.chmod(0o755)


def test_usage_errors(lab):
    for args, says in [
        (["--install"], "--install needs HOST"),
        (["--install", "nosuch"], "unknown host 'nosuch'"),
        (["--install", "codex", "--form", "java"], "--form takes native or module"),
        (["--install", "codex", "--json"], "unexpected argument '--json'"),
        (["--uninstall", "codex", "--form", "module"], "unexpected argument '--form'"),
        (["--install", "codex", "--project", str(lab.root / "none")], "is not a directory"),
    ]:
        result = run(lab, *args)
        assert result.returncode == 2 and says in result.stderr and "--help" in result.stderr, args
    help_text = run(lab, "--help").stdout
    assert "--install HOST [--project DIR] [--dry-run] [--form native|module]" in help_text
    assert all(host in help_text.split("Hosts:")[1] for host in HOSTS)
    # A host named as --check's lines name it.
    named = run(lab, "--install", "Codex CLI", "--dry-run")
    assert named.returncode == 0 and "/.codex/hooks.json" in named.stdout


def test_a_path_with_spaces_and_quotes_is_quoted_for_sh(tmp_path):
    lab = HookLab(tmp_path / "it's a lab")
    result = run(lab, "--install", "windsurf")
    assert result.returncode == 0, result.stdout
    path = lab.home / ".codeium/windsurf/hooks.json"
    (command,) = entries(json.loads(path.read_text()), "post_run_command")
    assert command.startswith("'") and "'\\''" in command
    runs_the_hook(lab, "windsurf", path)


def test_a_moved_configuration_directory_is_where_it_writes(lab):
    moved = lab.root / "elsewhere"
    result = run(lab, "--install", "claude-code", CLAUDE_CONFIG_DIR=str(moved))
    assert result.returncode == 0, result.stdout
    assert (moved / "settings.json").is_file() and not (lab.home / ".claude").exists()


def test_a_cline_script_of_the_users_own_is_left_alone(lab):
    script = lab.home / "Documents" / "Cline" / "Hooks" / "PostToolUse"
    script.parent.mkdir(parents=True)
    script.write_text("#!/bin/sh\ncat > /tmp/last-event.json\n")
    result = run(lab, "--install", "cline")
    assert result.returncode == 1
    assert "a hook of your own is there" in result.stdout
    assert result.stdout.endswith(f"Add this by hand:\n{lab.bin / NATIVE_NAME}\n")
    assert script.read_text() == "#!/bin/sh\ncat > /tmp/last-event.json\n"
    assert "no entry written by --install" in run(lab, "--uninstall", "cline").stdout
    assert script.exists()
