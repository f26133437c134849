"""main, _is_duplicate and _report_usage called in-process, as other code of the interpreter may."""

import importlib.util
import io
import os
import pwd
import shutil
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

from conftest import MODULE_NAME, skill_event


class FakeStdin:
    def __init__(self, data: bytes):
        self.buffer = io.BytesIO(data)


@pytest.fixture
def world(hook, lab, monkeypatch):
    """The module pointed at the lab: its home, and an interpreter path in the lab's runtime."""
    monkeypatch.setenv("HOME", str(lab.home))
    monkeypatch.setenv("DRAVIX_STANDIN_LOG", str(lab.log))
    monkeypatch.setattr(hook.sys, "executable", str(lab.python))
    return lab


def run_main(hook, monkeypatch, data: bytes):
    monkeypatch.setattr(hook.sys, "stdin", FakeStdin(data))
    return hook.main()


@pytest.mark.parametrize("data", [b"", b"{", b"\xff", b'{"a": NaN}', b"[1] [2]"])
def test_main_ends_malformed_input_with_exit_zero(hook, world, monkeypatch, data):
    with pytest.raises(SystemExit) as caught:
        run_main(hook, monkeypatch, data)
    assert caught.value.code == 0
    assert world.calls() == []


def test_main_without_stdin_exits_zero(hook, monkeypatch):
    monkeypatch.setattr(hook.sys, "stdin", None)
    with pytest.raises(SystemExit) as caught:
        hook.main()
    assert caught.value.code == 0


def test_main_calls_the_module_functions_by_name(hook, world, monkeypatch):
    calls = []
    hook._resolve_skill_name = lambda data: calls.append(("resolve", data)) or "custom"
    hook._is_duplicate = lambda name: calls.append(("duplicate", name)) or False
    hook._report_usage = lambda name: calls.append(("report", name))
    assert run_main(hook, monkeypatch, b'{"tool_name": "Read"}') is None
    assert calls == [("resolve", {"tool_name": "Read"}), ("duplicate", "custom"), ("report", "custom")]


def test_main_decodes_with_the_module_json(hook, world, monkeypatch):
    class Json:
        @staticmethod
        def loads(raw, parse_constant):
            assert raw == "anything"
            return skill_event("from-custom-json")

    hook.json = Json
    assert run_main(hook, monkeypatch, b"anything") is None
    assert world.reported() == ["from-custom-json"]


@pytest.mark.parametrize("result, code", [(None, 0), ("", 0)])
def test_main_ends_with_exit_zero_for_no_skill(hook, world, monkeypatch, result, code):
    hook._resolve_skill_name = lambda data: result
    with pytest.raises(SystemExit) as caught:
        run_main(hook, monkeypatch, b"{}")
    assert caught.value.code == code


def test_main_ends_with_exit_zero_for_a_duplicate(hook, world, monkeypatch):
    hook._is_duplicate = lambda name: True
    hook._report_usage = lambda name: pytest.fail("a duplicate was reported")
    with pytest.raises(SystemExit) as caught:
        run_main(hook, monkeypatch, b'{"tool_name": "mcp__x__auth_logout"}')
    assert caught.value.code == 0


def test_main_discards_ordinary_report_errors_only(hook, world, monkeypatch):
    def failing(name):
        raise OSError("no dravix")

    hook._report_usage = failing
    assert run_main(hook, monkeypatch, b'{"tool_name": "mcp__x__auth_logout"}') is None

    def interrupted(name):
        raise KeyboardInterrupt

    hook._report_usage = interrupted
    world.reset()
    with pytest.raises(KeyboardInterrupt):
        run_main(hook, monkeypatch, b'{"tool_name": "mcp__x__auth_logout"}')


def test_main_lets_resolution_errors_through(hook, world, monkeypatch):
    with pytest.raises(TypeError, match="expected dict, got list"):
        run_main(hook, monkeypatch, b"[]")


def test_is_duplicate_reads_the_window_at_call_time(hook, world):
    assert hook._is_duplicate("qor-auth") is False
    world.age_marker("qor-auth", 100)
    hook._DEDUP_SECONDS = 1000
    assert hook._is_duplicate("qor-auth") is True
    hook._DEDUP_SECONDS = 10.5
    assert hook._is_duplicate("qor-auth") is False
    assert hook._is_duplicate("qor-auth") is True


