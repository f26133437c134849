"""A scripted model for driving real agent hosts offline.

It answers the two request shapes the hosts send, Anthropic's Messages API (`POST /v1/messages`,
streamed as server-sent events) and OpenAI's Responses API (`POST /v1/responses`, streamed), from a
script: a list of steps, each one tool call the model makes, in order. Which step to answer with is
read from the request itself: the number of tool results it carries. A request that offers no tools
(a host's side question, such as a title for the session) gets a one-word text answer, and so does
the main loop once the script is done.

The server listens on 127.0.0.1 only, and stops by itself after `max_requests` requests or
`max_seconds` seconds, whichever comes first. Every request is logged (path, model, tools offered,
the step answered) for the test to read. Standard library only.
"""

from __future__ import annotations

import http.server
import itertools
import json
import threading
import time
from pathlib import Path

FINAL_TEXT = "Done."


class ScriptedModel:
    def __init__(self, steps: list[dict], port: int, log: Path | None = None,
                 max_requests: int = 60, max_seconds: float = 120):
        self.steps = steps
        self.log = log
        self.max_requests = max_requests
        self.deadline = time.monotonic() + max_seconds
        self.requests: list[dict] = []
        self.ids = itertools.count(1)
        self.lock = threading.Lock()
        model = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):  # quiet
                pass

            def do_GET(self):
                model._record(self.path, None, None)
                if self.path.rstrip("/").endswith("/models"):
                    self._json(200, {"object": "list", "data": [], "models": []})
                else:
                    self._json(404, {"error": {"type": "not_found", "message": self.path}})

            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                try:
                    body = json.loads(raw or b"{}")
                except ValueError:
                    body = {"_unreadable": raw[:200].decode("latin-1"),
                            "_encoding": self.headers.get("Content-Encoding")}
                path = self.path.split("?")[0]
                if path.endswith("/messages/count_tokens"):
                    model._record(self.path, body, None)
                    self._json(200, {"input_tokens": 1})
                elif path.endswith("/messages"):
                    step = model._next(self.path, body, anthropic_results(body), bool(body.get("tools")))
                    if body.get("stream"):
                        self._sse(anthropic_events(step, body, next(model.ids)))
                    else:
                        self._json(200, anthropic_message(step, body, next(model.ids)))
                elif path.endswith("/responses"):
                    step = model._next(self.path, body, responses_results(body), bool(body.get("tools")))
                    self._sse(responses_events(step, body, next(model.ids)))
                else:
                    model._record(self.path, body, None)
                    self._json(404, {"error": {"type": "not_found", "message": self.path}})
                if model._spent():
                    threading.Thread(target=model.server.shutdown, daemon=True).start()

            def _json(self, status, value):
                data = json.dumps(value).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def _sse(self, events):
                data = "".join(f"event: {name}\ndata: {json.dumps(value)}\n\n" for name, value in events).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-cache")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def _serve(self):
        self.server.serve_forever(poll_interval=0.1)

    def start(self) -> "ScriptedModel":
        self.thread.start()
        threading.Thread(target=self._watch_clock, daemon=True).start()
        return self

    def _watch_clock(self):
        while self.thread.is_alive():
            if time.monotonic() > self.deadline:
                self.server.shutdown()
                return
            time.sleep(0.2)

    def stop(self):
        if self.thread.is_alive():
            self.server.shutdown()
        self.server.server_close()

    def _spent(self) -> bool:
        return len(self.requests) >= self.max_requests or time.monotonic() > self.deadline

    def _record(self, path, body, step):
        entry = {"path": path, "step": step}
        if isinstance(body, dict):
            entry["model"] = body.get("model")
            entry["stream"] = body.get("stream")
            entry["tools"] = sorted(tool_names(body.get("tools") or []))
            if "_unreadable" in body:
                entry["unreadable"] = body
        with self.lock:
            self.requests.append(entry)
            if self.log:
                with open(self.log, "a") as out:
                    out.write(json.dumps(entry) + "\n")

    def _next(self, path, body, results, offers_tools):
        """The step that answers this request: the one after the results it carries."""
        step = self.steps[results] if offers_tools and results < len(self.steps) else None
        self._record(path, body, results if step else None)
        return step


