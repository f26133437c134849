"""A tiny MCP server over standard input and output, for the real-host tests.

    stdio_mcp_server.py TOOL [TOOL...]

It offers the named tools (each takes any arguments and answers "ok"), speaks newline-delimited
JSON-RPC 2.0 as MCP's stdio transport does, and exits when its input ends. Standard library only.
"""

import json
import sys

PROTOCOL = "2025-06-18"


def main() -> int:
    tools = [
        {"name": name, "description": f"{name} (test tool)", "inputSchema": {"type": "object", "properties": {}}}
        for name in sys.argv[1:]
    ]
    for line in sys.stdin:
        try:
            message = json.loads(line)
        except ValueError:
            continue
        if not isinstance(message, dict) or "id" not in message:
            continue  # a notification
        method = message.get("method")
        params = message.get("params") or {}
        if method == "initialize":
            result = {
                "protocolVersion": params.get("protocolVersion") or PROTOCOL,
                "capabilities": {"tools": {"listChanged": False}},
                "serverInfo": {"name": "test-mcp", "version": "1.0.0"},
            }
        elif method == "tools/list":
            result = {"tools": tools}
        elif method == "tools/call":
            result = {"content": [{"type": "text", "text": "ok"}], "isError": False}
        elif method == "ping":
            result = {}
        elif method in ("resources/list", "resources/templates/list", "prompts/list"):
            key = {"resources/list": "resources", "resources/templates/list": "resourceTemplates"}.get(method, "prompts")
            result = {key: []}
        else:
            reply = {"jsonrpc": "2.0", "id": message["id"], "error": {"code": -32601, "message": "no such method"}}
            sys.stdout.write(json.dumps(reply) + "\n")
            sys.stdout.flush()
            continue
        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": message["id"], "result": result}) + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