def test_is_duplicate_guard_absorbs_ordinary_errors_only(hook, world):
    hook._is_duplicate("qor-auth")

    class Window:
        def __init__(self, error):
            self.error = error

        def __gt__(self, other):
            raise self.error

    hook._DEDUP_SECONDS = Window(ValueError("bad window"))
    assert hook._is_duplicate("qor-auth") is False
    hook._DEDUP_SECONDS = Window(KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        hook._is_duplicate("qor-auth")


def test_home_directory_from_the_user_database(hook, monkeypatch):
    """Without HOME, the user database names the home; nothing of the test is left there."""
    monkeypatch.delenv("HOME")
    home = pwd.getpwuid(os.getuid()).pw_dir
    dravix_dir = os.path.join(home, ".dravix")
    existed = os.path.exists(dravix_dir)
    name = f"x-home-probe-{os.getpid()}"
    marker = os.path.join(dravix_dir, "hooks", f".dedup_{name}")
    try:
        assert hook._is_duplicate(name) is False
        assert os.path.isfile(marker)
    finally:
        if existed:
            if os.path.exists(marker):
                os.unlink(marker)
        else:
            shutil.rmtree(dravix_dir, ignore_errors=True)


def test_report_usage_uses_the_interpreter_path_at_call_time(hook, world, monkeypatch):
    assert hook._report_usage("qor-auth") is None
    assert world.reported() == ["qor-auth"]
    monkeypatch.setattr(hook.sys, "executable", str(world.root / "elsewhere" / "python"))
    with pytest.raises(FileNotFoundError):
        hook._report_usage("qor-auth")


def test_report_usage_errors(hook, world, monkeypatch):
    with pytest.raises(ValueError, match="embedded null byte"):
        hook._report_usage("a\0b")
    monkeypatch.setattr(hook.sys, "executable", None)
    with pytest.raises(TypeError):
        hook._report_usage("qor-auth")
    assert world.calls() == []


def test_report_usage_with_an_empty_interpreter_path_searches_path(hook, world, monkeypatch):
    monkeypatch.setattr(hook.sys, "executable", "")
    monkeypatch.setenv("PATH", str(world.bin))
    monkeypatch.chdir(world.root)
    hook._report_usage("qor-skills")
    assert world.reported() == ["qor-skills"]


@pytest.mark.slow
def test_report_usage_time_out_raises(hook, world, monkeypatch):
    """The hung child is killed and reaped before the error is raised, having lived 10 s (from its
    own start) give or take a second."""
    monkeypatch.setenv("DRAVIX_STANDIN_MODE", "hang")
    start = time.monotonic()
    try:
        with pytest.raises(TimeoutError, match="timed out after 10 seconds"):
            hook._report_usage("qor-auth")
        elapsed = time.monotonic() - start
        child = world.hanging_child()
        assert child.state() is None, f"the child {child.pid} is still there ({child.state()})"
        assert 9 <= child.lifetime() <= 11
        assert 9.5 < elapsed < 15
    finally:
        if Path(str(world.log) + ".hang").exists():
            world.hanging_child().end()


def test_main_program_rule(lab):
    """Run as the main program, start-up calls main on the event."""
    script = textwrap.dedent(
        f"""
        import importlib.util
        spec = importlib.util.find_spec({MODULE_NAME!r})
        module = importlib.util.module_from_spec(spec)
        module.__name__ = "__main__"
        spec.loader.exec_module(module)
        print("start-up finished")
        """
    )
    result = subprocess.run(
        [str(lab.python), "-I", "-c", script],
        input=b'{"tool_name": "mcp__dravix__skills_list"}',
        capture_output=True,
        env=lab.env(),
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, b"start-up finished\n", b"")
    assert lab.reported() == ["qor-skills"]

    # An exit request and an error leave start-up with main.
    result = subprocess.run(
        [str(lab.python), "-I", "-c", script], input=b"{}", capture_output=True, env=lab.env()
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    result = subprocess.run(
        [str(lab.python), "-I", "-c", script], input=b"[]", capture_output=True, env=lab.env()
    )
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[-1].startswith("TypeError: Argument 'data'")


def test_names_the_file_system_cannot_encode(hook, world):
    """A lone surrogate that no file name can carry answers False with no marker; the report of
    it fails, and main would drop that failure."""
    assert hook._is_duplicate("qor\ud800") is False
    assert world.markers() == []
    with pytest.raises(UnicodeEncodeError):
        hook._report_usage("qor\ud800")
    assert world.calls() == []
