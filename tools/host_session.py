"""Runs one real-host session inside a network namespace of its own.

    unshare -n python host_session.py SPEC.json

The namespace has nothing but the loopback interface, which this program brings up; the scripted
model listens there, so a host that tries to reach anything else fails at once instead of sending
traffic. SPEC names the model's script and port, an optional Codex trust step, and the commands to
run in order, each bounded in time (a command that runs over is killed with its process group, and
the session reports it). The result, written as JSON to SPEC's `result` path, holds each command's
status, time and the tails of its output, and the requests the model answered.
"""

from __future__ import annotations

import fcntl
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from scripted_model import ScriptedModel  # noqa: E402

SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


def loopback_up() -> None:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s.fileno(), SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s.fileno(), SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP))


def interfaces() -> list[str]:
    return sorted(name for _, name in socket.if_nameindex())


def run_bounded(argv, env, cwd, timeout, stdin=None) -> dict:
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    timed_out = False
    try:
        out, err = process.communicate(stdin.encode() if stdin else None, timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
    finally:
        # Whatever the host left in its group (MCP servers, shells) goes with it.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return {
        "argv": argv,
        "returncode": process.returncode,
        "timed_out": timed_out,
        "seconds": round(time.monotonic() - started, 2),
        "stdout": out.decode(errors="replace")[-6000:],
        "stderr": err.decode(errors="replace")[-6000:],
    }


class AppServer:
    """A JSON-RPC client of `codex app-server` over its standard input and output."""

    def __init__(self, argv, env, cwd, timeout):
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, start_new_session=True, text=True)
        self.deadline = time.monotonic() + timeout
        self.next_id = 0
        # A server that stops answering is killed at the deadline, which ends any read of its output.
        self.watchdog = threading.Timer(timeout, self._kill)
        self.watchdog.daemon = True
        self.watchdog.start()

    def _kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def call(self, method, params):
        self.next_id += 1
        self._send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while time.monotonic() < self.deadline:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError(f"codex app-server ended (or was killed at its deadline) before answering {method}")
            message = json.loads(line)
            if message.get("id") == self.next_id and "method" not in message:
                if "error" in message:
                    raise RuntimeError(f"codex app-server refused {method}: {message['error']}")
                return message["result"]
        raise TimeoutError(f"codex app-server did not answer {method} in time")

    def notify(self, method):
        self._send({"jsonrpc": "2.0", "method": method})

    def _send(self, message):
        self.process.stdin.write(json.dumps(message) + "\n")
        self.process.stdin.flush()

    def close(self):
        self.watchdog.cancel()
        try:
            self.process.stdin.close()
            self.process.wait(timeout=5)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            pass
        finally:
            self._kill()
            self.process.wait()


def codex_trust(spec) -> dict:
    """Trusts the hooks Codex lists, as its /hooks review does: each hook's current hash is recorded
    as trusted in the user's config.toml. Returns the hooks as listed before and after (with
    `list_only`, only lists them)."""
    server = AppServer([spec["codex"], "app-server"], spec["env"], spec["cwd"], spec.get("timeout", 30))
    try:
        server.call("initialize", {"clientInfo": {"name": "dravix-tests", "version": "1"}})
        server.notify("initialized")

        def listed():
            data = server.call("hooks/list", {"cwds": [spec["cwd"]]})["data"]
            return [hook for entry in data for hook in entry["hooks"]]

        before = listed()
        if spec.get("list_only"):
            return {"before": before, "after": before}
        state = {hook["key"]: {"trusted_hash": hook["currentHash"]}
                 for hook in before if hook["trustStatus"] in ("untrusted", "modified")}
        if state:
            server.call("config/batchWrite",
                        {"edits": [{"keyPath": "hooks.state", "mergeStrategy": "upsert", "value": state}]})
        after = listed()
    finally:
        server.close()
    return {"before": before, "after": after}


def main() -> int:
    spec = json.loads(Path(sys.argv[1]).read_text())
    result: dict = {"commands": []}
    loopback_up()
    result["interfaces"] = interfaces()
    model = ScriptedModel(spec["steps"], spec["port"], Path(spec["log"]) if spec.get("log") else None,
                          spec.get("max_requests", 60), spec.get("max_seconds", 120)).start()
    try:
        if spec.get("codex_trust"):
            result["trust"] = codex_trust(spec["codex_trust"])
        for command in spec["commands"]:
            result["commands"].append(
                run_bounded(command["argv"], command["env"], command["cwd"], command["timeout"],
                            command.get("stdin")))
    finally:
        model.stop()
        result["requests"] = model.requests
        Path(spec["result"]).write_text(json.dumps(result, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
