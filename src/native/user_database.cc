#include "native/user_database.h"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "core/spawn.h"

namespace dravix::native {

std::optional<std::string> getent_home() {
  for (const char* program : {"/usr/bin/getent", "/bin/getent"}) {
    if (access(program, X_OK) != 0) continue;
    std::string line;
    try {
      const std::vector<std::string> argv = {program, "passwd", std::to_string(getuid())};
      const ChildOutcome outcome = run_drained(argv, std::chrono::seconds(10), nullptr, &line);
      if (outcome.timed_out || outcome.wait_status != 0) return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
    // name:password:uid:gid:gecos:home:shell
    size_t start = 0;
    for (int field = 0; field < 5; ++field) {
      start = line.find(':', start);
      if (start == std::string::npos) return std::nullopt;
      ++start;
    }
    const size_t end = line.find_first_of(":\n", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return std::nullopt;
}

}  // namespace dravix::native
