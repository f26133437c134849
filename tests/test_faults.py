"""Faults of the machine around the hook, for both hooks: each ends as designed, with status 0
and silence on every handled path, the use reported or not as the window says.

Permission faults are run as an unprivileged user (root ignores permission bits), in a lab that
user can use: a copy of the hook run by the system's interpreter."""

import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import HOOKS, HookLab, quiet, skill_event, with_home_in_user_database

SYSTEM_PYTHON = "/usr/bin/python3.11"
NOBODY = 65534
NO_SUCH_USER = 54321


# -- runs as another user ---------------------------------------------------------------------


@pytest.fixture
def user_lab():
    """A lab owned by an unprivileged user, outside root's private temporary directories."""
    if not os.path.exists(SYSTEM_PYTHON):
        pytest.fail(f"{SYSTEM_PYTHON} is needed to run the module-hosted hook as another user")
    root = Path(tempfile.mkdtemp(prefix="dravix-user-lab-"))
    root.chmod(0o755)
    lab = HookLab(root, interpreter=SYSTEM_PYTHON)
    chown_tree(root, NOBODY)
    yield lab
    shutil.rmtree(root, ignore_errors=True)


def chown_tree(path: Path, uid: int):
    for dirpath, dirnames, filenames in os.walk(path):
        for name in [dirpath, *(os.path.join(dirpath, n) for n in dirnames + filenames)]:
            os.lchown(name, uid, uid)


def run_as(lab, kind, event, uid=NOBODY, **env):
    return subprocess.run(
        lab.commands()[kind],
        input=json.dumps(event).encode(),
        capture_output=True,
        env=lab.env(**env),
        cwd=lab.root,
        user=uid,
        group=uid,
        extra_groups=[],
        timeout=60,
    )


@pytest.mark.parametrize("kind", HOOKS)
def test_read_only_home_reports_every_use(user_lab, kind):
    os.chown(user_lab.home, 0, 0)
    user_lab.home.chmod(0o755)
    for _ in range(2):
        assert quiet(run_as(user_lab, kind, skill_event()))
    assert user_lab.reported() == ["qor-auth", "qor-auth"]
    assert not (user_lab.home / ".dravix").exists()


@pytest.mark.parametrize("kind", HOOKS)
def test_unsearchable_hooks_directory_reports_every_use(user_lab, kind):
    user_lab.hooks_dir.mkdir(parents=True)
    user_lab.marker("qor-auth").touch()  # fresh: it would suppress, could it be seen
    user_lab.hooks_dir.chmod(0o700)  # root's, so the user cannot search it
    for _ in range(2):
        assert quiet(run_as(user_lab, kind, skill_event()))
    assert user_lab.reported() == ["qor-auth", "qor-auth"]


@pytest.mark.parametrize("kind", HOOKS)
def test_empty_home_means_the_root_directory(user_lab, kind):
    """HOME set but empty stands for "/", where the user may not write: every use is reported."""
    for _ in range(2):
        assert quiet(run_as(user_lab, kind, skill_event(), HOME=""))
    assert user_lab.reported() == ["qor-auth", "qor-auth"]
    assert not Path("/.dravix").exists()


@pytest.mark.parametrize("kind", HOOKS)
def test_no_home_directory_at_all(user_lab, kind):
    chown_tree(user_lab.root, NO_SUCH_USER)
    result = run_as(user_lab, kind, skill_event(), uid=NO_SUCH_USER, HOME=None)
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[-1] == "RuntimeError: Could not determine home directory."
    assert user_lab.calls() == []


@pytest.mark.parametrize("kind", HOOKS)
def test_home_unset_the_user_database_answers(lab, kind, tmp_path):
    """Without HOME the user database names the home: run in a private mount namespace whose
    /etc/passwd gives the user the lab's home."""
    command = with_home_in_user_database(lab.commands()[kind], lab.home, tmp_path)
    for _ in range(2):
        result = subprocess.run(
            command, input=json.dumps(skill_event()).encode(), capture_output=True, env=lab.env(HOME=None)
        )
        assert quiet(result), result.stderr
    assert lab.reported() == ["qor-auth"]
    assert lab.markers() == [".dedup_qor-auth"]


# -- a system without /proc ------------------------------------------------------------------


def without_proc(command, cwd=None):
    """The command in a private mount namespace whose /proc is an empty directory."""
    if shutil.which("unshare") is None:
        pytest.fail("unshare (util-linux) is needed")
    probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs none /proc"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"no private mount namespace here: {probe.stderr.decode().strip()}")
    return ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && cd "$0" && exec "$@"',
            str(cwd or "/"), *command]


FEXECVE = "import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[2:], os.environ)"


@pytest.mark.parametrize("named", ["absolute", "on PATH", "relative", "through a link", "by descriptor"])
def test_runtime_directory_without_proc(lab, tmp_path, named):
    """The native hook finds dravix beside itself from what the kernel was asked to run; started
    from a descriptor (that path is then /dev/fd/N, which leads nowhere without /proc), from the
    name it was started by, looked up on PATH."""
    hook = lab.bin / "dravix-report-skill-usage"
    links = tmp_path / "links"
    links.mkdir()
    (links / hook.name).symlink_to(hook)
    path = f"{lab.bin}:/usr/bin:/bin"
    command, cwd, source = {
        "absolute": ([str(hook)], None, "AT_EXECFN"),
        "on PATH": ([hook.name], None, "AT_EXECFN"),
        "relative": ([f"./{hook.name}"], lab.bin, "AT_EXECFN"),
        "through a link": ([str(links / hook.name)], None, "AT_EXECFN"),
        "by descriptor": ([str(lab.python), "-c", FEXECVE, str(hook), hook.name], None, "argv[0]"),
    }[named]
    for _ in range(2):
        assert quiet(lab.run(without_proc(command, cwd), skill_event(), PATH=path))
    assert lab.reported() == ["qor-auth"]
    check = lab.run(without_proc([*command, "--check"], cwd), b"", PATH=path)
    assert f"ok       runtime directory {lab.bin} (from {source})" in check.stdout.decode()


