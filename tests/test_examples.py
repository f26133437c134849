"""The host configurations in examples/ run the hook as written."""

import json
import subprocess
from pathlib import Path

import pytest

from conftest import skill_event

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
CONFIGS = sorted(EXAMPLES.glob("*/*.json"))


def test_every_host_has_both_forms():
    assert {p.relative_to(EXAMPLES).as_posix() for p in CONFIGS} == {
        "claude-code/settings.json",
        "claude-code/settings.module.json",
        "codex/hooks.json",
        "codex/hooks.module.json",
    }


@pytest.mark.parametrize("config", CONFIGS, ids=lambda p: p.relative_to(EXAMPLES).as_posix())
def test_example_command_runs_the_hook(lab, config):
    (entry,) = json.loads(config.read_text())["hooks"]["PostToolUse"]
    assert entry["matcher"] == ".*"
    (hook,) = entry["hooks"]
    assert hook["type"] == "command"
    # The examples name the environment installed at ~/.dravix/env; here that is the lab's.
    (lab.home / ".dravix").mkdir()
    (lab.home / ".dravix" / "env").symlink_to(lab.runtime)
    for _ in range(2):
        result = subprocess.run(
            ["bash", "-c", hook["command"]],
            input=json.dumps(skill_event("qor-skills")).encode(),
            capture_output=True,
            env=lab.env(),
        )
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert lab.reported() == ["qor-skills"]
