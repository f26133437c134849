// dravix-report-skill-usage: the skill-usage hook as a native program.
//
// With no argument it is the hook: one hook event on standard input; the skill it names, if any,
// is checked against the duplicate window and reported by running
// "dravix skills report-usage <skill>" from this program's own directory. Every handled outcome
// ends with status 0 and no output. An event of the wrong shape, or a home directory that cannot
// be determined, ends with status 1 and the error on standard error, worded as the module-hosted
// hook words it. The options only look: --check, --explain, --version, --help.
#include <signal.h>

#include <algorithm>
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
      if (const auto dir = runtime_directory()) report_usage(*dir, decision.skill, nullptr);
    } catch (...) {
    }
  }
  return steps.status;
}

int show_version(bool) {
  write_all(1, "dravix-report-skill-usage " DRAVIX_VERSION "\n");
  return 0;
}

int show_help(bool);

// The command line, one row an option: --help, the dispatch and the errors all come from here.
struct Option {
  std::string_view name;
  std::string_view alias;
  bool takes_json;  // accepts --json after it
  std::string_view help;
  int (*handler)(bool json);
};

constexpr Option kOptions[] = {
    {"--check",
     {},
     true,
     "check the installation and every host's wiring: ok, warning or\n"
     "PROBLEM with what to change; --json gives one JSON document",
     check},
    {"--explain",
     {},
     true,
     "read one event and say what the hook would do with it, doing none\n"
     "of it; --json gives one JSON object",
     explain},
    {"--version", {}, false, "print the version", show_version},
    {"--help", "-h", false, "print this help", show_help},
};

constexpr std::string_view kProgram = "dravix-report-skill-usage";

constexpr std::size_t kHelpColumn = 21;  // where the help lines of the options start

int show_help(bool) {
  std::string text =
      "usage: dravix-report-skill-usage < event.json\n"
      "       dravix-report-skill-usage --check [--json] | --explain [--json] < event.json | "
      "--version | --help\n"
      "\n"
      "With no option it is the hook: it reads one hook event (JSON) on standard input, as an\n"
      "agent host sends it after a tool call, reports a dravix skill use by running\n"
      "'dravix skills report-usage <skill>' from its own directory, and prints nothing. Started\n"
      "by hand it waits for that event: pipe one in, or end the input with Ctrl-D.\n"
      "\n"
      "Options:\n";
  for (const Option& option : kOptions) {
    std::string names(option.name);
    if (!option.alias.empty()) names = std::string(option.alias) + ", " + names;
    if (option.takes_json) names += " [--json]";
    names.resize(std::max<std::size_t>(names.size() + 1, kHelpColumn - 2), ' ');
    std::string help(option.help);
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.insert(at + 1, kHelpColumn, ' ');  // continuation lines under the first
    }
    text += "  " + names + help + "\n";
  }
  text +=
      "\n"
      "Exit status:\n"
      "  0  the hook handled the event (reported, suppressed or nothing to report); --check: at\n"
      "     least one host runs the hook and nothing is a PROBLEM; the other options: done\n"
      "  1  the event has the wrong shape, or no home directory; --check: a PROBLEM, or no host\n"
      "     runs the hook\n"
      "  2  a usage error (an unknown option or argument)\n";
  write_all(1, text);
  return 0;
}

int usage_error(const std::string& what) {
  write_all(2, std::string(kProgram) + ": " + what + "\nTry '" + std::string(kProgram) +
                   " --help' for more information.\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc == 1) return run_hook();
  const std::string_view first = argv[1];
  for (const Option& option : kOptions) {
    if (first != option.name && (option.alias.empty() || first != option.alias)) continue;
    bool json = false;
    for (int i = 2; i < argc; ++i) {
      const std::string_view word = argv[i];
      if (option.takes_json && word == "--json" && !json) {
        json = true;
        continue;
      }
      return usage_error("unexpected argument '" + std::string(word) + "' after " +
                         std::string(option.name));
    }
    return option.handler(json);
  }
  return usage_error("unknown option '" + std::string(first) + "'");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A standard error nobody reads must not end the hook with a signal; the child gets the
  // default disposition back.
  signal(SIGPIPE, SIG_IGN);
#endif
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    write_all(2, "MemoryError\n");
  } catch (...) {
    write_all(2, "SystemError: unexpected failure\n");
  }
  return 1;
}
