"""The hook tried as an attacker and an unlucky user would: a lock nobody lets go, entries planted
at a marker's path, events a JavaScript host cuts inside an emoji, long command lines, marker times
at the ends of what a file system holds, a standard error nobody reads, tight memory. Each case runs
both hooks unless it is about one of them."""

import fcntl
import json
import os
import resource
import stat
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

from conftest import HOOKS, HookLab, bash_event, quiet, require_private_mounts, skill_event
from test_run import world  # noqa: F401  (fixture)


@pytest.fixture(params=HOOKS)
def run(request, lab):
    command = lab.commands()[request.param]
    return lambda event=None, **kw: lab.run(command, skill_event() if event is None else event, **kw)


# -- the lock ---------------------------------------------------------------------------------


def test_a_lock_nobody_lets_go_delays_the_hook_about_a_second(lab, run):
    """Another process holds the hooks directory's lock for a minute: the hook goes on unlocked
    after its short wait and reports, well inside a host's time-out."""
    lab.hooks_dir.mkdir(parents=True)
    holder = subprocess.Popen(
        [
            "python3",
            "-c",
            "import fcntl, os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "print('held', flush=True)\n"
            "time.sleep(60)\n",
            str(lab.hooks_dir),
        ],
        stdout=subprocess.PIPE,
    )
    try:
        assert holder.stdout.readline() == b"held\n"
        start = time.monotonic()
        assert quiet(run(timeout=15))
        assert time.monotonic() - start < 8
        assert lab.reported() == ["qor-auth"]
    finally:
        holder.kill()
        holder.wait()


def test_directories_the_hook_creates_are_private(lab, run):
    old = os.umask(0o022)
    try:
        assert quiet(run(skill_event("team/qor-auth")))
    finally:
        os.umask(old)
    for directory in [lab.home / ".dravix", lab.hooks_dir, lab.hooks_dir / ".dedup_team"]:
        assert stat.S_IMODE(directory.stat().st_mode) == 0o700, directory


# -- whatever stands at the marker's path is the marker -----------------------------------------


def plant(lab, kind, outside):
    marker = lab.marker("qor-auth")
    lab.hooks_dir.mkdir(parents=True, exist_ok=True)
    if kind == "dangling link":
        marker.symlink_to(outside / "created-by-the-hook")
    elif kind == "link to a file outside":
        target = outside / "victim"
        target.write_text("keep")
        os.utime(target, (1_000_000, 1_000_000))
        marker.symlink_to(target)
    elif kind == "fifo":
        os.mkfifo(marker)
    return marker


def own_time(path):
    return os.lstat(path).st_mtime


@pytest.mark.parametrize("kind", ["dangling link", "link to a file outside", "fifo"])
@pytest.mark.parametrize("age, reported", [(0, False), (3600, True)])
def test_the_entry_at_the_marker_path_is_the_marker(lab, run, tmp_path, kind, age, reported):
    """Its own time counts and is refreshed; nothing it points to is created or touched."""
    outside = tmp_path / "outside"
    outside.mkdir()
    marker = plant(lab, kind, outside)
    then = time.time() - age
    os.utime(marker, (then, then), follow_symlinks=False)
    assert quiet(run(timeout=15))
    assert lab.reported() == (["qor-auth"] if reported else [])
    assert os.path.lexists(marker) and stat.S_IFMT(os.lstat(marker).st_mode) != stat.S_IFREG
    if reported:
        assert own_time(marker) > time.time() - 60
    if kind == "dangling link":
        assert not (outside / "created-by-the-hook").exists()
    if kind == "link to a file outside":
        victim = outside / "victim"
        assert victim.stat().st_mtime == 1_000_000 and victim.read_text() == "keep"


