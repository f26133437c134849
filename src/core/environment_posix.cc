// The home directory the environment names, on POSIX systems: HOME.
#include <cstdlib>

#include "core/paths.h"

namespace dravix {

std::optional<std::string> home_from_environment(std::string* source) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  if (source != nullptr) *source = "HOME";
  return std::string(home);
}

}  // namespace dravix
