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

std::u32string_view last_mcp_piece(std::u32string_view tool_name) {
  size_t piece = 0;
  for (size_t cut = tool_name.find(U"__"); cut != std::u32string_view::npos;
       cut = tool_name.find(U"__", piece)) {
    piece = cut + 2;
  }
  return tool_name.substr(piece);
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
  const std::u32string name = view.text(*tool_name);

  if (name == U"Skill") {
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
  if (name == U"Bash") {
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
  const std::optional<std::u32string> subcommand = find_dravix_subcommand(view.text(*command));
  if (!subcommand) return Resolution::nothing();
  return checked(view, catalog.subcommand_skill(*subcommand));
}

bool BuiltinCatalog::has_mcp_prefix(Handle, std::u32string_view name) {
  return name.size() >= kMcpToolPrefix.size() &&
         std::equal(kMcpToolPrefix.begin(), kMcpToolPrefix.end(), name.begin(),
                    [](char p, char32_t c) { return static_cast<char32_t>(p) == c; });
}

Resolution BuiltinCatalog::mcp_tool_skill(std::u32string_view tool) {
  const auto skill = lookup_skill(kMcpToolToSkill, tool);
  return skill ? Resolution::of_builtin(*skill) : Resolution::nothing();
}

Resolution BuiltinCatalog::shell_command_skill(std::optional<Handle> command) {
  return resolve_bash_command(view_, command, *this);
}

Resolution BuiltinCatalog::subcommand_skill(std::u32string_view subcommand) {
  const auto skill = lookup_skill(kBashDravixToSkill, subcommand);
  return skill ? Resolution::of_builtin(*skill) : Resolution::nothing();
}

}  // namespace dravix