def test_a_planted_link_in_place_of_a_subdirectory_is_not_followed(lab, run, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    lab.hooks_dir.mkdir(parents=True)
    (lab.hooks_dir / ".dedup_team").symlink_to(outside)
    for _ in range(2):
        assert quiet(run(skill_event("team/qor-auth")))
    assert lab.reported() == ["team/qor-auth"] * 2  # no marker can be kept: every use reported
    assert list(outside.iterdir()) == []


@pytest.mark.parametrize("kind", HOOKS)
def test_a_fifo_marker_on_a_read_only_file_system_does_not_block(lab, kind):
    """The times of the FIFO cannot be set there; the fallback open must not wait for a reader."""
    require_private_mounts()
    lab.hooks_dir.mkdir(parents=True)
    marker = lab.marker("qor-auth")
    os.mkfifo(marker)
    os.utime(marker, (1_000_000, 1_000_000))
    hooks = str(lab.hooks_dir)
    script = f'mount --bind "{hooks}" "{hooks}" && mount -o remount,ro,bind "{hooks}" && exec "$@"'
    result = subprocess.run(
        ["unshare", "-m", "sh", "-c", script, "sh", *lab.commands()[kind]],
        input=json.dumps(skill_event()).encode(),
        capture_output=True,
        env=lab.env(),
        timeout=20,
    )
    assert quiet(result), result.stderr
    assert lab.reported() == ["qor-auth"]


# -- marker times at the ends of a 64-bit clock -------------------------------------------------


@pytest.mark.parametrize("kind", HOOKS)
@pytest.mark.parametrize("seconds, suppressed", [(-(2**63), False), (2**63 - 1, True)])
def test_marker_times_at_the_ends_of_the_clock(kind, seconds, suppressed):
    """tmpfs keeps any 64-bit time: the far past is old, the far future suppresses."""
    with tempfile.TemporaryDirectory(dir="/dev/shm") as root:
        lab = HookLab(Path(root))
        command = lab.commands()[kind]
        assert quiet(lab.run(command, skill_event()))
        os.utime(lab.marker("qor-auth"), ns=(seconds * 10**9, seconds * 10**9))
        assert os.stat(lab.marker("qor-auth")).st_mtime_ns == seconds * 10**9
        assert quiet(lab.run(command, skill_event()))
        assert len(lab.calls()) == (1 if suppressed else 2)


# -- lone surrogate escapes -------------------------------------------------------------------

CUT_EMOJI = "done \\ud83d"  # as JSON text: a high surrogate with nothing after it

SURROGATE_CASES = [
    # (event text, reported skills, marker names)
    (
        '{"tool_name":"Skill","tool_input":{"skill":"qor-auth"},"tool_response":{"result":"%s"}}'
        % CUT_EMOJI,
        ["qor-auth"],
        [".dedup_qor-auth"],
    ),
    (
        '{"tool_name":"Bash","tool_input":{"command":"dravix query run"},"tool_response":"%s"}'
        % CUT_EMOJI,
        ["qor-dataset-query"],
        [".dedup_qor-dataset-query"],
    ),
    ('{"tool_name":"Bash","tool_input":{"command":"dravix auth \\udc00x"}}', ["qor-auth"], None),
    ('{"tool_name":"Skill","tool_input":{"skill":"\\udcff"}}', [], []),
    ('{"tool_name":"Skill","tool_input":{"skill":"qor\\ud800\\u0041"}}', [], []),
    ('{"tool_name":"Skill","tool_input":{"skill":"a/\\udfff"}}', [], []),
    ('{"tool_name":"Skill","tool_input":{"skill":"\\ud83d\\ude00"}}', ["\U0001F600"], None),
    ('{"tool_name":"Skill","tool_input":"\\ud800","tool_input":{"skill":"x"}}', ["x"], None),
    ('{"tool_name":"Skill","tool_input":{"skill":"\\ufffd"}}', ["\ufffd"], None),
    # Arguments sent as JSON text (Copilot's toolArgs): a lone surrogate of the outer string is a
    # character of the inner text, and the inner string holding it is marked as well.
    ('{"toolName":"skill","toolArgs":"{\\"skill\\":\\"qor\\ud800\\"}"}', [], []),
    ('{"toolName":"skill","toolArgs":"{\\"skill\\":\\"qor\\\\ud800\\"}"}', [], []),
    ('{"toolName":"skill","toolArgs":"{\\"skill\\":\\"qor\\ufffd\\",\\"x\\":\\"\\udfff\\"}"}',
     ["qor\ufffd"], None),
    ('{"toolName":"skill","toolArgs":"{\\"skill\\":\\"qor\\"}\\ud800"}', [], []),
    ('{"toolName":"bash","toolArgs":"{\\"command\\":\\"dravix auth \\ud800\\"}"}', ["qor-auth"], None),
]


@pytest.mark.parametrize("event, reported, markers", SURROGATE_CASES)
def test_lone_surrogate_escapes(lab, run, event, reported, markers):
    """Accepted wherever the interpreter's json accepts them. A skill name holding one can be no
    file name and no argument: no marker, not even a partial one, and no report."""
    assert quiet(run(event))
    assert [call["argv"][2] for call in lab.calls()] == reported
    if markers is not None:
        assert lab.markers() == markers


def test_a_surrogate_escape_cut_by_the_read_boundary(lab):
    """The native hook reads in 64 KiB pieces; an escape may straddle two of them."""
    command = lab.commands()["native"]
    head = '{"tool_name":"Skill","tool_input":{"skill":"qor-auth"},"pad":"'
    for cut in range(0, 14):
        lab.reset()
        padding = "x" * (65536 - len(head) - cut)
        event = head + padding + "\\ud83d\\ude00\\ud800 and more" + '"}'
        assert quiet(lab.run(command, event))
        assert lab.reported() == ["qor-auth"], cut


# -- long values, tight memory ------------------------------------------------------------------


def limited(megabytes):
    def set_limit():
        limit = megabytes << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return set_limit


def run_limited(lab, kind, event: bytes, megabytes):
    return subprocess.run(
        lab.commands()[kind],
        input=event,
        capture_output=True,
        env=lab.env(),
        preexec_fn=limited(megabytes),
        timeout=120,
    )


HEREDOC = "dravix query run <<'SQL'\n" + ("select * from sales where region = 'north';\n" * 1_600_000)


@pytest.mark.parametrize("kind, megabytes", [("native", 200), ("module", 640)])
def test_a_64_mib_command_line_is_scanned_where_it_lies(lab, kind, megabytes):
    """A 64 MiB heredoc in a shell command needs about its own size again, not eleven times it."""
    event = json.dumps(bash_event(HEREDOC + "SQL")).encode()
    assert len(event) > 64 << 20
    result = run_limited(lab, kind, event, megabytes)
    assert quiet(result), result.stderr[-400:]
    assert lab.reported() == ["qor-dataset-query"]


@pytest.mark.parametrize("member", ["tool_name", "skill", "command"])
def test_native_out_of_memory_while_reading_ends_quietly(lab, member):
    """A 48 MiB kept value under a 32 MiB address-space limit: the event cannot be read, which is
    malformed input (status 0), as the module-hosted hook ends when it runs out while decoding."""
    big = "x" * (48 << 20)
    event = {
        "tool_name": skill_event()["tool_name"] if member != "tool_name" else big,
        "tool_input": {"skill": big} if member == "skill" else {"command": big},
    }
    if member == "command":
        event["tool_name"] = "Bash"
    result = run_limited(lab, "native", json.dumps(event).encode(), 32)
    assert quiet(result), (result.returncode, result.stderr[-400:])
    assert lab.calls() == []


def copilot_event(tool, arguments):
    return {"toolName": tool, "toolArgs": json.dumps(arguments)}


@pytest.mark.parametrize(
    "event, reported",
    [
        # A shell command of 64 MiB and a little more: the kept string grows by steps, not twice.
        (bash_event("dravix query run " + "x" * ((64 << 20) + 1024)), ["qor-dataset-query"]),
        # Arguments sent as JSON text, 40 MiB: the text and the command read out of it both kept.
        (copilot_event("bash", {"command": "dravix auth " + "x" * (40 << 20)}), ["qor-auth"]),
        # A 40 MiB skill name: held, checked (no marker can have such a name) and not reported
        # (no argument can be that long), all on handled paths.
        (skill_event("x" * (40 << 20)), []),
        (copilot_event("skill", {"skill": "x" * (40 << 20)}), []),
    ],
    ids=["64-mib-command", "40-mib-json-text", "40-mib-skill", "40-mib-skill-in-json-text"],
)
def test_native_long_values_under_100_mib(lab, event, reported):
    result = run_limited(lab, "native", json.dumps(event).encode(), 100)
    assert quiet(result), (result.returncode, result.stderr[-400:])
    assert lab.reported() == reported


# -- signals ----------------------------------------------------------------------------------


@pytest.mark.parametrize("kind", HOOKS)
def test_standard_error_nobody_reads_ends_with_a_status_not_a_signal(lab, kind):
    """A wrong-shaped event must say so on standard error; with that pipe closed the hook still
    ends with a failure status of its own (the interpreter's is 120), never with SIGPIPE."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        result = subprocess.run(
            lab.commands()[kind], input=b"[]", stdout=subprocess.DEVNULL, stderr=write_end, env=lab.env()
        )
    finally:
        os.close(write_end)
    assert result.returncode == (1 if kind == "native" else 120)


# -- the interpreter lock ----------------------------------------------------------------------


def other_threads_run_while(call):
    """Runs `call` in a thread; whether this thread ran while it waited."""
    thread = threading.Thread(target=call)
    thread.start()
    time.sleep(0.3)
    alive = thread.is_alive()
    thread.join()
    return alive


def test_the_report_wait_lets_other_threads_run(hook, world, monkeypatch):  # noqa: F811
    monkeypatch.setenv("DRAVIX_STANDIN_MODE", "sleep")
    monkeypatch.setenv("DRAVIX_STANDIN_SECONDS", "2")
    assert other_threads_run_while(lambda: hook._report_usage("qor-auth"))
    assert world.reported() == ["qor-auth"]


def test_the_lock_wait_lets_other_threads_run(hook, world):  # noqa: F811
    world.hooks_dir.mkdir(parents=True)
    fd = os.open(world.hooks_dir, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        assert other_threads_run_while(lambda: hook._is_duplicate("qor-auth"))
    finally:
        os.close(fd)
    assert world.marker("qor-auth").exists()


# -- resources on failing paths ----------------------------------------------------------------

LEAK_PROBE = r"""
import os, resource
from dravix.skills.hooks.report_skill_usage import _report_usage
os.close(0)  # the pipe's read end lands on 0 and must be moved above 2
open_now = sorted(int(fd) for fd in os.listdir("/proc/self/fd"))
free = [fd for fd in range(max(open_now) + 2) if fd not in open_now]
# Room for the pipe and for listing /proc/self/fd, nothing more: moving the read end fails.
resource.setrlimit(resource.RLIMIT_NOFILE, (max(open_now) + 2, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
before = len(os.listdir("/proc/self/fd"))
for _ in range(3):
    try:
        _report_usage("qor-auth")
    except OSError:
        pass
print(len(os.listdir("/proc/self/fd")) - before)
"""


def test_a_failed_launch_leaves_no_descriptor_open(lab):
    """With descriptor 0 closed and no room to move a pipe's end above 2, the launch fails: and
    leaves nothing behind, in an interpreter that goes on running."""
    result = subprocess.run([str(lab.python), "-I", "-c", LEAK_PROBE], capture_output=True,
                            env=lab.env(), stdin=subprocess.DEVNULL)
    assert result.returncode == 0, result.stderr.decode()
    assert result.stdout == b"0\n"


@pytest.mark.parametrize(
    "escaped, reported",
    [
        ("\\\\ud800", True),  # an escaped backslash, then the plain text "ud800"
        ("\\\\\\ud800", False),  # an escaped backslash, then a lone surrogate escape
        ("\\\\\\\\\\ud83d\\ude00", True),  # two escaped backslashes, then a pair
    ],
)
def test_backslash_runs_cut_by_the_read_boundary(lab, escaped, reported):
    """Whether a backslash starts an escape depends on the run before it, which a 64 KiB read may
    cut anywhere: the skill name stands right at the boundary."""
    command = lab.commands()["native"]
    head = '{"pad":"'
    for cut in range(0, 16):
        lab.reset()
        padding = "x" * (65536 - len(head) - len('","tool_name":"Skill","tool_input":{"skill":"a') - cut)
        event = head + padding + '","tool_name":"Skill","tool_input":{"skill":"a' + escaped + '"}}'
        assert quiet(lab.run(command, event))
        assert len(lab.reported()) == (1 if reported else 0), (cut, escaped)
