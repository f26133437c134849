#include "native/process.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "core/paths.h"
#include "native/decision.h"
#include "native/user_database.h"

namespace dravix::native {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<Event> read_event(ReadError* error) {
  try {
    EventReader reader(event_member_tree());
    static char buffer[65536];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (error) *error = {0, "standard input cannot be read"};
        return std::nullopt;
      }
      if (n == 0) {
        std::optional<Event> event = reader.finish();
        if (!event && error) *error = reader.error();
        return event;
      }
      if (!reader.write(std::string_view(buffer, static_cast<size_t>(n)))) {
        if (error) *error = reader.error();
        return std::nullopt;
      }
    }
  } catch (const std::bad_alloc&) {
    if (error) *error = {0, "out of memory"};
    return std::nullopt;
  }
}

std::optional<std::string> runtime_directory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::nullopt;
  return parent_path(std::string_view(path, static_cast<size_t>(n)));
}

std::optional<Home> find_home() {
  const bool from_environment = std::getenv("HOME") != nullptr;
  const std::optional<std::string> home = home_directory(getent_home);
  if (!home) return std::nullopt;
  return Home{*home, from_environment};
}

}  // namespace dravix::native
