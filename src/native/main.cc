// dravix-report-skill-usage: the skill-usage hook as a native program.
//
// With no argument it is the hook: one hook event on standard input; the skill it names, if any,
// is checked against the duplicate window and reported by running
// "dravix skills report-usage <skill>" from this program's own directory. Every handled outcome
// ends with status 0 and no output. An event of the wrong shape, or a home directory that cannot
// be determined, ends with status 1 and the error on standard error, worded as the module-hosted
// hook words it. The options only look: --check, --explain, --version, --help.
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <new>
#include <string>
#include <string_view>

#include "core/dedup.h"
#include "core/report.h"
#include "native/check.h"
#include "native/decision.h"
#include "native/explain.h"
#include "native/process.h"

#ifndef DRAVIX_VERSION
#define DRAVIX_VERSION "unknown"
#endif

namespace {

using namespace dravix;
using namespace dravix::native;

constexpr std::string_view kUsage =
    "usage: dravix-report-skill-usage < event.json\n"
    "       dravix-report-skill-usage --check | --explain [--json] < event.json | --version | "
    "--help\n";

constexpr std::string_view kHelp =
    "\n"
    "With no option it is the hook: it reads one hook event (JSON) on standard input, as an agent\n"
    "host sends it after a tool call, reports a dravix skill use by running\n"
    "'dravix skills report-usage <skill>' from its own directory, and prints nothing. Started by\n"
    "hand it waits for that event: pipe one in, or end the input with Ctrl-D.\n"
    "\n"
    "  --check          check the installation and each host's wiring; status 1 on a problem\n"
    "  --explain        read one event and say what the hook would do with it, doing none of it\n"
    "  --explain --json the same as one JSON object\n"
    "  --version        print the version\n"
    "  --help           print this help\n";

int run_hook() {
  const Decision decision = decide(read_event());
  std::optional<std::string> home;
  if (decision.kind == Decision::Kind::skill) {
    if (const auto found = find_home()) home = found->path;
  }
  const Steps steps = plan_steps(decision, home);
  if (!steps.error_line.empty()) write_all(2, steps.error_line + "\n");
  if (steps.marker) {
    const auto within_window = [](double elapsed) { return within_dedup_window(elapsed); };
    if (is_duplicate(*steps.marker, within_window, nullptr)) return 0;
  }
  if (steps.report) {
    // A report that cannot be made is dropped: the hook never fails its host for it.
    try {
      if (const auto dir = runtime_directory()) report_usage(dir->path, decision.skill, nullptr);
    } catch (...) {
    }
  }
  return steps.status;
}

int run(int argc, char** argv) {
  if (argc == 1) return run_hook();
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--version") {
    write_all(1, "dravix-report-skill-usage " DRAVIX_VERSION "\n");
    return 0;
  }
  if (argc == 2 && first == "--help") {
    write_all(1, std::string(kUsage) + std::string(kHelp));
    return 0;
  }
  if (argc == 2 && first == "--check") return check();
  if (first == "--explain" && (argc == 2 || (argc == 3 && std::string_view(argv[2]) == "--json"))) {
    return explain(argc == 3);
  }
  write_all(2, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A standard error nobody reads must not end the hook with a signal; the child gets the
  // default disposition back.
  signal(SIGPIPE, SIG_IGN);
#endif
#ifdef __GLIBC__
  // Blocks of a MiB and more are pages mapped for them alone, whatever was freed before: a long
  // kept string then grows by remapping, and needs no second copy of itself to grow.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  remember_program_name(argc > 0 ? argv[0] : nullptr);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    write_all(2, "MemoryError\n");
  } catch (...) {
    write_all(2, "SystemError: unexpected failure\n");
  }
  return 1;
}
