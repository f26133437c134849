"""Runs an instrumented build of the native hook on typical events, so that the compiler can lay
out the final build by the profile it leaves. Called by the build; takes the instrumented program
and the profile directory.

The events are what hosts send most: tool calls that are no skill use, small and large (a file's
source text in the response, as the Read tool returns it), and a few skill uses.
"""

import json
import subprocess
import sys
import tempfile
from pathlib import Path

from source_text import PROJECT, STDLIB, source_text


def events():
    read = {
        "session_id": "00000000-0000-0000-0000-000000000000",
        "cwd": "/home/dev/project",
        "hook_event_name": "PostToolUse",
        "tool_name": "Read",
        "tool_input": {"file_path": "/home/dev/project/src/main.cc"},
    }
    for size in (1 << 10, 64 << 10, 1 << 20):
        content = source_text(size, (PROJECT, STDLIB))
        yield {**read, "tool_response": {"type": "text", "file": {"content": content}}}
    yield {**read, "tool_name": "Bash", "tool_input": {"command": "git status --short"},
           "tool_response": {"stdout": " M src/main.cc\n", "stderr": "", "interrupted": False}}
    yield {**read, "tool_name": "Skill", "tool_input": {"skill": "qor-auth"}}
    yield {**read, "tool_name": "mcp__dravix__query_run", "tool_input": {"dataset": "sales"}}
    yield {**read, "tool_name": "Bash", "tool_input": {"command": "dravix auth token status"}}


def main() -> None:
    program, profile_dir = sys.argv[1], Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as home:
        for _ in range(3):
            for event in events():
                subprocess.run([program], input=json.dumps(event).encode(), env={"HOME": home},
                               capture_output=True, check=False)
    # The profile is named after the instrumented build's objects; the final build's objects
    # differ only in their target directory.
    for path in profile_dir.glob("*.gcda"):
        path.rename(path.with_name(path.name.replace("-train.dir#", ".dir#")))
    (profile_dir / "trained.stamp").write_text("")


if __name__ == "__main__":
    main()
