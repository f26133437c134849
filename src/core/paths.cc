#include "core/paths.h"

#include <cstdlib>

namespace dravix {
namespace {

void append_components(std::string& out, std::string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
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
  std::string out = path.starts_with('/') ? "/" : "";
  append_components(out, path);
  return out;
}

std::string without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path.empty() ? std::string("/") : std::string(path);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view relative) {
  std::string out = normalise(relative.starts_with('/') ? relative : base);
  if (!relative.starts_with('/')) append_components(out, relative);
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
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(i, end - i) == "..") return true;
    i = end + 1;
  }
  return false;
}

std::optional<std::string> home_directory(std::optional<std::string> (*user_database)()) {
  if (const char* home = std::getenv("HOME")) return without_trailing_slashes(home);
  const std::optional<std::string> home = user_database();
  if (!home) return std::nullopt;
  return without_trailing_slashes(*home);
}

}  // namespace dravix
