#include "core/resolve.h"

#include <string>
#include <vector>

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

// The value at a member path, when every step is an object that has the member.
std::optional<Handle> member_at(const ValueView& view, Handle data, const MemberPath& path) {
  std::optional<Handle> at = data;
  for (const std::string_view key : path) {
    if (view.kind(*at) != Kind::object) return std::nullopt;
    at = view.member(*at, key);
    if (!at) return std::nullopt;
  }
  return at;
}

const Shape& shape_of(const ValueView& view, Handle data) {
  const std::span<const Shape> shapes = host_shapes();
  for (const Shape& shape : shapes.first(shapes.size() - 1)) {
    const std::optional<Handle> when = member_at(view, data, shape.when);
    if (!when) continue;
    if (shape.equals.empty()) return shape;
    if (view.kind(*when) == Kind::string && view.text(*when).equals(shape.equals)) return shape;
  }
  return shapes.back();
}

// The call's arguments, as an object to read members of, or nullopt for no members. An absent or
// empty value stands for an empty object. Any other non-object has no member lookup: an error
// under the written rules, no skill elsewhere (`usable` turns false).
class Arguments {
 public:
  Arguments(const ValueView& view, Handle data, const Shape& shape, const ToolRow& row)
      : view_(view) {
    std::optional<Handle> args = member_at(view, data, shape.arguments);
    if (args && shape.arguments_as_json_text) {
      args = view.kind(*args) == Kind::string ? view.parse_json(*args) : std::nullopt;
      if (!args) usable_ = false;
    }
    if (!args || view.is_empty(*args)) return;
    if (view.kind(*args) == Kind::object) {
      object_ = args;
    } else if (row.strict) {
      throw HookError::attribute(view.type_name(*args), "get");
    } else {
      usable_ = false;
    }
  }

  bool usable() const { return usable_; }
  std::optional<Handle> member(std::string_view key) const {
    return object_ ? view_.member(*object_, key) : std::nullopt;
  }

 private:
  const ValueView& view_;
  std::optional<Handle> object_;
  bool usable_ = true;
};

Resolution skill_tool(const ValueView& view, const ToolRow& row, const Arguments& args,
                      Explanation* explain) {
  // The skill tool names its skill in "command"; current hosts send it as "skill" instead, which
  // is read by the same rules when "command" is empty.
  for (const std::string_view key : row.members) {
    const std::optional<Handle> skill = args.member(key);
    if (!skill || view.is_empty(*skill)) continue;
    if (view.kind(*skill) == Kind::string) return Resolution::of_value(*skill);
    if (row.strict) throw HookError::result_type("str", view.type_name(*skill));
    if (explain) explain->note("the skill member is not a string");
    return Resolution::nothing();
  }
  if (explain) explain->note("the skill tool names no skill");
  return Resolution::nothing();
}

Resolution shell_tool(const ValueView& view, const ToolRow& row, const Arguments& args,
                      Catalog& catalog, Explanation* explain) {
  const std::optional<Handle> command = args.member(row.members.front());
  if (!row.strict && (!command || view.kind(*command) != Kind::string)) {
    if (explain) explain->note("no command line as a string");
    return Resolution::nothing();
  }
  return checked(view, catalog.shell_command_skill(command));
}

// The MCP route reads the call's arguments only when they name the tool (`args`); otherwise
// they are not looked at.
Resolution mcp_tool(const ValueView& view, const ToolRow& row, Text name, const Arguments* args,
                    Catalog& catalog) {
  switch (row.mcp) {
    case McpName::last_piece:
      return checked(view, catalog.mcp_tool_skill(last_mcp_piece(name)));
    case McpName::cut_piece: {
      const Text piece = last_mcp_piece(name);
      if (piece.size() == name.size()) return Resolution::nothing();
      return checked(view, catalog.mcp_tool_skill(piece));
    }
    case McpName::suffix:
      // The longest suffix first: what stands before it is the server's name, which may hold
      // the separator itself.
      for (size_t pos = row.tool.empty() ? 0 : row.tool.size() - 1; pos < name.size(); ++pos) {
        if (name.unit(pos) != static_cast<unsigned char>(row.separator)) continue;
        const Resolution found =
            checked(view, catalog.mcp_tool_skill(name.slice(pos + 1, name.size())));
        if (found.from != Resolution::From::nothing) return found;
      }
      return Resolution::nothing();
    case McpName::whole:
      return checked(view, catalog.mcp_tool_skill(name));
    case McpName::member: {
      const std::optional<Handle> tool = args->member(row.members.front());
      if (!tool || view.kind(*tool) != Kind::string) return Resolution::nothing();
      return checked(view, catalog.mcp_tool_skill(view.text(*tool)));
    }
    case McpName::none:
      break;
  }
  return Resolution::nothing();
}

