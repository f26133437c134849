#include "native/process.h"

#include <new>

#include "core/paths.h"
#include "native/decision.h"

namespace dravix::native {

std::optional<Event> read_event(ReadError* error) {
  try {
    EventReader reader(event_member_tree());
    static char buffer[65536];
    for (;;) {
      const long n = read_stdin(buffer, sizeof buffer);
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

std::optional<Home> find_home() {
  std::string source;
  if (!home_from_environment(&source)) source = "the user database";
  const std::optional<std::string> home = home_directory(user_database_home_for_native);
  if (!home) return std::nullopt;
  return Home{*home, source};
}

}  // namespace dravix::native
