import contextlib
import importlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

from hooklab import HookLab  # noqa: E402

MODULE_NAME = "dravix.skills.hooks.report_skill_usage"


@pytest.fixture
def hook():
    """The installed module, with its names restored after each test."""
    module = importlib.import_module(MODULE_NAME)
    saved = dict(vars(module))
    yield module
    for name in list(vars(module)):
        if name not in saved:
            delattr(module, name)
    vars(module).update(saved)


@pytest.fixture
def lab(tmp_path):
    return HookLab(tmp_path)


HOOKS = ["module", "native"]


@pytest.fixture(params=HOOKS)
def hook_command(request, lab):
    """The command line of each hook, run in the lab."""
    commands = lab.commands()
    if request.param not in commands:
        pytest.fail(f"the {request.param} hook is not built")
    return commands[request.param]


def skill_event(name="qor-auth"):
    return {"tool_name": "Skill", "tool_input": {"skill": name}}


def bash_event(command):
    return {"tool_name": "Bash", "tool_input": {"command": command}}


@contextlib.contextmanager
def ended(procs):
    """The processes a test started (subprocess.Popen), killed and reaped on every path."""
    try:
        yield procs
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()


def resident_kib():
    """This process's resident memory now, in KiB. Not the peak (ru_maxrss), which an earlier test
    in the same process may already have raised beyond anything a later leak reaches."""
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS in /proc/self/status")


def quiet(result):
    """Status 0 and not a word: how every handled run ends."""
    return (result.returncode, result.stdout, result.stderr) == (0, b"", b"")


# -- preconditions ----------------------------------------------------------------------------

# Set by `make test` (and so in CI): there a test whose precondition is missing fails, with the
# reason; a developer running one file by hand sees a skip instead.
REQUIRE_ALL = bool(os.environ.get("DRAVIX_REQUIRE_ALL"))


def missing(reason, module_level=False):
    """Ends the test (or the whole file) for a missing precondition."""
    if REQUIRE_ALL:
        pytest.fail(f"{reason} (make test requires it)", pytrace=False)
    pytest.skip(reason, allow_module_level=module_level)


def require_private_mounts():
    """A private mount namespace, where a test may bind files over the system's own."""
    if shutil.which("unshare") is None:
        missing("unshare (util-linux) is needed for a private mount namespace")
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        missing(f"this machine gives no private mount namespace: {probe.stderr.decode().strip()}")


def with_home_in_user_database(command, home, scratch):
    """`command` run in a private mount namespace whose /etc/passwd (a copy in `scratch`) names
    `home` as the current user's home directory: the user database answers without the real home
    being read or written."""
    require_private_mounts()
    passwd = Path(scratch) / "passwd"
    uid = str(os.getuid())
    rows = []
    for line in Path("/etc/passwd").read_text().splitlines():
        fields = line.split(":")
        if len(fields) >= 7 and fields[2] == uid:
            fields[5] = str(home)
        rows.append(":".join(fields))
    passwd.write_text("\n".join(rows) + "\n")
    script = f'mount --bind "{passwd}" /etc/passwd && exec "$@"'
    return ["unshare", "-m", "sh", "-c", script, "sh", *command]
