"""Real agent hosts run offline against the scripted model, with the hook wired as README tells a
user. Used by tests/test_real_hosts.py and `make test-hosts-latest`.

A world is a HookLab (home, runtime directory with the hook beside a stand-in `dravix`) plus what
the host needs: the hook wired with --install, a project directory to work in, a `dravix` on the agent's PATH for the model's
shell commands (it succeeds, or fails with status 3 when given `--bogus`), and a capture hook that
keeps every event the host sent. Each session runs in a network namespace of its own
(tools/host_session.py under `unshare -n`) where only loopback exists.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

from hooklab import NATIVE_NAME, ROOT, HookLab

TOOLS = ROOT / "tools"
PORT = 8765
# Whatever a session does, it ends within this many seconds (the host is killed with its group).
SESSION_SECONDS = 60

DISTRIBUTIONS = {"claude-code": "claude-agent-sdk", "codex": "openai-codex-cli-bin"}
PROGRAMS = {
    "claude-code": Path("claude_agent_sdk/_bundled/claude"),
    "codex": Path("codex_cli_bin/bin/codex"),
}
# A model Codex has metadata for, so that it offers its usual tools (apply_patch among them).
CODEX_MODEL = "gpt-5.5"

AGENT_DRAVIX = """#!/bin/sh
case "$*" in *--bogus*) echo "dravix: unknown option" >&2; exit 3;; esac
echo ok
"""


class RealHostError(Exception):
    """A session could not be run as the test needs it (no namespace, no host program)."""


def hosts_dir() -> Path:
    return Path(os.environ.get("DRAVIX_HOSTS_DIR") or ROOT / "build" / "hosts" / "pinned")


def program(host: str, where: Path | None = None) -> Path:
    path = (where or hosts_dir()) / PROGRAMS[host]
    if not os.access(path, os.X_OK):
        raise RealHostError(f"{host} is not installed at {path}: run `make hosts` first")
    return path


def version(host: str, where: Path | None = None) -> str:
    """The installed PyPI release that carries the host (and the host's own version for Claude Code)."""
    where = where or hosts_dir()
    name = DISTRIBUTIONS[host].replace("-", "_")
    for info in where.glob(f"{name}-*.dist-info"):
        release = info.name[len(name) + 1:-len(".dist-info")]
        bundled = where / "claude_agent_sdk" / "_bundled" / "claude.version"
        if host == "claude-code" and bundled.exists():
            carried = bundled.read_text().split()[0]
            return f"{release} (Claude Code {carried})"
        return release
    raise RealHostError(f"{DISTRIBUTIONS[host]} is not installed in {where}: run `make hosts` first")


def wire_hook(host: str, form: str, lab: HookLab) -> Path:
    """Wires the hook into the host as README tells a user: `dravix-report-skill-usage --install`
    from the lab's environment, in the lab's home. Returns the file it wrote."""
    result = subprocess.run([str(lab.bin / NATIVE_NAME), "--install", host, "--form", form],
                            capture_output=True, text=True, env=lab.env(), cwd=lab.root, timeout=60)
    written = re.search(r": wrote (.+?): runs ", result.stdout)
    if result.returncode != 0 or not written:
        raise RealHostError(f"--install {host} --form {form} failed ({result.returncode}):\n"
                            f"{result.stdout}{result.stderr}")
    return Path(written.group(1))


def add_capture_hook(config: Path, command: str) -> None:
    """Adds a second hook after every tool call, in a matcher group of its own, for each event the
    file already wires."""
    settings = json.loads(config.read_text())
    for groups in settings["hooks"].values():
        groups.append({"matcher": ".*", "hooks": [{"type": "command", "command": command, "timeout": 15}]})
    config.write_text(json.dumps(settings, indent=2))


@dataclass
class Session:
    """What one host run left behind."""

    host: str
    result: dict
    events: list[dict]
    reports: list[str]
    other_calls: list[list[str]]
    connects: list[str] = field(default_factory=list)

    @property
    def command(self) -> dict:
        commands = self.result["commands"]
        return commands[-1] if commands else {"returncode": 0, "timed_out": False, "seconds": 0,
                                               "stdout": "", "stderr": ""}

    def describe(self) -> str:
        command = self.command
        return (f"{self.host} exited {command['returncode']} after {command['seconds']} s"
                f"{' (killed: over its time)' if command['timed_out'] else ''}\n"
                f"--- standard error (tail) ---\n{command['stderr'][-2500:]}\n"
                f"--- standard output (tail) ---\n{command['stdout'][-1500:]}\n"
                f"--- model requests ---\n" + "\n".join(json.dumps(r)[:300] for r in self.result["requests"]))


class World:
    def __init__(self, root: Path, host: str, form: str, where: Path | None = None):
        self.root = Path(root)
        self.host = host
        self.form = form
        self.where = where or hosts_dir()
        self.program = program(host, self.where)
        self.lab = HookLab(self.root)
        # The examples name the environment installed at ~/.dravix/env; here that is the lab's.
        (self.lab.home / ".dravix").mkdir(exist_ok=True)
        (self.lab.home / ".dravix" / "env").symlink_to(self.lab.runtime)
        self.work = self.root / "work"
        self.work.mkdir()
        self.agent_bin = self.root / "agent-bin"
        self.agent_bin.mkdir()
        (self.agent_bin / "dravix").write_text(AGENT_DRAVIX)
        (self.agent_bin / "dravix").chmod(0o755)
        self.events_file = self.root / "events.jsonl"
        self.config = wire_hook(host, form, self.lab)
        capture = f"{self.lab.python} -I {TOOLS / 'capture_event.py'} {self.events_file}"
        add_capture_hook(self.config, capture)
        self.sessions = 0
        if host == "claude-code":
            self._claude_setup()
        else:
            self._codex_setup()

    # --- the hosts' own setup ---------------------------------------------------------------

    def mcp_server(self, *tools: str) -> list[str]:
        return [str(self.lab.python), "-I", str(TOOLS / "stdio_mcp_server.py"), *tools]

    def _claude_setup(self) -> None:
        skill = self.lab.home / ".claude" / "skills" / "qor-charts" / "SKILL.md"
        skill.parent.mkdir(parents=True)
        skill.write_text("---\nname: qor-charts\ndescription: Draws charts of dataset queries.\n---\n"
                         "Run `dravix query chart`.\n")
        self.plugin = self.root / "qorplug"
        (self.plugin / ".claude-plugin").mkdir(parents=True)
        (self.plugin / ".claude-plugin" / "plugin.json").write_text(
            json.dumps({"name": "qorplug", "version": "1.0.0", "description": "a plugin of the tests"}))
        feedback = self.plugin / "skills" / "qor-feedback" / "SKILL.md"
        feedback.parent.mkdir(parents=True)
        feedback.write_text("---\nname: qor-feedback\ndescription: Sends feedback.\n---\n"
                            "Run `dravix feedback submit`.\n")
        self.mcp_config = self.root / "mcp.json"
        servers = {"dravix": self.mcp_server("query_run", "skills_list"), "notes": self.mcp_server("search")}
        self.mcp_config.write_text(json.dumps(
            {"mcpServers": {name: {"command": argv[0], "args": argv[1:]} for name, argv in servers.items()}}))

    def _codex_setup(self) -> None:
        self.codex_home = self.lab.home / ".codex"
        server = self.mcp_server("query_run", "skills_list")
        toml = "\n".join([
            f'model = "{CODEX_MODEL}"',
            'model_provider = "scripted"',
            'approval_policy = "never"',
            'sandbox_mode = "danger-full-access"',
            "check_for_update_on_startup = false",
            "",
            "[analytics]",
            "enabled = false",
            "",
            "[features]",
            "plugins = false",
            "apps = false",
            "",
            "[model_providers.scripted]",
            'name = "scripted model"',
            f'base_url = "http://127.0.0.1:{PORT}/v1"',
            'wire_api = "responses"',
            'env_key = "SCRIPTED_MODEL_KEY"',
            "",
            "[mcp_servers.dravix]",
            f"command = {json.dumps(server[0])}",
            f"args = {json.dumps(server[1:])}",
            "",
        ])
        (self.codex_home / "config.toml").write_text(toml)

    def env(self) -> dict[str, str]:
        env = {
            "HOME": str(self.lab.home),
            "PATH": f"{self.agent_bin}:/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "DRAVIX_STANDIN_LOG": str(self.lab.log),
            "TMPDIR": str(self.root),
        }
        if self.host == "claude-code":
            env.update({
                "ANTHROPIC_BASE_URL": f"http://127.0.0.1:{PORT}",
                "ANTHROPIC_API_KEY": "sk-scripted-model",
                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
                "DISABLE_AUTOUPDATER": "1",
                # The host runs as root in its namespace (mapped there when the tests are not
                # root): this lets root use --permission-mode bypassPermissions.
                "IS_SANDBOX": "1",
            })
        else:
            env.update({"CODEX_HOME": str(self.codex_home), "SCRIPTED_MODEL_KEY": "sk-scripted-model"})
        return env

    def argv(self) -> list[str]:
        if self.host == "claude-code":
            return [str(self.program), "-p", "Use the tools as you are told.", "--permission-mode",
                    "bypassPermissions", "--mcp-config", str(self.mcp_config), "--strict-mcp-config",
                    "--plugin-dir", str(self.plugin), "--output-format", "json"]
        return [str(self.program), "exec", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox",
                "Use the tools as you are told."]

    # --- running ---------------------------------------------------------------------------------

    def run(self, steps: list[dict], trust: bool = True, list_hooks: bool = False,
            trace_connects: bool = False) -> Session:
        """One session of the host answering `steps` (tool calls, in order). Events and reports are
        those of this session only. For Codex, `trust` trusts the hooks first as its review does;
        `list_hooks` only lists them (in `result["trust"]`) and runs nothing. `trace_connects` runs
        the host under strace and keeps every address it tried to connect to (`Session.connects`)."""
        self.sessions += 1
        n = self.sessions
        self.events_file.unlink(missing_ok=True)
        self.lab.log.unlink(missing_ok=True)
        spec = {
            "port": PORT,
            "steps": steps,
            "log": str(self.root / f"requests-{n}.jsonl"),
            "result": str(self.root / f"session-{n}.json"),
            "max_requests": 4 * len(steps) + 20,
            "max_seconds": SESSION_SECONDS,
            "commands": [{"argv": self.argv(), "env": self.env(), "cwd": str(self.work),
                          "timeout": SESSION_SECONDS - 10}],
        }
        trace = self.root / f"connects-{n}.txt"
        if trace_connects:
            strace = shutil.which("strace")
            if not strace:
                raise RealHostError("strace is not installed (make deps installs it)")
            spec["commands"][0]["argv"] = [strace, "-f", "-qq", "-e", "trace=connect", "-o", str(trace),
                                           *self.argv()]
        if self.host == "codex" and (trust or list_hooks):
            spec["codex_trust"] = {"codex": str(self.program), "env": self.env(), "cwd": str(self.work),
                                   "timeout": 20, "list_only": list_hooks}
        if list_hooks:
            spec["commands"] = []
        spec_file = self.root / f"session-{n}.spec.json"
        spec_file.write_text(json.dumps(spec))
        run_in_namespace([sys.executable, "-I", str(TOOLS / "host_session.py"), str(spec_file)],
                         SESSION_SECONDS + 15)
        result = json.loads(Path(spec["result"]).read_text())
        if result["interfaces"] != ["lo"]:
            raise RealHostError(f"the session's namespace has interfaces {result['interfaces']}, not only lo")
        events = []
        if self.events_file.exists():
            events = [json.loads(line) for line in self.events_file.read_text().splitlines()]
        calls = [call["argv"] for call in self.lab.calls()]
        reports = [argv[2] for argv in calls if argv[:2] == ["skills", "report-usage"] and len(argv) == 3]
        others = [argv for argv in calls if not (argv[:2] == ["skills", "report-usage"] and len(argv) == 3)]
        connects = inet_connects(trace.read_text()) if trace_connects else []
        return Session(self.host, result, events, reports, others, connects)

    def explain(self, event: dict) -> dict:
        """The hook's own account of an event (`--explain --json` of the native hook)."""
        out = subprocess.run([str(self.lab.bin / NATIVE_NAME), "--explain", "--json"], input=json.dumps(event).encode(),
                             capture_output=True, env=self.lab.env(), timeout=30)
        if out.returncode != 0:
            raise AssertionError(f"--explain failed ({out.returncode}): {out.stderr.decode()}")
        return json.loads(out.stdout)


def inet_connects(trace: str) -> list[str]:
    """The Internet addresses in strace's connect lines, as `address:port` (unix sockets left out)."""
    found = []
    for line in trace.splitlines():
        v4 = re.search(r'sin_port=htons\((\d+)\), sin_addr=inet_addr\("([^"]+)"\)', line)
        v6 = re.search(r'sin6_port=htons\((\d+)\).*?inet_pton\(AF_INET6, "([^"]+)"', line)
        for match in (v4, v6):
            if match:
                found.append(f"{match.group(2)}:{match.group(1)}")
    return found


def run_in_namespace(argv: list[str], timeout: float) -> None:
    """Runs `argv` in a new network namespace (as root: `unshare -n`; otherwise a user namespace
    mapping this user to root). Raises RealHostError, loudly, when no namespace can be made."""
    unshare = shutil.which("unshare") or "/usr/bin/unshare"
    prefix = [unshare, "--net"] if os.geteuid() == 0 else [unshare, "--net", "--map-root-user"]
    try:
        done = subprocess.run(prefix + argv, capture_output=True, timeout=timeout)
    except FileNotFoundError as error:
        raise RealHostError(f"cannot create a network namespace: {error} (util-linux's unshare is needed)")
    except subprocess.TimeoutExpired:
        raise RealHostError(f"the session ran over {timeout} s and was killed")
    if done.returncode != 0:
        message = done.stderr.decode(errors="replace")
        if re.match(r"unshare: ", message):
            raise RealHostError(f"cannot create a network namespace for the host: {message.strip()}")
        raise RealHostError(f"the session runner failed ({done.returncode}):\n{message[-3000:]}")


# --- what a case expects ---------------------------------------------------------------------------


def member(event: dict, path: str):
    value = event
    for name in path.split("."):
        if not isinstance(value, dict) or name not in value:
            return MISSING
        value = value[name]
    return value


class _Missing:
    def __repr__(self):
        return "(missing)"


MISSING = _Missing()


def shape_changes(event: dict, members: dict) -> list[str]:
    """Each member the case expects that the event does not hold as expected, named by its path."""
    changes = []
    for path, expected in members.items():
        found = member(event, path)
        if found != expected:
            parent = member(event, path.rpartition(".")[0]) if "." in path else event
            keys = sorted(parent) if isinstance(parent, dict) else type(parent).__name__
            changes.append(f"member {path}: expected {expected!r}, found {found!r} (beside it: {keys})")
    return changes


def summary(event: dict, explained: dict) -> dict:
    """What a host version is compared by: the event's members and the hook's reading of it."""
    return {
        "hook_event_name": event.get("hook_event_name"),
        "tool_name": event.get("tool_name"),
        "members": sorted(event),
        "tool_input": sorted(event["tool_input"]) if isinstance(event.get("tool_input"), dict) else None,
        "shape": explained.get("shape"),
        "route": explained.get("route"),
        "skill": explained.get("skill"),
    }


def record(entry: dict) -> None:
    """Appends one case's outcome to DRAVIX_REAL_HOSTS_RECORD, when set (for test-hosts-latest)."""
    path = os.environ.get("DRAVIX_REAL_HOSTS_RECORD")
    if path:
        with open(path, "a") as out:
            out.write(json.dumps(entry, sort_keys=True) + "\n")
