"""Load: many hooks at once, and a long run of events, with nothing lost and nothing left over."""

import ctypes
import io
import json
import os
import signal
import subprocess
import traceback

import pytest

from conftest import HOOKS, bash_event, ended, resident_kib, skill_event

SKILLS = [f"skill-{n}" for n in range(8)]


def quick_standin(lab):
    """A stand-in dravix that only logs, so that thousands of reports stay cheap."""
    path = lab.bin / "dravix"
    path.write_text('#!/bin/sh\nprintf \'{"argv": ["%s", "%s", "%s"]}\\n\' "$1" "$2" "$3" >> "$DRAVIX_STANDIN_LOG"\n')
    path.chmod(0o755)


@pytest.mark.parametrize("kind", HOOKS)
def test_64_hooks_at_once_over_8_skills_report_each_skill_once(lab, kind):
    with ended([]) as procs:
        for _ in range(64):
            procs.append(subprocess.Popen(lab.commands()[kind], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, env=lab.env()))
        for n, proc in enumerate(procs):
            proc.stdin.write(json.dumps(skill_event(SKILLS[n % 8])).encode())
        for proc in procs:
            proc.stdin.close()
        outcomes = [(proc.wait(timeout=120), proc.stdout.read(), proc.stderr.read()) for proc in procs]
    assert outcomes == [(0, b"", b"")] * 64
    assert sorted(lab.reported()) == SKILLS


def events(count):
    """Skill uses of 8 skills among tool calls that are none, as a long session brings them."""
    for n in range(count):
        if n % 3 == 0:
            yield {"tool_name": "Read", "tool_input": {"file_path": f"/src/{n}.py"}}
        elif n % 3 == 1:
            yield skill_event(SKILLS[n % 8])
        else:
            yield bash_event(f"dravix auth token status --n {n}")


def become_subreaper():
    """Orphans of the hooks are reparented here, where a zombie would show."""
    libc = ctypes.CDLL(None, use_errno=True)
    assert libc.prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER


def assert_no_zombies():
    try:
        assert os.waitpid(-1, os.WNOHANG) == (0, 0), "a child was left behind"
    except ChildProcessError:
        pass


def open_fds():
    return sorted(os.listdir("/proc/self/fd"))


def in_a_subreaper(work):
    """Runs work() in a forked helper process that is a child subreaper, then checks that no
    zombie was left there; raises here what failed there. The test's own process stays as it was,
    and the helper is killed and reaped however the test ends."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the helper
        os.close(read_end)
        status = 0
        try:
            become_subreaper()
            work()
            assert_no_zombies()
        except BaseException:
            os.write(write_end, traceback.format_exc().encode())
            status = 1
        os._exit(status)
    os.close(write_end)
    reaped = False
    try:
        with os.fdopen(read_end, "rb") as failure:
            told = failure.read().decode()
        _, status = os.waitpid(pid, 0)
        reaped = True
        assert status == 0, told
    finally:
        if not reaped:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)


@pytest.mark.slow
def test_10000_native_hook_processes_in_a_row(lab):
    quick_standin(lab)
    command = lab.commands()["native"]

    def work():
        for n, event in enumerate(events(10_000)):
            if n % 500 == 0:
                lab.age_markers(60)
            result = lab.run(command, event)
            assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")

    in_a_subreaper(work)
    assert lab.markers() == sorted(f".dedup_{s}" for s in SKILLS + ["qor-auth"])
    assert len(lab.calls()) == 9 * 20  # each skill once per window, 20 windows


def test_10000_events_through_main_in_one_interpreter(hook, lab, monkeypatch):
    """The module's functions, called 10,000 times in one process: no descriptor, child or
    memory is left behind."""
    quick_standin(lab)
    monkeypatch.setenv("HOME", str(lab.home))
    monkeypatch.setenv("DRAVIX_STANDIN_LOG", str(lab.log))
    monkeypatch.setattr(hook.sys, "executable", str(lab.python))

    class Stdin:
        buffer = None

    def run(batch):
        for n, event in enumerate(batch):
            if n % 500 == 0:
                lab.age_markers(60)
            Stdin.buffer = io.BytesIO(json.dumps(event).encode())
            monkeypatch.setattr(hook.sys, "stdin", Stdin)
            try:
                hook.main()
            except SystemExit as exit:
                assert exit.code == 0

    all_events = list(events(10_000))
    run(all_events[:1000])
    fds = open_fds()
    before = resident_kib()
    run(all_events[1000:])
    assert open_fds() == fds
    assert resident_kib() - before < 4096
    assert_no_zombies()
    assert lab.markers() == sorted(f".dedup_{s}" for s in SKILLS + ["qor-auth"])
    assert len(lab.calls()) == 9 * 20
