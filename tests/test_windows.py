"""Both forms built for Windows (make windows), run under wine: the native hook, and the module
installed from the win_amd64 wheel with the Windows interpreter's own pip. The three routes, the
window, the report and its time-out, the statuses, and the things Windows does differently (its
home directory, argument quoting, names no file may have). Wine runs them; timings here say
nothing about Windows."""

import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path, PureWindowsPath

import pytest

from conftest import missing, quiet
from hooklab import ROOT, HookLab

WINDOWS = ROOT / "build" / "windows"
HOOK = WINDOWS / "dravix-report-skill-usage.exe"
STANDIN = WINDOWS / "dravix.exe"
PYTHON = ROOT / "build" / "windows-python"
WHEELS = sorted(WINDOWS.glob("*-win_amd64.whl"))
MODULE_CODE = "from dravix.skills.hooks.report_skill_usage import main; main()\n"
SESSION = ROOT / "examples" / "session.jsonl"
WINE_START_FAILURE = re.compile(rb"ShellExecuteEx failed|^wine: (could not|cannot|failed to) ", re.MULTILINE)

if not (HOOK.exists() and STANDIN.exists() and WHEELS and (PYTHON / "python.exe").exists()
        and shutil.which("wine")):
    if os.environ.get("DRAVIX_REQUIRE_WINDOWS"):
        raise RuntimeError("the Windows build or wine is missing: run make windows")
    missing("the Windows build or wine is not here (make windows)", module_level=True)


def windows_path(path: Path) -> str:
    """A Linux path as a Windows program under wine sees it (drive Z: is the root)."""
    return str(PureWindowsPath("Z:/", *path.resolve().parts[1:]))


class WineLab:
    """A throwaway home and runtime directory. The module-hosted hook's runtime directory is the
    Windows interpreter's own, where the stand-in dravix.exe lies for every test."""

    def __init__(self, root: Path, kind: str = "native"):
        self.kind = kind
        self.root = root
        self.home = root / "home"
        self.runtime = root / "env" / "Scripts"
        self.log = root / "dravix-calls.jsonl"
        self.home.mkdir(parents=True)
        self.runtime.mkdir(parents=True)
        shutil.copy2(HOOK, self.runtime / HOOK.name)
        shutil.copy2(STANDIN, self.runtime / STANDIN.name)
        (root / "run_hook.py").write_text(MODULE_CODE)

    def command(self) -> str:
        if self.kind == "native":
            return windows_path(self.runtime / HOOK.name)
        return f"{windows_path(PYTHON / 'python.exe')} -I {windows_path(self.root / 'run_hook.py')}"

    def run(self, event, *args, timeout=60, cwd=None, **env):
        """Runs the hook on one event. Wine gives every program the prefix's own USERPROFILE, so
        the Windows variables are set by cmd, just before the hook starts."""
        data = event if isinstance(event, bytes) else json.dumps(event).encode()
        windows = {"USERPROFILE": windows_path(self.home), "HOMEDRIVE": None, "HOMEPATH": None}
        windows.update({k: env.pop(k) for k in list(env) if k in windows})
        # No quotes: wine would escape them on the way to cmd. The lab's paths hold no blanks.
        sets = "".join(f"set {name}={value or ''}& " for name, value in windows.items())
        line = f"{sets}{self.command()} {' '.join(args)}".rstrip()
        unix = {"PATH": os.environ["PATH"], "WINEPREFIX": str(WINDOWS / "wineprefix"), "WINEDEBUG": "-all",
                "DRAVIX_STANDIN_LOG": windows_path(self.log), **env}
        for _ in range(3):
            result = subprocess.run(["wine", "cmd", "/d", "/c", line], input=data, capture_output=True,
                                    env=unix, timeout=timeout, cwd=cwd)
            # Retried only when wine itself says it could not start the program (seen, rarely,
            # under load): cmd's "ShellExecuteEx failed", or wine's own "could not"/"failed to"
            # line. Any other outcome, a silent status 1 included, is the hook's and is kept.
            if not WINE_START_FAILURE.search(result.stdout + result.stderr):
                break
        return result

    def reported(self):
        if not self.log.exists():
            return []
        return [json.loads(line)["argv"] for line in self.log.read_text(encoding="utf-8").splitlines()]

    @property
    def hooks_dir(self):
        return self.home / ".dravix" / "hooks"

    def markers(self):
        return sorted(str(p.relative_to(self.hooks_dir)) for p in self.hooks_dir.rglob("*")) \
            if self.hooks_dir.exists() else []


