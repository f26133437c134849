"""The real hosts, Claude Code and Codex CLI, driven offline by a scripted model, run the hook wired
as README tells a user (both forms). Each session runs in a network namespace of its own with only
loopback. Every tool call of a session is one case: the event the host sent must still have the
members the hook reads (a moved member is named), the hook's reading of it (`--explain --json`)
must be the expected shape, route and skill, and the stand-in `dravix` must receive exactly one
`skills report-usage <skill>` per use and nothing else.

The hosts come from PyPI at the versions pinned in tools/hosts-constraints.txt (`make hosts`);
DRAVIX_HOSTS_DIR names another installation (`make test-hosts-latest`).
"""

from __future__ import annotations

import json
import os
import time
import urllib.request
from pathlib import Path

import compare_hosts
import host_session
import pytest
import realhosts
from realhosts import DISTRIBUTIONS, RealHostError, World, record, shape_changes, summary, version
from scripted_model import ScriptedModel

CONSTRAINTS = realhosts.TOOLS / "hosts-constraints.txt"

FORMS = ["native", "module"]


def case(name, step, event, members, route, skill):
    """One tool call: the model's step, the host's event name for it, the members it must carry,
    and the route and skill the hook must find (skill None: no use)."""
    return {"name": name, "step": step, "event": event, "members": members, "route": route, "skill": skill}


def claude_tool(name, **tool_input):
    return {"name": name, "input": tool_input}


CLAUDE_CASES = [
    case("plain skill", claude_tool("Skill", skill="qor-charts"), "PostToolUse",
         {"tool_name": "Skill", "tool_input.skill": "qor-charts"}, "skill tool", "qor-charts"),
    case("plugin skill", claude_tool("Skill", skill="qorplug:qor-feedback"), "PostToolUse",
         {"tool_name": "Skill", "tool_input.skill": "qorplug:qor-feedback"}, "skill tool", "qorplug:qor-feedback"),
    case("dravix through Bash", claude_tool("Bash", command="dravix skills list", description="list skills"),
         "PostToolUse", {"tool_name": "Bash", "tool_input.command": "dravix skills list"},
         "shell command", "qor-skills"),
    case("failed dravix command", claude_tool("Bash", command="dravix auth login --bogus", description="log in"),
         "PostToolUseFailure", {"tool_name": "Bash", "tool_input.command": "dravix auth login --bogus"},
         "shell command", "qor-auth"),
    case("ls", claude_tool("Bash", command="ls", description="list files"), "PostToolUse",
         {"tool_name": "Bash", "tool_input.command": "ls"}, "shell command", None),
    case("ToolSearch", claude_tool("ToolSearch", query="select:mcp__dravix__query_run,mcp__notes__search",
                                   max_results=5),
         "PostToolUse", {"tool_name": "ToolSearch"}, None, None),
    case("dravix MCP tool", claude_tool("mcp__dravix__query_run"), "PostToolUse",
         {"tool_name": "mcp__dravix__query_run"}, "MCP tool", "qor-dataset-query"),
    case("another MCP server's tool", claude_tool("mcp__notes__search"), "PostToolUse",
         {"tool_name": "mcp__notes__search"}, "MCP tool", None),
    case("second use of a skill", claude_tool("Bash", command="dravix skills list", description="again"),
         "PostToolUse", {"tool_name": "Bash", "tool_input.command": "dravix skills list"},
         "shell command", "qor-skills"),
]


def codex_shell(command):
    return {"name": "exec_command", "input": {"cmd": command, "login": False}}


CODEX_CASES = [
    case("dravix through the shell tool", codex_shell("dravix skills list"), "PostToolUse",
         {"tool_name": "Bash", "tool_input.command": "dravix skills list"}, "shell command", "qor-skills"),
    case("failed dravix command", codex_shell("dravix auth login --bogus"), "PostToolUse",
         {"tool_name": "Bash", "tool_input.command": "dravix auth login --bogus"}, "shell command", "qor-auth"),
    case("dravix MCP tool", {"name": "query_run", "namespace": "mcp__dravix", "input": {}}, "PostToolUse",
         {"tool_name": "mcp__dravix__query_run"}, "MCP tool", "qor-dataset-query"),
    case("apply_patch",
         {"type": "custom_tool_call", "name": "apply_patch",
          "input": "*** Begin Patch\n*** Add File: notes.txt\n+hello\n*** End Patch\n"},
         "PostToolUse", {"tool_name": "apply_patch"}, None, None),
    case("ls", codex_shell("ls"), "PostToolUse", {"tool_name": "Bash", "tool_input.command": "ls"},
         "shell command", None),
    case("second use of a skill", codex_shell("dravix skills list"), "PostToolUse",
         {"tool_name": "Bash", "tool_input.command": "dravix skills list"}, "shell command", "qor-skills"),
]

