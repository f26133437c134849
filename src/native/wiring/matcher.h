// A hook entry's matcher against a tool's name, read as the host reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/host_table.h"

namespace dravix::native {

enum class MatchResult : unsigned char { passes, blocks, invalid };

// `matcher` nullopt: the entry has none. An invalid matcher runs the entry for no tool.
MatchResult match_tool(MatcherRule rule, const std::optional<std::string>& matcher,
                       std::string_view tool);

}  // namespace dravix::native