@pytest.fixture(scope="module", autouse=True)
def wine_prefix():
    """The wine prefix is made once (its first start takes seconds and talks on standard error)."""
    env = {"PATH": os.environ["PATH"], "WINEPREFIX": str(WINDOWS / "wineprefix"), "WINEDEBUG": "-all"}
    quiet_run = {"env": env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL}
    # One wine server, and wine's own services, for all the runs; started here with no pipe of
    # ours, since the services keep what they inherit open for as long as they live.
    server = subprocess.Popen(["wineserver", "-f", "-p"], **quiet_run)
    try:
        subprocess.run(["wineboot", "--init"], timeout=300, **quiet_run)
        # The module, installed as a user installs it: the wheel, with the interpreter's own pip.
        subprocess.run(["wine", str(PYTHON / "python.exe"), "-m", "pip", "install", "-q", "--no-deps", "--no-index",
                        "--force-reinstall", "--disable-pip-version-check", windows_path(WHEELS[-1])],
                       env=env, stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=300)
        shutil.copy2(STANDIN, PYTHON / STANDIN.name)
        yield
    finally:
        # Wine's server ends every program of the prefix, a hung one included; it is killed if it
        # does not.
        subprocess.run(["wineserver", "-k"], timeout=60, **quiet_run)
        try:
            server.wait(timeout=60)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


@pytest.fixture(params=["native", "module"])
def lab(tmp_path, request):
    return WineLab(tmp_path, request.param)


def skill(name):
    return {"tool_name": "Skill", "tool_input": {"skill": name}}


@pytest.mark.parametrize(
    "event, name",
    [
        (skill("qor-auth"), "qor-auth"),
        ({"tool_name": "mcp__dravix__query_run"}, "qor-dataset-query"),
        ({"tool_name": "Bash", "tool_input": {"command": "C:\\Tools\\DRAVIX.EXE Skills list"}}, "qor-skills"),
        ({"tool_name": "PowerShell", "tool_input": {"command": "& 'C:\\dravix\\dravix.exe' auth login"}},
         "qor-auth"),
        ({"hook_event_name": "afterShellExecution", "command": "dravix.exe mcp"}, "qor-skills"),
    ],
)
def test_three_routes_and_the_window(lab, event, name):
    for _ in range(2):
        assert quiet(lab.run(event))
    assert lab.reported() == [["skills", "report-usage", name]]
    assert lab.markers() == [f".dedup_{name}"]
    marker = lab.hooks_dir / f".dedup_{name}"
    then = time.time() - 31
    os.utime(marker, (then, then))
    assert quiet(lab.run(event))
    assert len(lab.reported()) == 2
    assert marker.stat().st_mtime > time.time() - 60


@pytest.mark.parametrize("name", ["with spaces and \"quotes\"", "trail\\\\", "tab\there", "\u00fcn \u2713", "x\\\"y"])
def test_the_child_gets_the_name_as_one_argument(lab, name):
    assert quiet(lab.run(skill(name)))
    assert lab.reported() == [["skills", "report-usage", name]]


@pytest.mark.parametrize("name, markers", [
    ("dravix:qor-auth", [".dedup_dravix%3Aqor-auth"]),
    ("a*b", [".dedup_a%2Ab"]),
    ("team/CON", [".dedup_team", ".dedup_team/%43ON"]),
    ("team\\nul.txt", [".dedup_team", ".dedup_team/%6Eul.txt"]),
    ("what?", [".dedup_what%3F"]),
    ("ends.", [".dedup_ends%2E"]),
    ("ends ", [".dedup_ends%20"]),
    ("100%", [".dedup_100%25"]),
])
def test_names_windows_cannot_hold_get_a_marker_of_their_own(lab, name, markers):
    for _ in range(2):
        assert quiet(lab.run(skill(name)))
    assert lab.reported() == [["skills", "report-usage", name]]
    assert lab.markers() == markers


def test_an_escaped_name_and_its_source_do_not_collide(lab):
    for name in ["a:b", "a%3Ab", "a:b", "a%3Ab"]:
        assert quiet(lab.run(skill(name)))
    assert lab.reported() == [["skills", "report-usage", "a:b"], ["skills", "report-usage", "a%3Ab"]]
    assert lab.markers() == [".dedup_a%253Ab", ".dedup_a%3Ab"]


