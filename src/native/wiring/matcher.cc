#include "native/wiring/matcher.h"

#include <regex>

namespace dravix::native {
namespace {

// Longer patterns are not compiled here (std::regex recurses on them); judged invalid.
constexpr std::size_t kLongestPattern = 1000;

MatchResult search(const std::string& pattern, std::string_view tool, bool anchored) {
  if (pattern.size() > kLongestPattern) return MatchResult::invalid;
  try {
    const std::regex expression(anchored ? "^(?:" + pattern + ")$" : pattern,
                                std::regex::ECMAScript);
    const std::string name(tool);
    return std::regex_search(name, expression) ? MatchResult::passes : MatchResult::blocks;
  } catch (const std::regex_error&) {
    return MatchResult::invalid;
  }
}

bool plain_list(std::string_view matcher) {
  for (const char c : matcher) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '|';
    if (!word) return false;
  }
  return true;
}

MatchResult names(std::string_view list, std::string_view tool) {
  while (true) {
    const std::size_t bar = list.find('|');
    if (list.substr(0, bar) == tool) return MatchResult::passes;
    if (bar == std::string_view::npos) return MatchResult::blocks;
    list.remove_prefix(bar + 1);
  }
}

// '*' stands for any run of characters; nothing else is special.
bool glob(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  pattern.remove_prefix(star + 1);
  text.remove_prefix(star);
  for (std::size_t skip = 0; skip <= text.size(); ++skip) {
    if (glob(pattern, text.substr(skip))) return true;
  }
  return false;
}

MatchResult tool_list(std::string_view matcher, std::string_view tool) {
  if (matcher == "*") return MatchResult::passes;
  if (matcher == "@builtin")
    return tool.starts_with('@') ? MatchResult::blocks : MatchResult::passes;
  if (matcher.starts_with('@') && matcher.find('/') == std::string_view::npos &&
      matcher.find('*') == std::string_view::npos) {
    const std::string server = std::string(matcher) + "/";
    return tool.starts_with(server) ? MatchResult::passes : MatchResult::blocks;
  }
  return glob(matcher, tool) ? MatchResult::passes : MatchResult::blocks;
}

}  // namespace

MatchResult match_tool(MatcherRule rule, const std::optional<std::string>& matcher,
                       std::string_view tool) {
  if (rule == MatcherRule::none || rule == MatcherRule::ignored || tool.empty())
    return MatchResult::passes;
  if (!matcher) return MatchResult::passes;
  const std::string& text = *matcher;
  switch (rule) {
    case MatcherRule::claude:
      if (text.empty() || text == "*") return MatchResult::passes;
      return plain_list(text) ? names(text, tool) : search(text, tool, false);
    case MatcherRule::regex_search:
      if (text.empty()) return MatchResult::passes;
      return search(text, tool, false);
    case MatcherRule::regex_anchored:
      return search(text, tool, true);
    case MatcherRule::tool_list:
      return tool_list(text, tool);
    case MatcherRule::none:
    case MatcherRule::ignored:
      break;
  }
  return MatchResult::passes;
}

}  // namespace dravix::native