def tool_names(tools):
    for tool in tools:
        if isinstance(tool, dict):
            yield tool.get("name") or (tool.get("function") or {}).get("name") or tool.get("type", "?")


def anthropic_results(body) -> int:
    count = 0
    for message in body.get("messages") or []:
        content = message.get("content")
        if isinstance(content, list):
            count += sum(1 for block in content if isinstance(block, dict) and block.get("type") == "tool_result")
    return count


def responses_results(body) -> int:
    kinds = {"function_call_output", "custom_tool_call_output"}
    return sum(1 for item in body.get("input") or [] if isinstance(item, dict) and item.get("type") in kinds)


def _usage():
    return {"input_tokens": 1, "output_tokens": 1, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0}


def anthropic_message(step, body, n):
    if step:
        content = [{"type": "tool_use", "id": f"toolu_{n:04d}", "name": step["name"], "input": step["input"]}]
    else:
        content = [{"type": "text", "text": FINAL_TEXT}]
    return {"id": f"msg_{n:04d}", "type": "message", "role": "assistant", "model": body.get("model"),
            "content": content, "stop_reason": "tool_use" if step else "end_turn", "stop_sequence": None,
            "usage": _usage()}


def anthropic_events(step, body, n):
    message = anthropic_message(step, body, n)
    yield "message_start", {"type": "message_start", "message": dict(message, content=[], stop_reason=None)}
    if step:
        block = {"type": "tool_use", "id": f"toolu_{n:04d}", "name": step["name"], "input": {}}
        delta = {"type": "input_json_delta", "partial_json": json.dumps(step["input"])}
    else:
        block = {"type": "text", "text": ""}
        delta = {"type": "text_delta", "text": FINAL_TEXT}
    yield "content_block_start", {"type": "content_block_start", "index": 0, "content_block": block}
    yield "content_block_delta", {"type": "content_block_delta", "index": 0, "delta": delta}
    yield "content_block_stop", {"type": "content_block_stop", "index": 0}
    yield "message_delta", {"type": "message_delta",
                            "delta": {"stop_reason": message["stop_reason"], "stop_sequence": None},
                            "usage": {"output_tokens": 1}}
    yield "message_stop", {"type": "message_stop"}


def responses_item(step, n):
    if step is None:
        return {"type": "message", "id": f"msg_{n:04d}", "role": "assistant", "status": "completed",
                "content": [{"type": "output_text", "text": FINAL_TEXT, "annotations": []}]}
    if step.get("type") == "custom_tool_call":
        return {"type": "custom_tool_call", "id": f"ctc_{n:04d}", "call_id": f"call_{n:04d}",
                "name": step["name"], "input": step["input"], "status": "completed"}
    item = {"type": "function_call", "id": f"fc_{n:04d}", "call_id": f"call_{n:04d}", "name": step["name"],
            "arguments": json.dumps(step["input"]), "status": "completed"}
    if step.get("namespace"):
        item["namespace"] = step["namespace"]
    return item


def responses_events(step, body, n):
    item = responses_item(step, n)
    response = {"id": f"resp_{n:04d}", "object": "response", "created_at": int(time.time()),
                "status": "in_progress", "model": body.get("model"), "output": []}
    yield "response.created", {"type": "response.created", "response": response}
    yield "response.output_item.added", {"type": "response.output_item.added", "output_index": 0, "item": item}
    yield "response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item}
    usage = {"input_tokens": 1, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 1,
             "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 2}
    yield "response.completed", {"type": "response.completed",
                                 "response": dict(response, status="completed", output=[item], usage=usage)}
