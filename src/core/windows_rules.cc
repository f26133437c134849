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
  if (stem.size() == 6 || stem.size() == 7) {  // CONIN$, CONOUT$
    std::string upper;
    for (const char c : stem)
      upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (upper == "CONIN$" || upper == "CONOUT$") return true;
  }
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

bool forbidden_character(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view(":*?\"<>|").find(c) != std::string_view::npos;
}

}  // namespace

bool windows_can_hold(std::string_view relative) {
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view component = relative.substr(start, end - start);
    for (const char c : component) {
      if (forbidden_character(c)) return false;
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

namespace {

void append_escaped(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out.push_back(kWindowsNameEscape);
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

}  // namespace

std::string windows_file_name(std::string_view relative) {
  std::string out;
  out.reserve(relative.size());
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view component = relative.substr(start, end - start);
    const bool dots = component == "." || component == "..";
    const bool reserved = reserved_device(component);
    for (size_t i = 0; i < component.size(); ++i) {
      const char c = component[i];
      const bool last = i + 1 == component.size();
      if (c == kWindowsNameEscape || forbidden_character(c) || (i == 0 && reserved) ||
          (last && !dots && (c == '.' || c == ' '))) {
        append_escaped(out, c);
      } else {
        out.push_back(c);
      }
    }
    if (end < relative.size()) out.push_back(relative[end]);
    start = end + 1;
  }
  return out;
}

std::string windows_file_name_source(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == kWindowsNameEscape && i + 2 < name.size() && hex(name[i + 1]) >= 0 &&
        hex(name[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2])));
      i += 2;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

}  // namespace dravix
