// dravix-report-skill-usage: the skill-usage hook as a native program.
//
// One hook event on standard input; the skill it names, if any, is checked against the duplicate
// window and reported by running "dravix skills report-usage <skill>" from this program's own
// directory. Every handled outcome ends with status 0 and no output. An event of the wrong shape,
// or a home directory that cannot be determined, ends with status 1 and the error on standard
// error, worded as the module-hosted hook words it.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/dedup.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/resolve.h"
#include "native/event_reader.h"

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

int fail(std::string_view type, std::string_view message) {
  std::string line(type);
  line.append(": ").append(message).append("\n");
  write_all(STDERR_FILENO, line);
  return 1;
}

// Standard input, parsed as it is read. nullopt for anything but one well-formed JSON value.
std::optional<native::Event> read_event() {
  native::EventReader reader;
  static char buffer[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return reader.finish();
    if (!reader.write(std::string_view(buffer, static_cast<size_t>(n)))) return std::nullopt;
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
  const std::optional<native::Event> event = read_event();
  if (!event) return 0;

  native::EventView view(*event);
  BuiltinCatalog catalog(view);
  std::string skill;
  try {
    const Resolution found = resolve_skill_name(view, view.root(), catalog);
    if (found.from == Resolution::From::value) skill = view.utf8(found.value);
    if (found.from == Resolution::From::builtin) skill = found.skill;
  } catch (const HookError& error) {
    return fail(error.type_name(), error.what());
  }
  if (skill.empty()) return 0;

  const std::optional<std::string> home = home_directory();
  if (!home) return fail("RuntimeError", "Could not determine home directory.");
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
  if (argc > 1) {
    write_all(STDERR_FILENO,
              "usage: dravix-report-skill-usage < event.json (it takes no options)\n");
    return 2;
  }
  return run();
}
