"""The whole hook as hosts run it: one process per event, for both the module-hosted hook and the
native one."""

import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import HOOKS, bash_event, ended, missing, skill_event
from hooklab import NATIVE_NAME, ROOT

TEST_BUILD = ROOT / "build" / "tests" / "tests" / "cpp"
FIXED_CLOCK = TEST_BUILD / "libdravix_fixed_clock.so"
FIXED_CLOCK_NATIVE = TEST_BUILD / f"{NATIVE_NAME}-fixed-clock"
SECOND = 10**9

SILENT_ZERO = [
    b"",
    b"   \n\t ",
    b"{",
    b"{} {}",
    b'{"tool_name": "Read"} []',
    b"\xef\xbb\xbf{}",  # a byte-order mark
    b'{"tool_name": "Skill", "tool_input": {"skill": "qor\xff"}}',  # not UTF-8
    b'{"tool_name": NaN}',
    b'{"tool_name": Infinity}',
    b'{"tool_name": -Infinity}',
    b"{'tool_name': 'Skill'}",
    b'{"tool_name": "Skill",}',
    b'{"tool_name": "Skill"} // comment',
    b'{"tool_name": "Skill", "tool_input": {"skill": "x"}, "n": 1' + b"0" * 4301 + b"}",
    json.dumps({"tool_name": "Read", "tool_input": {"file_path": "/etc/hosts"}}).encode(),
    json.dumps(bash_event("git status")).encode(),
    json.dumps(skill_event("")).encode(),
    json.dumps({"tool_name": "Skill", "tool_input": {"command": 0}}).encode(),
]


@pytest.mark.parametrize("event", SILENT_ZERO)
def test_handled_without_a_report(lab, hook_command, event):
    result = lab.run(hook_command, event)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert not (lab.home / ".dravix").exists()
    assert lab.calls() == []


WRONG_SHAPES = [
    (b"[]", "TypeError: Argument 'data' has incorrect type (expected dict, got list)"),
    (b'"x"', "TypeError: Argument 'data' has incorrect type (expected dict, got str)"),
    (b"1", "TypeError: Argument 'data' has incorrect type (expected dict, got int)"),
    (b"-0.0", "TypeError: Argument 'data' has incorrect type (expected dict, got float)"),
    (b"true", "TypeError: Argument 'data' has incorrect type (expected dict, got bool)"),
    (b"null", "TypeError: Argument 'data' has incorrect type (expected dict, got NoneType)"),
    (b'{"tool_name": 12345678901234567890123456789012345678901}',
     "AttributeError: 'int' object has no attribute 'startswith'"),
    (b'{"tool_name": 1e400}', "AttributeError: 'float' object has no attribute 'startswith'"),
    (b'{"tool_name": null}', "AttributeError: 'NoneType' object has no attribute 'startswith'"),
    (b'{"tool_name": {}}', "AttributeError: 'dict' object has no attribute 'startswith'"),
    (b'{"tool_name": "Bash", "tool_input": "ls"}',
     "AttributeError: 'str' object has no attribute 'get'"),
    (b'{"tool_name": "Skill", "tool_input": [0]}',
     "AttributeError: 'list' object has no attribute 'get'"),
    (b'{"tool_name": "Skill", "tool_input": {"command": 1E2}}', "TypeError: Expected str, got float"),
    (b'{"tool_name": "Skill", "tool_input": {"command": [[]]}}', "TypeError: Expected str, got list"),
    (b'{"tool_name": "Bash", "tool_input": {"command": false}}',
     "TypeError: Argument 'command' has incorrect type (expected str, got bool)"),
    (b'{"tool_name": "Read", "tool_name": "Bash", "tool_input": {"command": "x", "command": {}}}',
     "TypeError: Argument 'command' has incorrect type (expected str, got dict)"),
]


@pytest.mark.parametrize("event, last_line", WRONG_SHAPES)
def test_wrong_shapes_fail_with_the_error(lab, hook_command, event, last_line):
    result = lab.run(hook_command, event)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode().splitlines()[-1] == last_line
    assert not (lab.home / ".dravix").exists()
    assert lab.calls() == []


@pytest.mark.parametrize(
    "event, skill",
    [
        (skill_event("qor-auth"), "qor-auth"),
        ({"tool_name": "Skill", "tool_input": {"command": "qor-feedback"}}, "qor-feedback"),
        ({"tool_name": "mcp__dravix__reduda_vuradu_run"}, "reduda-vuradu"),
        (bash_event('"C:\\Program Files\\dravix\\dravix.exe" auth login'), "qor-auth"),
        (bash_event("python -m dravix query run --limit 5"), "qor-dataset-query"),
        (skill_event("a skill; with 'quotes' and $(rm -rf ~)"), "a skill; with 'quotes' and $(rm -rf ~)"),
        (skill_event("ünïcødé ✓"), "ünïcødé ✓"),
    ],
)
def test_reports_a_use_once(lab, hook_command, event, skill):
    for _ in range(2):
        result = lab.run(hook_command, event)
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.calls() == [
        {"argv": ["skills", "report-usage", skill], "cwd": str(lab.root), "extra_fds": []}
    ]
    assert lab.markers() == [f".dedup_{skill}"]
    assert lab.marker(skill).stat().st_size == 0


