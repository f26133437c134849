#include "core/shell_command.h"

#include "core/unicode.h"

namespace dravix {
namespace {

constexpr std::u32string_view kExecutableName = U"dravix";

// Removes one pair of the same quote character around the whole text, then trims again. A lone
// quote character counts as both ends.
Text unquote(Text text) {
  if (text.empty()) return text;
  std::size_t after_first = 0;
  const char32_t first = text.next(after_first);
  if (first != U'"' && first != U'\'') return text;
  std::size_t last_start = text.size();
  if (text.prev(last_start) != first) return text;
  if (last_start <= after_first) return Text();  // one or two characters
  return trim(text.slice(after_first, last_start));
}

// The text after the last slash or backslash.
Text last_component(Text token) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < token.size(); ++pos) {
    const std::uint32_t u = token.unit(pos);
    if (u == '/' || u == '\\') start = pos + 1;
  }
  return token.slice(start, token.size());
}

// Whether the lower-cased text contains the executable's name. The name has no prefix that is
// also its suffix, so a mismatch restarts the match at the current character.
bool names_executable(Text base) {
  std::size_t matched = 0;
  char32_t lowered[kMaxLowerLength];
  for (std::size_t pos = 0; pos < base.size();) {
    const int n = lower_code_point(base.next(pos), lowered);
    for (int i = 0; i < n; ++i) {
      if (lowered[i] != kExecutableName[matched]) matched = 0;
      if (lowered[i] == kExecutableName[matched] && ++matched == kExecutableName.size()) {
        return true;
      }
    }
  }
  return false;
}

// Calls visit(token) for every token until it returns true.
template <typename Visit>
void for_each_token(Text text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size()) {
      std::size_t at = pos;
      if (!is_space(text.next(at))) break;
      pos = at;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
      std::size_t at = pos;
      if (is_space(text.next(at))) break;
      pos = at;
    }
    if (pos > start && visit(text.slice(start, pos))) return;
  }
}

}  // namespace

Text trim(Text text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    std::size_t at = begin;
    if (!is_space(text.next(at))) break;
    begin = at;
  }
  while (end > begin) {
    std::size_t at = end;
    if (!is_space(text.prev(at))) break;
    end = at;
  }
  return text.slice(begin, end);
}

std::vector<Text> split(Text text) {
  std::vector<Text> parts;
  for_each_token(text, [&](Text token) {
    parts.push_back(token);
    return false;
  });
  return parts;
}

std::optional<Text> find_dravix_subcommand(Text command) {
  bool after_executable = false;
  std::optional<Text> subcommand;
  for_each_token(unquote(trim(command)), [&](Text token) {
    if (after_executable) {
      subcommand = token;
      return true;
    }
    after_executable = names_executable(last_component(token));
    return false;
  });
  return subcommand;
}

std::optional<std::u32string> lowered_subcommand(Text token, std::size_t max_length) {
  std::u32string out;
  char32_t lowered[kMaxLowerLength];
  for (std::size_t pos = 0; pos < token.size();) {
    const int n = lower_code_point(token.next(pos), lowered);
    if (out.size() + static_cast<std::size_t>(n) > max_length) return std::nullopt;
    out.append(lowered, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace dravix