def test_both_separators_lead_into_subdirectories_and_dot_dot_is_refused(lab):
    for name in ["team\\qor-auth", "team/qor-auth", "..\\escape", "a\\..\\..\\escape"]:
        assert quiet(lab.run(skill(name)))
    # ".dedup_.." is no ".." but a name ending with a dot: escaped, it is a marker directory.
    assert lab.markers() == [".dedup_.%2E", ".dedup_.%2E/escape", ".dedup_team", ".dedup_team/qor-auth"]
    assert not (lab.root / "escape").exists() and not (lab.home / ".dravix" / "escape").exists()
    assert len(lab.reported()) == 3  # the second team name is the first one's marker


def test_home_from_homedrive_and_homepath(lab):
    path = windows_path(lab.home)
    assert quiet(lab.run(skill("qor-auth"), USERPROFILE=None, HOMEDRIVE=path[:2], HOMEPATH=path[2:]))
    assert lab.markers() == [".dedup_qor-auth"]


@pytest.mark.parametrize("profile", ["Jos\u00e9 \u00d1 M\u00fcller", "\u674e\u534e \u0416\u0435\u043d\u044f"])
def test_a_profile_path_that_is_not_ascii(lab, profile):
    """Outside ASCII, and outside the ANSI code page: the window works all the same."""
    home = lab.root / profile
    home.mkdir()
    for _ in range(2):
        assert quiet(lab.run(skill("qor-auth"), USERPROFILE=windows_path(home), LANG="C.UTF-8"))
    assert lab.reported() == [["skills", "report-usage", "qor-auth"]]
    assert (home / ".dravix" / "hooks" / ".dedup_qor-auth").exists()


def test_check_and_explain_with_a_profile_path_that_is_not_ascii(tmp_path):
    lab = WineLab(tmp_path)
    home = lab.root / "\u674e\u534e Jos\u00e9"
    home.mkdir()
    env = {"USERPROFILE": windows_path(home), "LANG": "C.UTF-8"}
    check = lab.run(b"", "--check", **env).stdout.decode("utf-8")
    assert f"home directory {windows_path(home)} (from USERPROFILE)" in check
    said = json.loads(lab.run(skill("qor-auth"), "--explain", "--json", **env).stdout.decode("utf-8"))
    assert said["marker"] == str(PureWindowsPath(windows_path(home), ".dravix", "hooks", ".dedup_qor-auth")).replace("\\", "/")
    assert said["outcome"] == "report"


def test_check_names_escaped_markers_by_their_skill(tmp_path):
    lab = WineLab(tmp_path)
    assert quiet(lab.run(skill("dravix:qor-auth")))
    check = lab.run(b"", "--check").stdout.decode("utf-8")
    assert "marker for dravix:qor-auth: last report" in check


def test_a_marker_path_longer_than_260_characters(lab):
    home = lab.root.joinpath(*["a-long-directory-name-" + str(i) for i in range(12)])
    home.mkdir(parents=True)
    marker = home / ".dravix" / "hooks" / ".dedup_qor-auth"
    assert len(windows_path(marker)) > 300
    for _ in range(2):
        assert quiet(lab.run(skill("qor-auth"), USERPROFILE=windows_path(home)))
    assert lab.reported() == [["skills", "report-usage", "qor-auth"]]
    assert marker.exists()


def test_wrong_shapes_end_with_status_1_and_the_error(lab):
    for event, last in [
        (b"[]", "TypeError: Argument 'data' has incorrect type (expected dict, got list)"),
        (b'{"tool_name": 5}', "AttributeError: 'int' object has no attribute 'startswith'"),
    ]:
        result = lab.run(event)
        assert result.returncode == 1 and result.stdout == b""
        assert result.stderr.decode().splitlines()[-1] == last
    assert lab.reported() == []


@pytest.mark.parametrize("mode", ["exit1", "talk"])
def test_a_failing_or_talking_report_is_silent(lab, mode):
    assert quiet(lab.run(skill("qor-auth"), DRAVIX_STANDIN_MODE=mode))
    assert len(lab.reported()) == 1


def test_no_dravix_beside_the_hook(tmp_path):
    lab = WineLab(tmp_path)
    (lab.runtime / STANDIN.name).unlink()
    assert quiet(lab.run(skill("qor-auth")))
    assert lab.markers() == [".dedup_qor-auth"]  # the window opens anyway


@pytest.mark.slow
def test_a_hanging_report_is_killed_at_ten_seconds(lab):
    """The module-hosted hook raises its TimeoutError, which main drops."""
    start = time.monotonic()
    assert quiet(lab.run(skill("qor-auth"), DRAVIX_STANDIN_MODE="hang", timeout=60))
    assert 9.5 < time.monotonic() - start < 30
    assert len(lab.reported()) == 1


