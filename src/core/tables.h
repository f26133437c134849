// The fixed knowledge of the hook: which MCP tools and which command-line subcommands of the
// dravix tool belong to which skill.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/text.h"

namespace dravix {

struct TableEntry {
  std::string_view key;
  std::string_view skill;
};

// Tool names of MCP servers arrive as "mcp__<server>__<tool>".
inline constexpr std::string_view kMcpToolPrefix = "mcp__";

// Bare MCP tool name to skill, in the order the module's table lists them.
extern const std::array<TableEntry, 38> kMcpToolToSkill;

// First subcommand of a dravix command line to skill.
extern const std::array<TableEntry, 4> kBashDravixToSkill;

// Exact, case-sensitive lookup of a key given as code points, or as a text.
std::optional<std::string_view> lookup_skill(std::span<const TableEntry> table,
                                             std::u32string_view key);
std::optional<std::string_view> lookup_skill(std::span<const TableEntry> table, Text key);

// The length of the table's longest key.
std::size_t longest_key(std::span<const TableEntry> table);

}  // namespace dravix
