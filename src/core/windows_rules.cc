#include "core/windows_rules.h"

#include <array>
#include <cctype>

namespace dravix {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled and the quote
    // escaped.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote every backslash is doubled.
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line.push_back(' ');
    line.append(quote_windows_argument(argument));
  }
  return line;
}

namespace {

bool reserved_device(std::string_view component) {
  const std::string_view stem = component.substr(0, component.find('.'));
  std::string upper;
  for (const char c : stem)
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view name : kPlain) {
    if (upper == name) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool windows_can_hold(std::string_view relative) {
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view component = relative.substr(start, end - start);
    for (const char c : component) {
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view(":*?\"<>|").find(c) != std::string_view::npos) {
        return false;
      }
    }
    if (!component.empty() && component != "." && component != ".." &&
        (component.back() == '.' || component.back() == ' ')) {
      return false;
    }
    if (reserved_device(component)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace dravix