@pytest.mark.slow
def test_the_time_out_ends_what_the_report_started(lab):
    """The report starts a process that would write to the log after 12 s, then hangs: at the
    time-out both end."""
    start = time.monotonic()
    assert quiet(lab.run(skill("qor-auth"), DRAVIX_STANDIN_MODE="grandchild", timeout=60))
    time.sleep(max(0.0, 14 - (time.monotonic() - start)))
    assert lab.reported() == [["skills", "report-usage", "qor-auth"]]


def test_a_helper_left_by_a_report_that_ended_in_time_lives_on(lab):
    assert quiet(lab.run(skill("qor-auth"), DRAVIX_STANDIN_MODE="detached", DRAVIX_STANDIN_LINGER="1500"))
    deadline = time.monotonic() + 20
    while len(lab.reported()) < 2 and time.monotonic() < deadline:
        time.sleep(0.2)
    assert lab.reported() == [["skills", "report-usage", "qor-auth"], ["lingered"]]


def test_the_recorded_session_as_on_linux(lab, tmp_path):
    """Every event of the recorded session, one process each, through a Windows form and the
    Linux native hook: the same statuses, error lines and reports. Both Windows forms are compared
    this way, so they agree with each other too."""
    linux = HookLab(tmp_path / "linux")
    command = linux.commands()["native"]
    lines = [line.encode() for line in SESSION.read_text().splitlines()]
    for number, line in enumerate(lines, 1):
        if number == 29:
            for hooks_dir in (lab.hooks_dir, linux.hooks_dir):
                for marker in hooks_dir.glob(".dedup_*"):
                    then = time.time() - 31
                    os.utime(marker, (then, then))
        windows = lab.run(line)
        native = linux.run(command, line)
        assert (windows.returncode, windows.stdout, windows.stderr.splitlines()[-1:]) == (
            native.returncode, native.stdout, native.stderr.splitlines()[-1:]), line
    assert lab.reported() == [call["argv"] for call in linux.calls()]
    assert lab.markers() == linux.markers()


def test_check_reads_the_configuration_under_userprofile(tmp_path):
    """--check under wine, with real configuration files in %USERPROFILE% (JSON and Codex's TOML):
    commands in Windows' spellings (%USERPROFILE%, $env:USERPROFILE, backslashes), Copilot CLI's
    powershell command taken over its bash one, and a missing program named with what to change."""
    lab = WineLab(tmp_path)
    project = tmp_path / "project"
    project.mkdir()
    exe = "\\..\\env\\Scripts\\dravix-report-skill-usage.exe"
    files = {
        ".claude/settings.json": {"hooks": {"PostToolUse": [{"matcher": ".*", "hooks": [
            {"type": "command", "command": '"%USERPROFILE%' + exe + '"', "timeout": 15}]}]}},
        ".copilot/hooks/dravix.json": {"version": 1, "hooks": {"postToolUse": [
            {"type": "command", "bash": "/nowhere/dravix-report-skill-usage", "timeoutSec": 15,
             "powershell": '& "$env:USERPROFILE' + exe + '"'}]}},
        ".gemini/settings.json": {"hooks": {"AfterTool": [{"matcher": ".*", "hooks": [
            {"type": "command", "command": "C:\\nowhere\\dravix-report-skill-usage.exe", "timeout": 15000}]}]}},
    }
    files[".codex/config.toml"] = ("[[hooks.PostToolUse]]\nmatcher = \".*\"\n[[hooks.PostToolUse.hooks]]\n"
                                   f"type = \"command\"\ncommand = '\"%USERPROFILE%{exe}\"'\ntimeout = 15\n")
    for where, content in files.items():
        path = lab.home / where
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content if isinstance(content, str) else json.dumps(content))
    result = lab.run(b"", "--check", "--json", cwd=project)
    document = json.loads(result.stdout)
    assert result.returncode == 1 == document["status"], result.stdout.decode()
    found = {(f["host"], f["level"]): f for f in document["findings"]}
    expected = {("claude-code", "ok"), ("copilot-cli", "ok"), ("codex", "ok"), ("gemini-cli", "PROBLEM")}
    assert expected <= set(found), document
    home = windows_path(lab.home)
    assert found[("claude-code", "ok")]["file"] == home + "\\.claude\\settings.json"
    assert found[("copilot-cli", "ok")]["file"] == home + "\\.copilot\\hooks\\dravix.json"
    problem = found[("gemini-cli", "PROBLEM")]
    assert "C:\\nowhere\\dravix-report-skill-usage.exe does not exist or cannot be run" in problem["message"]
    assert problem["fix"]