def test_event_followed_by_a_line_break_and_later_duplicate_key(lab, hook_command):
    event = b'{"tool_name": "Read", "tool_name": "Skill", "tool_input": {"skill": "qor-skills"}}\n'
    assert lab.run(hook_command, event).returncode == 0
    assert lab.reported() == ["qor-skills"]


@pytest.mark.parametrize(
    "age, duplicate",
    [(5, True), (29.5, True), (30, False), (31, False), (-600, True), (86400 * 365 * 40, False)],
)
def test_duplicate_window(lab, hook_command, age, duplicate):
    lab.run(hook_command, skill_event())
    lab.age_marker("qor-auth", age)
    before = lab.marker("qor-auth").stat().st_mtime
    lab.run(hook_command, skill_event())
    after = lab.marker("qor-auth").stat().st_mtime
    assert len(lab.calls()) == (1 if duplicate else 2)
    if duplicate:
        assert after == before
    else:
        assert time.time() - after < 5


@pytest.fixture(params=HOOKS)
def clocked(request, lab):
    """Runs a hook on a skill event with its wall clock fixed at a time in nanoseconds (None: the
    real clock). The module-hosted hook's interpreter takes the clock preloaded; the native hook,
    static, is a variant of it built with the clock linked in."""
    for built in (FIXED_CLOCK, FIXED_CLOCK_NATIVE):
        if not built.exists():
            missing(f"the fixed clock is not built: {built} (make build/tests/Makefile and build)")
    if request.param == "native":
        shutil.copy2(FIXED_CLOCK_NATIVE, lab.bin / NATIVE_NAME)
    command = lab.commands()[request.param]

    def run(ns=None):
        env = {} if request.param == "native" else {"LD_PRELOAD": str(FIXED_CLOCK)}
        if ns is not None:
            env["DRAVIX_FIXED_CLOCK"] = f"{ns // SECOND}.{ns % SECOND:09d}"
        result = lab.run(command, skill_event(), **env)
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")

    return run


@pytest.mark.parametrize(
    "age, duplicate", [(30 * SECOND - 1, True), (30 * SECOND, False), (30 * SECOND + 1, False)]
)
def test_the_window_ends_exactly_at_30_seconds(lab, clocked, age, duplicate):
    """With the wall clock fixed, a use 1 ns short of 30 s after the marker's time is suppressed,
    one exactly 30 s after it is not (the window is strictly less)."""
    clocked()
    now = time.time_ns()
    stamped = now - age
    os.utime(lab.marker("qor-auth"), ns=(stamped, stamped))
    clocked(now)
    assert len(lab.calls()) == (1 if duplicate else 2)
    assert (lab.marker("qor-auth").stat().st_mtime_ns == stamped) == duplicate


def test_suppressed_uses_leave_the_marker_exactly_as_it_was(lab, clocked):
    """Uses at 0, 10, 20 and 31 s by a fixed clock: the two inside the window change nothing, to
    the nanosecond, so the window still ends 30 s after the first use."""
    clocked()
    stamped = lab.marker("qor-auth").stat().st_mtime_ns
    for offset in (10, 20):
        clocked(stamped + offset * SECOND)
        assert lab.marker("qor-auth").stat().st_mtime_ns == stamped
    clocked(stamped + 31 * SECOND)
    assert len(lab.calls()) == 2


def test_suppressed_uses_do_not_extend_the_window(lab, hook_command):
    lab.run(hook_command, skill_event())
    lab.age_marker("qor-auth", 20)
    lab.run(hook_command, skill_event())  # suppressed: the marker stays 20 s old
    lab.age_marker("qor-auth", 31)
    lab.run(hook_command, skill_event())
    assert len(lab.calls()) == 2


def test_names_differing_in_case_have_their_own_markers(lab, hook_command):
    lab.run(hook_command, skill_event("qor-auth"))
    lab.run(hook_command, skill_event("QOR-AUTH"))
    assert lab.reported() == ["qor-auth", "QOR-AUTH"]


