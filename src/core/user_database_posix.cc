// The user database through the C library's name service. In a file of its own, so that a
// statically linked program that asks elsewhere does not link it.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/paths.h"

namespace dravix {

std::optional<std::string> user_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace dravix
