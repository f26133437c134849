import importlib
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


def quiet(result):
    """Status 0 and not a word: how every handled run ends."""
    return (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