// Whether the row is the tool named. A tool name that is not a string matches no row; under the
// written rules the MCP prefix test is where it fails.
bool matches(const ValueView& view, const ToolRow& row, std::optional<Handle> tool, Text name,
             Catalog& catalog) {
  if (tool && view.kind(*tool) != Kind::string) {
    if (row.strict && row.prefix) throw HookError::attribute(view.type_name(*tool), "startswith");
    return false;
  }
  if (!row.prefix) return name.equals(row.tool);
  if (row.strict) return tool && catalog.has_mcp_prefix(*tool, name);
  return name.starts_with(row.tool);
}

}  // namespace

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

Resolution resolve_skill_name(const ValueView& view, Handle data, Catalog& catalog,
                              Explanation* explain) {
  if (view.kind(data) != Kind::object) {
    throw HookError::argument_type("data", "dict", view.type_name(data));
  }
  const Shape& shape = shape_of(view, data);
  if (explain) explain->shape(shape);
  // An absent tool name is the empty text.
  const std::optional<Handle> tool =
      shape.tool.empty() ? std::nullopt : member_at(view, data, shape.tool);
  const bool named = tool && view.kind(*tool) == Kind::string;
  const Text name = named ? view.text(*tool) : Text();
  // The host's own names first, then the shell tools every shape knows by name, then the host's
  // name patterns.
  const ToolRow* found = nullptr;
  for (const ToolRow& row : shape.tools) {
    if (!row.prefix && matches(view, row, tool, name, catalog)) {
      found = &row;
      break;
    }
  }
  if (!found && named && shape.shell_tools_by_name) {
    for (const ToolRow& row : shell_tools()) {
      if (name.equals(row.tool)) {
        found = &row;
        break;
      }
    }
  }
  for (const ToolRow& row : shape.tools) {
    if (found) break;
    if (row.prefix && matches(view, row, tool, name, catalog)) found = &row;
  }
  if (found) {
    const ToolRow& row = *found;
    if (explain) explain->tool(&row, "");
    if (row.route == Route::mcp && row.mcp != McpName::member) {
      return mcp_tool(view, row, name, nullptr, catalog);
    }
    const Arguments args(view, data, shape, row);
    if (!args.usable()) {
      if (explain) explain->note("the arguments are not an object");
      return Resolution::nothing();
    }
    switch (row.route) {
      case Route::skill:
        return skill_tool(view, row, args, explain);
      case Route::shell:
        return shell_tool(view, row, args, catalog, explain);
      case Route::mcp:
        return mcp_tool(view, row, name, &args, catalog);
    }
  }
  if (explain) explain->tool(nullptr, tool && !named ? "the tool name is not a string" : "");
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

namespace {

struct Members {
  std::vector<MemberPath> event;
  std::vector<MemberPath> json_text;
};

// The members of every shape's rows, derived from the host table so that the native reader
// keeps exactly what the resolver may ask for.
Members collect_members() {
  Members members;
  for (const Shape& shape : host_shapes()) {
    for (const MemberPath& path : {shape.when, shape.tool, shape.arguments}) {
      if (!path.empty()) members.event.push_back(path);
    }
    const std::span<const ToolRow> shared = shape.shell_tools_by_name && !shape.tool.empty()
                                                ? shell_tools()
                                                : std::span<const ToolRow>();
    for (const std::span<const ToolRow> rows : {shape.tools, shared}) {
      for (const ToolRow& row : rows) {
        for (const std::string_view key : row.members) {
          if (shape.arguments_as_json_text) {
            members.json_text.push_back({key});
          } else {
            MemberPath path = shape.arguments;
            path.push_back(key);
            members.event.push_back(std::move(path));
          }
        }
      }
    }
  }
  return members;
}

const Members& all_members() {
  static const Members members = collect_members();
  return members;
}

}  // namespace

std::span<const MemberPath> event_members() { return all_members().event; }
std::span<const MemberPath> json_text_members() { return all_members().json_text; }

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