# -- the marker itself ------------------------------------------------------------------------


@pytest.fixture(params=HOOKS)
def run(request, lab):
    command = lab.commands()[request.param]
    return lambda event=None, **kw: lab.run(command, skill_event() if event is None else event, **kw)


@pytest.mark.parametrize("when, suppressed", [(4_102_444_800 * 2, True), (0, False), (-86400, False)])
def test_marker_times_far_away(lab, run, when, suppressed):
    assert quiet(run())
    os.utime(lab.marker("qor-auth"), (when, when))
    assert quiet(run())
    assert len(lab.calls()) == (1 if suppressed else 2)


@pytest.mark.parametrize(
    "name, marker",
    [
        ("qor-auth/", ".dedup_qor-auth"),
        ("team//qor-auth", ".dedup_team/qor-auth"),
        ("./qor-auth", ".dedup_./qor-auth"),
        ("team/./qor-auth", ".dedup_team/qor-auth"),
        (".", ".dedup_."),
    ],
)
def test_names_with_slashes_and_dots(lab, run, name, marker):
    for _ in range(2):
        assert quiet(run(skill_event(name)))
    assert lab.reported() == [name]
    assert (lab.hooks_dir / marker).exists()


# -- the child --------------------------------------------------------------------------------


def test_child_writing_64_mib_to_each_stream(lab, run):
    result = run(DRAVIX_STANDIN_MODE="flood", DRAVIX_STANDIN_BYTES=str(64 << 20))
    assert quiet(result)
    assert lab.reported() == ["qor-auth"]


def running(pid: int) -> bool:
    """Whether a process runs: it exists and is no zombie waiting to be reaped."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0]
    except FileNotFoundError:
        return False
    return state not in ("Z", "X")


@pytest.mark.slow
def test_grandchild_holding_the_pipes_open(lab, run):
    """At the time-out the child's whole process group ends, the grandchild holding the pipes
    with it."""
    start = time.monotonic()
    pid_file = Path(str(lab.log) + ".grandchild")
    try:
        assert quiet(run(DRAVIX_STANDIN_MODE="grandchild"))
        assert 9.5 < time.monotonic() - start < 15
        assert lab.reported() == ["qor-auth"]
        pid = int(pid_file.read_text())
        deadline = time.monotonic() + 2
        while running(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert not running(pid)
    finally:
        if pid_file.exists() and running(int(pid_file.read_text())):
            os.kill(int(pid_file.read_text()), signal.SIGKILL)


def test_detached_helper_left_alone(lab, run):
    """A report that ends in time and leaves a helper of its own session behind: not touched."""
    pid_file = Path(str(lab.log) + ".grandchild")
    try:
        assert quiet(run(DRAVIX_STANDIN_MODE="detached"))
        assert lab.reported() == ["qor-auth"]
        assert running(int(pid_file.read_text()))
    finally:
        if pid_file.exists() and running(int(pid_file.read_text())):
            os.kill(int(pid_file.read_text()), signal.SIGKILL)


# -- standard input ---------------------------------------------------------------------------


@pytest.mark.parametrize("kind", HOOKS)
@pytest.mark.parametrize("stdin", ["closed", "directory"])
def test_unreadable_standard_input(lab, kind, stdin):
    if stdin == "directory":
        fd = os.open(lab.root, os.O_RDONLY | os.O_DIRECTORY)
        options = {"stdin": fd}
    else:
        fd = None
        options = {"stdin": subprocess.DEVNULL, "preexec_fn": lambda: os.close(0)}
    try:
        result = subprocess.run(lab.commands()[kind], capture_output=True, env=lab.env(), **options)
    finally:
        if fd is not None:
            os.close(fd)
    if kind == "module" and stdin == "directory":
        # The interpreter itself refuses to start on a directory, before any hook code runs.
        assert result.returncode != 0 and b"is a directory" in result.stderr
    else:
        assert quiet(result)
    assert lab.calls() == [] and lab.markers() == []


def test_64_mib_event(lab, run):
    big = {"tool_name": "Read", "tool_response": {"content": "x\\\"y\n" * (16 << 20)}}
    assert quiet(run(big))
    assert lab.calls() == []
    big["tool_name"] = "Skill"
    big["tool_input"] = {"skill": "qor-skills"}
    assert quiet(run(big))
    assert lab.reported() == ["qor-skills"]


# -- resources --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kind, limit, works",
    [("native", 4, False), ("native", 8, True), ("module", 8, False), ("module", 16, True)],
)
def test_few_descriptors_left(lab, kind, limit, works):
    """With too few descriptors for the lock, the marker, the pipes or the child, the hook still
    ends quietly; with a few more, it does all of its work."""

    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    for _ in range(2):
        result = subprocess.run(
            lab.commands()[kind],
            input=json.dumps(skill_event()).encode(),
            capture_output=True,
            env=lab.env(),
            preexec_fn=low_limit,
        )
        assert quiet(result), result.stderr
    if works:
        assert lab.markers() == [".dedup_qor-auth"]
        assert lab.reported() == ["qor-auth"]
