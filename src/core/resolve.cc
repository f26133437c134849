#include "core/resolve.h"

#include <string>

#include "core/errors.h"
#include "core/shell_command.h"
#include "core/tables.h"

namespace dravix {
namespace {

// A resolver's result must be a string or nothing.
Resolution checked(const ValueView& view, Resolution result) {
  if (result.from != Resolution::From::value) return result;
  switch (view.kind(result.value)) {
    case Kind::string:
      return result;
    case Kind::null:
      return Resolution::nothing();
    default:
      throw HookError::result_type("str", view.type_name(result.value));
  }
}

// A member of the event's tool input. An absent or empty tool input stands for an empty object;
// any other non-object has no member lookup.
std::optional<Handle> tool_input_member(const ValueView& view, Handle data, std::string_view key) {
  const std::optional<Handle> input = view.member(data, "tool_input");
  if (!input || view.is_empty(*input)) return std::nullopt;
  if (view.kind(*input) != Kind::object) throw HookError::attribute(view.type_name(*input), "get");
  return view.member(*input, key);
}

}  // namespace

std::span<const MemberPath> resolver_members() {
  static const MemberPath paths[] = {
      {"tool_name"}, {"tool_input", "command"}, {"tool_input", "skill"}};
  return paths;
}

Text last_mcp_piece(Text tool_name) {
  size_t piece = 0;
  for (size_t pos = 0; pos + 1 < tool_name.size();) {
    if (tool_name.has_at(pos, "__")) {
      pos += 2;
      piece = pos;
    } else {
      ++pos;
    }
  }
  return tool_name.slice(piece, tool_name.size());
}

Resolution resolve_skill_name(const ValueView& view, Handle data, Catalog& catalog) {
  if (view.kind(data) != Kind::object) {
    throw HookError::argument_type("data", "dict", view.type_name(data));
  }
  const std::optional<Handle> tool_name = view.member(data, "tool_name");
  if (!tool_name) return Resolution::nothing();
  if (view.kind(*tool_name) != Kind::string) {
    throw HookError::attribute(view.type_name(*tool_name), "startswith");
  }
  const Text name = view.text(*tool_name);

  if (name.equals("Skill")) {
    // The skill tool names its skill in "command"; current hosts send it as "skill" instead, which
    // is read by the same rules when "command" is empty.
    for (const std::string_view key : {"command", "skill"}) {
      const std::optional<Handle> skill = tool_input_member(view, data, key);
      if (!skill || view.is_empty(*skill)) continue;
      if (view.kind(*skill) != Kind::string) {
        throw HookError::result_type("str", view.type_name(*skill));
      }
      return Resolution::of_value(*skill);
    }
    return Resolution::nothing();
  }
  if (catalog.has_mcp_prefix(*tool_name, name)) {
    return checked(view, catalog.mcp_tool_skill(last_mcp_piece(name)));
  }
  if (name.equals("Bash")) {
    return checked(view, catalog.shell_command_skill(tool_input_member(view, data, "command")));
  }
  return Resolution::nothing();
}

Resolution resolve_bash_command(const ValueView& view, std::optional<Handle> command,
                                Catalog& catalog) {
  if (!command) return Resolution::nothing();  // the empty command line has no tokens
  if (view.kind(*command) != Kind::string) {
    throw HookError::argument_type("command", "str", view.type_name(*command));
  }
  const std::optional<Text> subcommand = find_dravix_subcommand(view.text(*command));
  if (!subcommand) return Resolution::nothing();
  return checked(view, catalog.subcommand_skill(*subcommand));
}

bool BuiltinCatalog::has_mcp_prefix(Handle, Text name) { return name.starts_with(kMcpToolPrefix); }

Resolution BuiltinCatalog::mcp_tool_skill(Text tool) {
  const auto skill = lookup_skill(kMcpToolToSkill, tool);
  return skill ? Resolution::of_builtin(*skill) : Resolution::nothing();
}

Resolution BuiltinCatalog::shell_command_skill(std::optional<Handle> command) {
  return resolve_bash_command(view_, command, *this);
}

Resolution BuiltinCatalog::subcommand_skill(Text token) {
  const auto subcommand = lowered_subcommand(token, longest_key(kBashDravixToSkill));
  if (!subcommand) return Resolution::nothing();
  const auto skill = lookup_skill(kBashDravixToSkill, *subcommand);
  return skill ? Resolution::of_builtin(*skill) : Resolution::nothing();
}

}  // namespace dravix
