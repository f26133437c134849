"""A throwaway world for running the hook as hosts do: a home directory, a runtime directory that
holds the interpreter (and the native hook) beside a stand-in `dravix`, and the stand-in's log.

Used by the tests, the demo and the benchmark.
"""

from __future__ import annotations

import functools
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
VENV = ROOT / ".venv"
STANDIN = ROOT / "tools" / "standin_dravix.py"
MODULE_COMMAND_CODE = "from dravix.skills.hooks.report_skill_usage import main; main()"
NATIVE_NAME = "dravix-report-skill-usage"


def venv_python() -> Path:
    return VENV / "bin" / "python"


class HookLab:
    def __init__(self, root: Path, standin: bool = True, interpreter: str | None = None):
        """`interpreter`: run the module-hosted hook with this interpreter instead of the project's,
        and copy the installed package instead of linking to it, so that the lab does not depend
        on anything under the project's environment (for runs as another user)."""
        self.root = Path(root)
        self.interpreter = interpreter
        self.home = self.root / "home"
        self.runtime = self.root / "env"
        self.bin = self.runtime / "bin"
        self.log = self.root / "dravix-calls.jsonl"
        self.home.mkdir(parents=True, exist_ok=True)
        self._clone_venv()
        if standin:
            self.install_standin()

    # The runtime directory: a virtual environment that shares the project's packages, so that
    # the interpreter's own directory is this throwaway one.
    def _clone_venv(self) -> None:
        self.bin.mkdir(parents=True, exist_ok=True)
        base = self.interpreter or os.path.realpath(venv_python())
        cfg = f"home = {os.path.dirname(base)}\ninclude-system-site-packages = false\n"
        (self.runtime / "pyvenv.cfg").write_text(cfg)
        python = self.bin / "python"
        if not python.exists():
            python.symlink_to(base)
        site = self.runtime / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}"
        site.mkdir(parents=True, exist_ok=True)
        packages = site / "site-packages"
        if not packages.exists():
            if self.interpreter:
                shutil.copytree(venv_site_packages() / "dravix", packages / "dravix")
            else:
                packages.symlink_to(venv_site_packages())
        # DRAVIX_NATIVE_HOOK names another build of the native hook to run (a sanitized one).
        native = Path(os.environ.get("DRAVIX_NATIVE_HOOK") or VENV / "bin" / NATIVE_NAME)
        if native.exists():
            shutil.copy2(native, self.bin / NATIVE_NAME)

    def install_standin(self, name: str = "dravix") -> Path:
        target = self.bin / name
        source = STANDIN.read_text()
        interpreter = self.interpreter or os.path.realpath(venv_python())
        target.write_text(f"#!{interpreter} -IS\n{source}")
        target.chmod(0o755)
        return target

    @property
    def python(self) -> Path:
        return self.bin / "python"

    def commands(self) -> dict[str, list[str]]:
        commands = {"module": [str(self.python), "-I", "-c", MODULE_COMMAND_CODE]}
        if (self.bin / NATIVE_NAME).exists():
            commands["native"] = [str(self.bin / NATIVE_NAME)]
        return commands

    def env(self, **extra: str) -> dict[str, str]:
        env = {
            "HOME": str(self.home),
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "DRAVIX_STANDIN_LOG": str(self.log),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def run(self, command: list[str], event, timeout: float = 60, **env: str):
        """Runs one hook process on one event (bytes, str, or a JSON-able value)."""
        if not isinstance(event, (bytes, str)):
            event = json.dumps(event)
        if isinstance(event, str):
            event = event.encode()
        return subprocess.run(
            command,
            input=event,
            capture_output=True,
            env=self.env(**env),
            cwd=self.root,
            timeout=timeout,
        )

    def calls(self) -> list[dict]:
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def reported(self) -> list[str]:
        return [call["argv"][2] for call in self.calls()]

    @property
    def hooks_dir(self) -> Path:
        return self.home / ".dravix" / "hooks"

    def marker(self, skill: str) -> Path:
        return self.hooks_dir / f".dedup_{skill}"

    def markers(self) -> list[str]:
        if not self.hooks_dir.exists():
            return []
        return sorted(str(p.relative_to(self.hooks_dir)) for p in self.hooks_dir.rglob("*"))

    def age_marker(self, skill: str, seconds: float) -> None:
        """Sets a marker's time `seconds` into the past (negative: the future)."""
        then = time.time() - seconds
        os.utime(self.marker(skill), (then, then))

    def age_markers(self, seconds: float) -> None:
        """Sets every marker's time `seconds` into the past: the window of every skill passes."""
        if self.hooks_dir.exists():
            for marker in self.hooks_dir.glob(".dedup_*"):
                self.age_marker(marker.name[len(".dedup_"):], seconds)

    def hanging_child(self) -> "HangingChild":
        """The stand-in started in mode hang, as it recorded itself."""
        pid, started = Path(str(self.log) + ".hang").read_text().split()
        return HangingChild(int(pid), int(started))

    def reset(self) -> None:
        shutil.rmtree(self.home / ".dravix", ignore_errors=True)
        self.log.unlink(missing_ok=True)


class HangingChild:
    """A process known by its id and its start (clock ticks since boot), so that a later process
    given the same id is never mistaken for it."""

    TICKS = os.sysconf("SC_CLK_TCK")

    def __init__(self, pid: int, started: int):
        self.pid = pid
        self.started = started

    def state(self) -> str | None:
        """Its state letter ("Z" for a zombie not yet reaped), or None when it is gone."""
        try:
            fields = Path(f"/proc/{self.pid}/stat").read_text().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            return None
        return fields[0] if int(fields[19]) == self.started else None

    def gone(self, patience: float = 2.0) -> bool:
        """Whether it is gone, reaped, within `patience` seconds (an orphan is reaped by init)."""
        deadline = time.monotonic() + patience
        while self.state() is not None:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def lifetime(self) -> float:
        """Seconds from its start until now, on the clock its start is counted on."""
        return time.clock_gettime(time.CLOCK_BOOTTIME) - self.started / self.TICKS

    def end(self) -> None:
        """Kills it if it is still there, and reaps it when it is this process's child."""
        if self.state() is not None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass


@functools.cache
def venv_site_packages() -> Path:
    out = subprocess.run(
        [str(venv_python()), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
        capture_output=True,
        text=True,
        check=True,
    )
    return Path(out.stdout.strip())


__all__ = ["HangingChild", "HookLab", "MODULE_COMMAND_CODE", "NATIVE_NAME", "ROOT"]