CASES = {"claude-code": CLAUDE_CASES, "codex": CODEX_CASES}
# Every request a host makes of the model: endpoint, streamed.
MODEL_REQUESTS = {"claude-code": {("/v1/messages?beta=true", True)}, "codex": {("/v1/responses", True)}}


def world(tmp_path, host, form):
    try:
        return World(tmp_path, host, form)
    except RealHostError as error:
        pytest.fail(str(error))


def run(world_, steps, **options):
    try:
        session = world_.run(steps, **options)
    except RealHostError as error:
        pytest.fail(str(error))
    command = session.command
    assert command["returncode"] == 0 and not command["timed_out"], session.describe()
    return session


def check_session(world_, session, cases, form):
    """Each case's event, the hook's reading of it, and the reports: one per first use."""
    assert [e.get("hook_event_name") for e in session.events] == [c["event"] for c in cases], (
        "the host sent other events than one per tool call\n" + session.describe())
    problems = []
    summaries = []
    for c, event in zip(cases, session.events):
        changes = shape_changes(event, c["members"])
        explained = world_.explain(event)
        read = (explained["shape"], explained["route"], explained["skill"])
        if read != ("claude-code", c["route"], c["skill"]):
            changes.append(f"the hook reads it as shape, route, skill {read}, "
                           f"expected {('claude-code', c['route'], c['skill'])}")
        problems += [f"{world_.host} {c['name']}: {change}" for change in changes]
        summaries.append(dict(summary(event, explained), case=c["name"]))
    expected = []
    for c in cases:
        if c["skill"] and c["skill"] not in expected:
            expected.append(c["skill"])
    requests = {(r["path"], r.get("stream")) for r in session.result["requests"]}
    record({"host": world_.host, "form": form, "version": version(world_.host), "session": world_.sessions,
            "events": summaries, "reports": session.reports, "requests": sorted(map(list, requests))})
    assert requests == MODEL_REQUESTS[world_.host], session.describe()
    assert not problems, "\n".join(problems)
    assert session.reports == expected, session.describe()
    assert session.other_calls == []


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("host", ["claude-code", "codex"])
def test_every_route_reports_each_use_once(tmp_path, host, form):
    """A session over every route the host has; then, with the window passed (the markers set 31 s
    back), a later session reports the same skills again."""
    w = world(tmp_path, host, form)
    cases = CASES[host]
    session = run(w, [c["step"] for c in cases])
    check_session(w, session, cases, form)

    w.lab.age_markers(31)
    again = [c for c in cases if c["name"] in ("ToolSearch", "dravix MCP tool", "dravix through Bash",
                                                "dravix through the shell tool", "ls")]
    check_session(w, run(w, [c["step"] for c in again]), again, form)


@pytest.mark.parametrize("host", ["claude-code", "codex"])
def test_the_host_tries_nothing_but_the_model(tmp_path, host):
    """The namespace would stop any other traffic; this shows the host's settings keep it from even
    trying (without them both hosts look up names outside), so that a setting lost in a new
    version fails here rather than passing unnoticed."""
    w = world(tmp_path, host, "native")
    session = run(w, [CASES[host][0]["step"]], trace_connects=True)
    assert session.connects and set(session.connects) == {f"127.0.0.1:{realhosts.PORT}"}, session.connects
    assert session.reports == [CASES[host][0]["skill"]], session.describe()


def test_codex_skips_an_untrusted_hook_silently(tmp_path):
    """Without the /hooks review Codex runs neither hook, and says nothing of it in `codex exec`."""
    w = world(tmp_path, "codex", "native")
    session = run(w, [codex_shell("dravix skills list")], trust=False)
    assert session.events == [] and session.reports == [], session.describe()
    assert "hook:" not in session.command["stderr"], session.describe()


def test_codex_trust_is_the_review_state_codex_reports(tmp_path):
    """The trust step records each hook's hash as the /hooks review does; Codex then lists the
    hooks as trusted. A hook changed afterwards is `modified` and silently skipped again."""
    w = world(tmp_path, "codex", "native")
    session = run(w, [codex_shell("ls")])
    trust = session.result["trust"]
    assert {h["trustStatus"] for h in trust["before"]} == {"untrusted"}
    assert len(trust["after"]) == 2 and {h["trustStatus"] for h in trust["after"]} == {"trusted"}
    assert [e["tool_name"] for e in session.events] == ["Bash"]

    settings = json.loads(w.config.read_text())
    settings["hooks"]["PostToolUse"][0]["hooks"][0]["timeout"] = 20
    w.config.write_text(json.dumps(settings))
    states = {h["command"]: h["trustStatus"] for h in run(w, [], list_hooks=True).result["trust"]["before"]}
    assert sorted(states.values()) == ["modified", "trusted"], states
    changed = run(w, [codex_shell("dravix skills list")], trust=False)
    assert changed.reports == [] and len(changed.events) == 1, changed.describe()


