// The agent hosts as data: how each host's events name the tool that ran and where its arguments
// stand, mapped onto the three routes the resolver knows (the host's skill tool, a tool of an MCP
// server, the host's shell tool). The resolver reads these rows and learns no host.
#pragma once

#include <span>
#include <string_view>

#include "core/value.h"

namespace dravix {

enum class Route : unsigned char { skill, mcp, shell };

// How an MCP tool's own name is found.
enum class McpName : unsigned char {
  none,
  last_piece,  // the last piece of the tool name cut at every "__"
  cut_piece,   // the same, when there is at least one cut
  suffix,      // a table key the tool name ends with, right after a `separator`
  whole,       // the tool name itself
  member,      // an argument member holds it
};

struct ToolRow {
  std::string_view tool;  // the tool's name, or its prefix
  bool prefix;            // `tool` is a prefix of the name
  Route route;
  // The argument members read: the skill route tries each in order, the shell route reads the
  // first as the command line, an McpName::member row the first as the tool's own name.
  std::span<const std::string_view> members;
  McpName mcp = McpName::none;
  char separator = 0;
  // Members of the wrong kind raise the errors of the written rules (the Claude Code and Codex
  // rows). Elsewhere they mean no skill: a host such as Cline blocks the agent when a hook fails.
  bool strict = false;
};

// One shape of event. The first shape whose `when` member is present (and equals `equals`, when
// that is given) is the event's; the last shape has no condition.
struct Shape {
  std::string_view name;  // the hosts that send it
  MemberPath when;
  std::string_view equals;
  MemberPath tool;       // where the tool's name stands; empty: every event is one call
  MemberPath arguments;  // the object with the call's arguments; empty: the event itself
  bool arguments_as_json_text = false;  // the arguments are a JSON text inside a string
  std::span<const ToolRow> tools;
  // The tool member names the host's own tools, so that the shell tools of shell_tools() are
  // known by name here too (false where it names MCP tools or actions).
  bool shell_tools_by_name = true;
};

std::span<const Shape> host_shapes();

// The shell tools of every host whose name means a shell tool and nothing else anywhere. A shape
// whose tool member names the host's own tools tries them after its own names and before its name
// patterns, so that a host that sends a shape nobody wrote down still has its shell commands
// recognised; Claude Code's own "Bash" row, which keeps the written rules, comes first there.
std::span<const ToolRow> shell_tools();

}  // namespace dravix