def test_a_directory_at_the_marker_counts_like_a_file(lab, hook_command):
    lab.marker("qor-auth").mkdir(parents=True)
    lab.age_marker("qor-auth", 5)
    lab.run(hook_command, skill_event())
    assert lab.calls() == []
    lab.age_marker("qor-auth", 60)
    lab.run(hook_command, skill_event())
    assert lab.reported() == ["qor-auth"]
    assert time.time() - lab.marker("qor-auth").stat().st_mtime < 5


@pytest.mark.parametrize("blocker", [".dravix", ".dravix/hooks"])
def test_a_file_in_the_way_fails_open(lab, hook_command, blocker):
    (lab.home / blocker).parent.mkdir(parents=True, exist_ok=True)
    (lab.home / blocker).write_text("not a directory")
    for _ in range(2):
        result = lab.run(hook_command, skill_event())
        assert (result.returncode, result.stderr) == (0, b"")
    assert lab.reported() == ["qor-auth", "qor-auth"]


def test_a_separator_leads_into_a_subdirectory(lab, hook_command):
    lab.run(hook_command, skill_event("team/qor-auth"))
    lab.run(hook_command, skill_event("team/qor-auth"))
    assert lab.reported() == ["team/qor-auth"]
    assert (lab.hooks_dir / ".dedup_team" / "qor-auth").is_file()


@pytest.mark.parametrize("name", ["../../escape", "x/../../../escape", "a/..", "/../x"])
def test_names_that_would_leave_the_hooks_directory(lab, hook_command, name):
    for _ in range(2):
        assert lab.run(hook_command, skill_event(name)).returncode == 0
    assert lab.reported() == [name, name]
    assert not (lab.home / ".dravix").exists()
    assert sorted(p.name for p in lab.home.iterdir()) == []


def test_a_name_holding_nul_gets_no_marker_and_no_child(lab, hook_command):
    result = lab.run(hook_command, skill_event("qor\u0000auth"))
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.calls() == []
    assert lab.markers() == []


def test_dravix_exe_is_preferred(lab, hook_command):
    lab.install_standin("dravix.exe")
    (lab.bin / "dravix").unlink()
    lab.run(hook_command, skill_event())
    assert lab.reported() == ["qor-auth"]


@pytest.mark.parametrize("setup", ["missing", "not-executable", "exe-is-a-directory", "exit1"])
def test_a_failed_report_is_silent_and_still_opens_the_window(lab, hook_command, setup):
    mode = {}
    if setup == "missing":
        (lab.bin / "dravix").unlink()
    elif setup == "not-executable":
        (lab.bin / "dravix").chmod(0o644)
    elif setup == "exe-is-a-directory":
        (lab.bin / "dravix.exe").mkdir()
    else:
        mode = {"DRAVIX_STANDIN_MODE": "exit1"}
    result = lab.run(hook_command, skill_event(), **mode)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.marker("qor-auth").exists()
    assert len(lab.calls()) == (1 if setup == "exit1" else 0)


def test_child_output_of_megabytes_is_drained(lab, hook_command):
    result = lab.run(hook_command, skill_event(), DRAVIX_STANDIN_MODE="flood")
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.reported() == ["qor-auth"]


def test_the_child_gets_no_extra_descriptors(lab, hook_command):
    read_end, write_end = os.pipe()
    try:
        result = subprocess.run(
            hook_command,
            input=json.dumps(skill_event()).encode(),
            capture_output=True,
            env=lab.env(),
            pass_fds=(read_end, write_end),
        )
    finally:
        os.close(read_end)
        os.close(write_end)
    assert result.returncode == 0
    assert lab.calls()[0]["extra_fds"] == []


def test_concurrent_hooks_report_once(lab, hook_command):
    event = json.dumps(skill_event()).encode()
    with ended([]) as procs:
        for _ in range(32):
            procs.append(subprocess.Popen(hook_command, stdin=subprocess.PIPE, env=lab.env()))
        for proc in procs:
            proc.stdin.write(event)
        for proc in procs:
            proc.stdin.close()
        assert [proc.wait(timeout=60) for proc in procs] == [0] * 32
    assert lab.reported() == ["qor-auth"]


@pytest.mark.slow
def test_a_hanging_child_is_killed_at_ten_seconds(lab, hook_command):
    """The report's child, hung, is killed and gone when the hook ends, having lived 10 s (from
    its own start) give or take a second."""
    start = time.monotonic()
    try:
        result = lab.run(hook_command, skill_event(), DRAVIX_STANDIN_MODE="hang")
        elapsed = time.monotonic() - start
        child = lab.hanging_child()
        lifetime = child.lifetime()
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
        assert child.gone(), f"the child {child.pid} is still there"
        assert 9 <= lifetime <= 11, lifetime
        assert elapsed < 15
    finally:
        if Path(str(lab.log) + ".hang").exists():
            lab.hanging_child().end()
