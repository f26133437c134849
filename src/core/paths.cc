#include "core/paths.h"

namespace dravix {
namespace {

// Windows takes a backslash as a separator too; joined paths use "/", which it also accepts.
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

bool starts_with_separator(std::string_view path) {
  return !path.empty() && kSeparators.find(path.front()) != std::string_view::npos;
}

void append_components(std::string& out, std::string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find_first_of(kSeparators, i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out.push_back('/');
      out.append(part);
    }
    i = end + 1;
  }
}

std::string normalise(std::string_view path) {
  std::string out = starts_with_separator(path) ? "/" : "";
#ifdef _WIN32
  if (path.size() > 1 && starts_with_separator(path) && starts_with_separator(path.substr(1))) {
    out = "//";  // a network share: \\server\share
  }
#endif
  append_components(out, path);
  return out;
}

std::string without_trailing_slashes(std::string_view path) {
  while (!path.empty() && kSeparators.find(path.back()) != std::string_view::npos) {
    path.remove_suffix(1);
  }
  return path.empty() ? std::string("/") : std::string(path);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view relative) {
  std::string out = normalise(starts_with_separator(relative) ? relative : base);
  if (!starts_with_separator(relative)) append_components(out, relative);
  return out;
}

std::string parent_path(std::string_view path) {
  std::string normal = normalise(path);
  const size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return "";
  normal.resize(slash == 0 ? 1 : slash);
  return normal;
}

bool has_parent_component(std::string_view path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find_first_of(kSeparators, i);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(i, end - i) == "..") return true;
    i = end + 1;
  }
  return false;
}

std::optional<std::string> home_directory(std::optional<std::string> (*user_database)()) {
  if (const std::optional<std::string> home = home_from_environment()) {
    return without_trailing_slashes(*home);
  }
  const std::optional<std::string> home = user_database();
  if (!home) return std::nullopt;
  return without_trailing_slashes(*home);
}

}  // namespace dravix
