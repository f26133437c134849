#include "core/shell_command.h"

#include "core/unicode.h"

namespace dravix {
namespace {

constexpr std::u32string_view kExecutableName = U"dravix";

// Removes one pair of the same quote character around the whole text, then trims again. A lone
// quote character counts as both ends.
std::u32string_view unquote(std::u32string_view text) {
  if (text.empty()) return text;
  const char32_t first = text.front();
  if ((first == U'"' || first == U'\'') && text.back() == first) {
    text = text.size() <= 2 ? std::u32string_view() : text.substr(1, text.size() - 2);
    return trim(text);
  }
  return text;
}

// The text after the last slash or backslash.
std::u32string_view last_component(std::u32string_view token) {
  const size_t slash = token.find_last_of(U"/\\");
  return slash == std::u32string_view::npos ? token : token.substr(slash + 1);
}

void assign_lower(std::u32string& out, std::u32string_view text) {
  out.clear();
  for (char32_t c : text) append_lower(out, c);
}

// Calls visit(token) for every token until it returns true.
template <typename Visit>
void for_each_token(std::u32string_view text, Visit&& visit) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start && visit(text.substr(start, i - start))) return;
  }
}

}  // namespace

std::u32string_view trim(std::u32string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::u32string_view> split(std::u32string_view text) {
  std::vector<std::u32string_view> parts;
  for_each_token(text, [&](std::u32string_view token) {
    parts.push_back(token);
    return false;
  });
  return parts;
}

std::optional<std::u32string> find_dravix_subcommand(std::u32string_view command) {
  enum class State { scanning, want_subcommand, done };
  State state = State::scanning;
  std::optional<std::u32string> subcommand;
  std::u32string lowered;
  for_each_token(unquote(trim(command)), [&](std::u32string_view token) {
    if (state == State::want_subcommand) {
      assign_lower(lowered, token);
      subcommand = std::move(lowered);
      state = State::done;
      return true;
    }
    assign_lower(lowered, last_component(token));
    if (lowered.find(kExecutableName) != std::u32string::npos) state = State::want_subcommand;
    return false;
  });
  return subcommand;
}

}  // namespace dravix
