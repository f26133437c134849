"""--install and --uninstall of the Windows build, run under wine: the line written for each
host's shell on Windows, the cmd.exe line run by wine's cmd on an event, the Git Bash line run by
Debian's bash, the files replaced and removed with Windows' own calls."""

import json
import subprocess

import pytest

from test_windows import HOOK, WineLab, skill, windows_path, wine_prefix  # noqa: F401 (the fixture)


class LineLab(WineLab):
    """A lab whose runs start a given command line instead of the hook itself."""

    line = ""

    def command(self) -> str:
        return self.line


def hooks(document, event, key="command", groups=True):
    found = document["hooks"][event]
    return [h[key] for g in found for h in g["hooks"]] if groups else [e[key] for e in found]


def test_install_writes_the_line_of_each_hosts_shell(tmp_path):
    lab = LineLab(tmp_path)
    program = lab.runtime / HOOK.name
    lab.line = windows_path(program)
    for host in ["claude-code", "codex", "copilot-cli", "cursor"]:
        result = lab.run(b"", "--install", host)
        assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
        assert b"PROBLEM" not in result.stdout, result.stdout.decode()
    exe = windows_path(program)  # no blanks: every shell takes it bare
    claude = json.loads((lab.home / ".claude" / "settings.json").read_text())
    assert hooks(claude, "PostToolUse") == hooks(claude, "PostToolUseFailure") == [exe.replace("\\", "/")]
    codex = json.loads((lab.home / ".codex" / "hooks.json").read_text())
    assert hooks(codex, "PostToolUse") == [exe]
    assert hooks(codex, "PostToolUse", "commandWindows") == [f"& '{exe}'"]
    copilot = json.loads((lab.home / ".copilot" / "hooks" / "dravix.json").read_text())
    assert hooks(copilot, "postToolUse", "powershell", groups=False) == [f"& '{exe}'"]
    assert hooks(copilot, "postToolUse", "bash", groups=False) == [exe.replace("\\", "/")]
    cursor = json.loads((lab.home / ".cursor" / "hooks.json").read_text())
    (cursor_line,) = hooks(cursor, "postToolUse", groups=False)

    # The cmd.exe line, run by wine's cmd on an event: the use is reported.
    lab.line = cursor_line
    result = lab.run(skill("qor-auth"))
    assert (result.returncode, result.stdout) == (0, b""), result.stderr
    assert [argv[-1] for argv in lab.reported()] == ["qor-auth"]

    # The Git Bash line, run by bash where a "Z:" folder stands for the drive.
    (git_bash,) = hooks(claude, "PostToolUse")
    scratch = tmp_path / "scratch"
    stand_in = scratch / git_bash
    stand_in.parent.mkdir(parents=True)
    stand_in.write_text("#!/bin/sh\necho started\n")
    stand_in.chmod(0o755)
    ran = subprocess.run(["bash", "-c", git_bash], capture_output=True, text=True, cwd=scratch)
    assert (ran.returncode, ran.stdout) == (0, "started\n"), ran.stderr

    # Again: nothing changes; uninstalled: the files go, their last versions kept.
    lab.line = exe
    before = {p: p.read_bytes() for p in lab.home.rglob("*.json")}
    assert b"nothing changed" in lab.run(b"", "--install", "codex").stdout
    assert {p: p.read_bytes() for p in lab.home.rglob("*.json")} == before
    result = lab.run(b"", "--uninstall", "codex")
    assert result.returncode == 0, result.stdout
    assert not (lab.home / ".codex" / "hooks.json").exists()
    assert json.loads((lab.home / ".codex" / "hooks.json.bak").read_text()) == codex


def test_install_keeps_a_file_and_its_backup_under_windows(tmp_path):
    lab = LineLab(tmp_path)
    lab.line = windows_path(lab.runtime / HOOK.name)
    settings = lab.home / ".claude" / "settings.json"
    settings.parent.mkdir()
    original = b'{\r\n\t"model": "opus"\r\n}\r\n'
    settings.write_bytes(original)
    assert lab.run(b"", "--install", "claude-code").returncode == 0
    assert (lab.home / ".claude" / "settings.json.bak").read_bytes() == original
    written = settings.read_bytes()
    assert written.startswith(b'{\r\n\t"model": "opus",\r\n\t"hooks": {\r\n\t\t"PostToolUse": [\r\n')
    assert lab.run(b"", "--uninstall", "claude-code").returncode == 0
    assert settings.read_bytes() == original


@pytest.mark.parametrize("host", ["claude-code"])
def test_a_refused_file_is_left_untouched_under_windows(tmp_path, host):
    lab = LineLab(tmp_path)
    lab.line = windows_path(lab.runtime / HOOK.name)
    settings = lab.home / ".claude" / "settings.json"
    settings.parent.mkdir()
    settings.write_text('{"hooks": ')
    result = lab.run(b"", "--install", host)
    assert result.returncode == 1
    assert b"is not changed: it is not valid JSON" in result.stdout
    assert settings.read_text() == '{"hooks": '
    assert not (lab.home / ".claude" / "settings.json.bak").exists()
