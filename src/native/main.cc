// dravix-report-skill-usage: the skill-usage hook as a native program.
//
// One hook event on standard input; the skill it names, if any, is checked against the duplicate
// window and reported by running "dravix skills report-usage <skill>" from this program's own
// directory. Every handled outcome ends with status 0 and no output. An event of the wrong shape,
// or a home directory that cannot be determined, ends with status 1 and the error on standard
// error, worded as the module-hosted hook words it.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "core/dedup.h"
#include "core/paths.h"
#include "core/report.h"
#include "native/decision.h"
#include "native/event_reader.h"
#include "native/user_database.h"

namespace {

using namespace dravix;

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Standard input, parsed as it is read. nullopt for anything but one well-formed JSON value, and
// for an event whose kept members do not fit in memory: reading is where the module-hosted hook
// absorbs running out of memory too.
std::optional<native::Event> read_event() {
  try {
    native::EventReader reader(native::event_member_tree());
    static char buffer[65536];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) return reader.finish();
      if (!reader.write(std::string_view(buffer, static_cast<size_t>(n)))) return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The directory that holds this program, where a pip-installed dravix lies beside it.
std::optional<std::string> runtime_directory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::nullopt;
  return parent_path(std::string_view(path, static_cast<size_t>(n)));
}

int run() {
  const native::Decision decision = native::decide(read_event());
  switch (decision.kind) {
    case native::Decision::Kind::malformed:
    case native::Decision::Kind::no_skill:
      return 0;
    case native::Decision::Kind::wrong_shape:
      write_all(STDERR_FILENO, decision.error_line + "\n");
      return 1;
    case native::Decision::Kind::skill:
      break;
  }
  const std::string& skill = decision.skill;

  const std::optional<std::string> home = home_directory(native::getent_home);
  if (!home) {
    write_all(STDERR_FILENO, "RuntimeError: Could not determine home directory.\n");
    return 1;
  }
  // A name no file name or argument can carry is neither marked nor reported.
  if (!decision.encodable) return 0;
  if (const auto paths = marker_paths(*home, skill)) {
    const auto within_window = [](double elapsed) { return elapsed < kDedupSeconds; };
    if (is_duplicate(*paths, within_window, nullptr)) return 0;
  }

  // A report that cannot be made is dropped: the hook never fails its host for it.
  try {
    if (const auto dir = runtime_directory()) report_usage(*dir, skill, nullptr);
  } catch (...) {
  }
  return 0;
}

}  // namespace

int main(int argc, char**) {
  // A standard error nobody reads must not end the hook with a signal; the child gets the
  // default disposition back.
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1) {
    write_all(STDERR_FILENO,
              "usage: dravix-report-skill-usage < event.json (it takes no options)\n");
    return 2;
  }
  try {
    return run();
  } catch (const std::bad_alloc&) {
    write_all(STDERR_FILENO, "MemoryError\n");
  } catch (...) {
    write_all(STDERR_FILENO, "SystemError: unexpected failure\n");
  }
  return 1;
}
