// Which skill, if any, a hook event records.
//
// Three routes: the host's skill tool, a tool of an MCP server, and the host's shell tool. Which
// host sent the event, and which of its tools ran, is read from the rows of hosts.h; the rules
// live here. The tables they consult are reached through a Catalog, so that a front-end can keep
// them where its users expect them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/hosts.h"
#include "core/value.h"

namespace dravix {

// What a resolver yields: nothing, a value (a string of the event, or whatever a front-end's table
// holds, checked before it is returned), or a skill of the built-in tables.
struct Resolution {
  enum class From { nothing, value, builtin };

  static Resolution nothing() { return {}; }
  static Resolution of_value(Handle value) { return {From::value, value, {}}; }
  static Resolution of_builtin(std::string_view skill) { return {From::builtin, nullptr, skill}; }

  From from = From::nothing;
  Handle value = nullptr;
  std::string_view skill;
};

class Catalog {
 public:
  virtual ~Catalog() = default;

  // Whether a string tool name (given also as its text) begins with the MCP prefix.
  virtual bool has_mcp_prefix(Handle tool_name, Text name) = 0;
  // The skill of a bare MCP tool name.
  virtual Resolution mcp_tool_skill(Text tool) = 0;
  // The shell route for a command line (nullopt: absent, which the route sees as the empty text).
  virtual Resolution shell_command_skill(std::optional<Handle> command) = 0;
  // The skill of the token after the dravix executable, lower-cased as the shell rule says.
  virtual Resolution subcommand_skill(Text token) = 0;
};

// The built-in tables and shell recognition, for front-ends that keep no tables of their own.
class BuiltinCatalog : public Catalog {
 public:
  explicit BuiltinCatalog(const ValueView& view) : view_(view) {}

  bool has_mcp_prefix(Handle tool_name, Text name) override;
  Resolution mcp_tool_skill(Text tool) override;
  Resolution shell_command_skill(std::optional<Handle> command) override;
  Resolution subcommand_skill(Text token) override;

 private:
  const ValueView& view_;
};

// Why the resolution ended as it did, for a reader who asks (`--explain`). The hook's own runs
// pass none.
class Explanation {
 public:
  virtual ~Explanation() = default;
  virtual void shape(const Shape& shape) = 0;
  virtual void tool(const ToolRow* row, std::string_view why) = 0;
  virtual void note(std::string_view what) = 0;
};

// The skill an event names. Throws HookError for an event of the wrong shape (Claude Code's and
// Codex's shape only; other hosts' events with members of the wrong kind name no skill).
Resolution resolve_skill_name(const ValueView& view, Handle data, Catalog& catalog,
                              Explanation* explain = nullptr);

// The skill a shell command line runs. Throws HookError when the command is not a string.
Resolution resolve_bash_command(const ValueView& view, std::optional<Handle> command,
                                Catalog& catalog);

// Every member path of an event that the resolver may read, from the event itself; and, for
// arguments sent as a JSON text, the paths inside that text.
std::span<const MemberPath> event_members();
std::span<const MemberPath> json_text_members();

// The last piece of a tool name cut at every "__", the cuts found left to right.
Text last_mcp_piece(Text tool_name);

}  // namespace dravix