def test_the_pinned_hosts_are_the_ones_installed():
    """`make hosts` installs what tools/hosts-constraints.txt pins; a stale installation is no test
    of the pinned versions."""
    if os.environ.get("DRAVIX_HOSTS_DIR"):
        pytest.skip("another installation of the hosts was asked for")
    pins = dict(line.split("==") for line in CONSTRAINTS.read_text().split("\n") if "==" in line)
    try:
        found = {DISTRIBUTIONS[host]: version(host).split()[0] for host in DISTRIBUTIONS}
    except RealHostError as error:
        pytest.fail(str(error))
    assert found == pins


# --- the harness itself: a wrong harness must not pass a host ---------------------------------


@pytest.mark.parametrize(
    "event, members, named",
    [
        # Claude Code's skill tool once sent the skill in `command`.
        ({"tool_name": "Skill", "tool_input": {"command": "qor-charts"}},
         {"tool_name": "Skill", "tool_input.skill": "qor-charts"}, ["member tool_input.skill"]),
        ({"tool_name": "Bash", "tool_input": "dravix skills list"},
         {"tool_name": "Bash", "tool_input.command": "dravix skills list"}, ["member tool_input.command"]),
        ({"tool_name": "mcp__dravix_query_run", "tool_input": {}},
         {"tool_name": "mcp__dravix__query_run"}, ["member tool_name"]),
        ({"tool_name": "Skill", "tool_input": {"skill": "qor-charts", "args": ""}},
         {"tool_name": "Skill", "tool_input.skill": "qor-charts"}, []),
    ],
)
def test_a_moved_member_is_named(event, members, named):
    changes = shape_changes(event, members)
    assert [change.split(":")[0] for change in changes] == named
    if named:
        assert "beside it" in changes[0]


def test_a_difference_between_host_versions_is_reported():
    event = {"case": "plain skill", "tool_name": "Skill", "tool_input": ["skill"], "route": "skill tool",
             "skill": "qor-charts"}
    old = {"events": [event], "reports": ["qor-charts"]}
    assert compare_hosts.differences(old, old) == []
    moved = {"events": [dict(event, tool_input=["command"], skill=None)], "reports": []}
    found = compare_hosts.differences(old, moved)
    assert found == [
        "plain skill: skill was 'qor-charts', now None",
        "plain skill: tool_input was ['skill'], now ['command']",
        "reports were ['qor-charts'], now []",
    ]
    assert compare_hosts.differences(old, {"events": [], "reports": ["qor-charts"]}) == [
        "plain skill: no event now"]


def test_the_model_stops_by_itself():
    """After its number of requests, and after its time, whatever the host does."""
    model = ScriptedModel([{"name": "Bash", "input": {"command": "ls"}}], port=0, max_requests=2).start()
    body = json.dumps({"model": "m", "stream": False, "tools": [{"name": "Bash"}], "messages": []}).encode()
    url = f"http://127.0.0.1:{model.port}/v1/messages"
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        first = json.load(direct.open(urllib.request.Request(url, body), timeout=10))
        assert first["content"][0]["type"] == "tool_use" and first["stop_reason"] == "tool_use"
        second = json.load(direct.open(urllib.request.Request(url, b"{}"), timeout=10))
        assert second["content"] == [{"type": "text", "text": "Done."}]
        model.thread.join(10)
        assert not model.thread.is_alive()
    finally:
        model.stop()
    timed = ScriptedModel([], port=0, max_seconds=0.2).start()
    try:
        timed.thread.join(10)
        assert not timed.thread.is_alive()
    finally:
        timed.stop()


def test_no_namespace_fails_loudly(tmp_path, monkeypatch):
    """When the namespace cannot be made the session is an error, never a run without one."""
    refusing = tmp_path / "unshare"
    refusing.write_text("#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n")
    refusing.chmod(0o755)
    monkeypatch.setattr(realhosts.shutil, "which", lambda name: str(refusing))
    with pytest.raises(RealHostError, match="cannot create a network namespace"):
        realhosts.run_in_namespace(["true"], 30)


def test_a_hung_host_is_killed_at_its_time(tmp_path):
    """The host and whatever it started (here a child holding its output open) are killed at the
    session's bound, and the session says so."""
    started = tmp_path / "child.pid"
    result = host_session.run_bounded(["sh", "-c", f"sleep 600 & echo $! > {started}; wait"],
                                      {"PATH": "/usr/bin:/bin"}, str(tmp_path), timeout=1)
    assert result["timed_out"] and result["returncode"] == -9
    child = int(started.read_text())
    # SIGKILL is delivered at once, but a loaded machine may show the child running for a moment
    # while it dies: it must be gone (or a zombie) within a few seconds, never keep running.
    deadline = time.monotonic() + 5
    while True:
        try:
            state = Path(f"/proc/{child}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            state = "gone"
        if state in ("gone", "Z") or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    assert state in ("gone", "Z")
