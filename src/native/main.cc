// dravix-report-skill-usage: the skill-usage hook as a native program.
//
// With no argument it is the hook: one hook event on standard input; the skill it names, if any,
// is checked against the duplicate window and reported by running
// "dravix skills report-usage <skill>" from this program's own directory. Every handled outcome
// ends with status 0 and no output. An event of the wrong shape, or a home directory that cannot
// be determined, ends with status 1 and the error on standard error, worded as the module-hosted
// hook words it. --check, --explain, --version and --help only look; --install and --uninstall
// wire the hook into a host's configuration.
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dedup.h"
#include "core/host_table.h"
#include "core/paths.h"
#include "core/report.h"
#include "native/check.h"
#include "native/decision.h"
#include "native/explain.h"
#include "native/install/install.h"
#include "native/process.h"
#include "native/wiring/config_file.h"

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
      if (const auto dir = runtime_directory()) report_usage(dir->path, decision.skill, nullptr);
    } catch (...) {
    }
  }
  return steps.status;
}

// What follows an option on the command line.
struct Arguments {
  std::string value;  // the option's own argument (a host for --install)
  bool json = false;
  std::optional<std::string> project;
  bool dry_run = false;
  std::optional<std::string> form;
};

// A word that may follow some options, with or without an argument of its own.
struct Modifier {
  std::string_view name;
  std::string_view argument;  // empty: none
  std::string_view help;
  void (*set)(Arguments&, std::string_view);
};

constexpr Modifier kModifiers[] = {
    {"--json",
     {},
     "one JSON document instead of lines",
     [](Arguments& a, std::string_view) { a.json = true; }},
    {"--project", "DIR", "the project's file in DIR instead of the user's",
     [](Arguments& a, std::string_view dir) { a.project = std::string(dir); }},
    {"--dry-run",
     {},
     "print the change as a unified diff and write nothing",
     [](Arguments& a, std::string_view) { a.dry_run = true; }},
    {"--form", "native|module",
     "the hook written: this program (native, the default) or the\n"
     "module run by the environment's interpreter (module)",
     [](Arguments& a, std::string_view form) { a.form = std::string(form); }},
};

int show_version(const Arguments&) {
  write_all(1, "dravix-report-skill-usage " DRAVIX_VERSION "\n");
  return 0;
}

int show_help(const Arguments&);
int run_install(const Arguments&);
int run_uninstall(const Arguments&);

// The command line, one row an option: --help, the dispatch and the errors all come from here.
struct Option {
  std::string_view name;
  std::string_view alias;
  std::string_view argument;                    // the option's own argument; empty: none
  std::span<const std::string_view> modifiers;  // the modifiers it accepts
  std::string_view help;
  int (*handler)(const Arguments&);
};

constexpr std::string_view kJson[] = {"--json"};
constexpr std::string_view kWiring[] = {"--project", "--dry-run", "--form"};
constexpr std::string_view kUnwiring[] = {"--project", "--dry-run"};

constexpr Option kOptions[] = {
    {"--check",
     {},
     {},
     kJson,
     "check the installation and every host's wiring: ok, warning or\n"
     "PROBLEM with what to change",
     [](const Arguments& a) { return check(a.json); }},
    {"--explain",
     {},
     {},
     kJson,
     "read one event and say what the hook would do with it, doing none of it",
     [](const Arguments& a) { return explain(a.json); }},
    {"--install",
     {},
     "HOST",
     kWiring,
     "wire the hook into HOST to run after every tool call, then check\n"
     "it. HOST: a host's id (below) or its name as --check prints it;\n"
     "all: every host whose configuration directory exists",
     run_install},
    {"--uninstall",
     {},
     "HOST",
     kUnwiring,
     "remove the entries --install wrote for HOST, and nothing else",
     run_uninstall},
    {"--version", {}, {}, {}, "print the version", show_version},
    {"--help", "-h", {}, {}, "print this help", show_help},
};

constexpr std::string_view kProgram = "dravix-report-skill-usage";

const Modifier* find_modifier(std::string_view name) {
  for (const Modifier& modifier : kModifiers) {
    if (modifier.name == name) return &modifier;
  }
  return nullptr;
}

std::string modifier_usage(std::string_view name) {
  const Modifier* modifier = find_modifier(name);
  std::string text(1, '[');
  text.append(name);
  if (!modifier->argument.empty()) text.append(" ").append(modifier->argument);
  text.push_back(']');
  return text;
}

constexpr std::size_t kHelpColumn = 21;  // where the help lines of the options start

int show_help(const Arguments&) {
  std::string text =
      "usage: dravix-report-skill-usage < event.json\n"
      "       dravix-report-skill-usage OPTION ...\n"
      "\n"
      "With no option it is the hook: it reads one hook event (JSON) on standard input, as an\n"
      "agent host sends it after a tool call, reports a dravix skill use by running\n"
      "'dravix skills report-usage <skill>' from its own directory, and prints nothing. Started\n"
      "by hand it waits for that event: pipe one in, or end the input with Ctrl-D.\n"
      "\n"
      "Options:\n";
  const auto line = [&](std::string names, std::string_view help_text) {
    if (names.size() + 1 > kHelpColumn - 2) {
      names.append("\n").append(kHelpColumn, ' ');  // the help on a line of its own
    } else {
      names.resize(kHelpColumn - 2, ' ');
    }
    std::string help(help_text);
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.insert(at + 1, kHelpColumn, ' ');  // continuation lines under the first
    }
    text += "  " + names + help + "\n";
  };
  for (const Option& option : kOptions) {
    std::string names(option.name);
    if (!option.alias.empty()) names = std::string(option.alias) + ", " + names;
    if (!option.argument.empty()) names.append(" ").append(option.argument);
    for (const std::string_view modifier : option.modifiers)
      names.append(" ").append(modifier_usage(modifier));
    line(names, option.help);
  }
  text += "\nWith them:\n";
  for (const Modifier& modifier : kModifiers) {
    std::string names(modifier.name);
    if (!modifier.argument.empty()) names.append(" ").append(modifier.argument);
    line(names, modifier.help);
  }
  text += "\nHosts:";
  std::size_t column = 6;
  for (const HostRow& host : host_rows()) {
    if (column + host.id.size() + 2 > 92) {
      text += "\n ";
      column = 1;
    }
    text.append(" ").append(host.id);
    column += host.id.size() + 1;
  }
  text +=
      "\n"
      "\n"
      "Exit status:\n"
      "  0  the hook handled the event (reported, suppressed or nothing to report); --check: at\n"
      "     least one host runs the hook and nothing is a PROBLEM; --install, --uninstall: every\n"
      "     file written or already as asked; the other options: done\n"
      "  1  the event has the wrong shape, or no home directory; --check: a PROBLEM, or no host\n"
      "     runs the hook; --install, --uninstall: a file left unchanged (the reason and the\n"
      "     entry to add by hand are printed) or not written\n"
      "  2  a usage error (an unknown option, host or argument)\n";
  write_all(1, text);
  return 0;
}

int usage_error(const std::string& what) {
  write_all(2, std::string(kProgram) + ": " + what + "\nTry '" + std::string(kProgram) +
                   " --help' for more information.\n");
  return 2;
}

int wire(const Arguments& arguments, bool uninstall) {
  InstallRequest request;
  request.uninstall = uninstall;
  request.hosts = {arguments.value};
  request.dry_run = arguments.dry_run;
  if (arguments.form && *arguments.form != "native") {
    if (*arguments.form != "module") {
      return usage_error("--form takes native or module, not '" + *arguments.form + "'");
    }
    request.form = Form::module;
  }
  const std::optional<Home> home = find_home();
  if (!home) {
    write_all(2, std::string(kProgram) +
                     ": no home directory: HOME is unset and the user database has no entry\n");
    return 1;
  }
  Environment environment = current_environment(home->path);
  if (arguments.project) {
    const std::string dir = join_path(environment.cwd, *arguments.project);
    if (entry_at(dir) != Entry::directory) {
      return usage_error("--project: " + dir + " is not a directory");
    }
    request.project = dir;
  }
  return install(request, environment);
}

int run_install(const Arguments& arguments) { return wire(arguments, false); }
int run_uninstall(const Arguments& arguments) { return wire(arguments, true); }

int run(int argc, char** argv) {
  if (argc == 1) return run_hook();
  const std::string_view first = argv[1];
  for (const Option& option : kOptions) {
    if (first != option.name && (option.alias.empty() || first != option.alias)) continue;
    Arguments arguments;
    int i = 2;
    if (!option.argument.empty()) {
      if (argc < 3 || std::string_view(argv[2]).starts_with("--")) {
        return usage_error(std::string(option.name) + " needs " + std::string(option.argument));
      }
      arguments.value = argv[i++];
    }
    std::vector<std::string_view> seen;
    for (; i < argc; ++i) {
      const std::string_view word = argv[i];
      const Modifier* modifier = find_modifier(word);
      const bool accepted = modifier != nullptr &&
                            std::find(option.modifiers.begin(), option.modifiers.end(), word) !=
                                option.modifiers.end() &&
                            std::find(seen.begin(), seen.end(), word) == seen.end();
      if (!accepted) {
        return usage_error("unexpected argument '" + std::string(word) + "' after " +
                           std::string(option.name));
      }
      seen.push_back(word);
      std::string_view value;
      if (!modifier->argument.empty()) {
        if (i + 1 >= argc) {
          return usage_error(std::string(word) + " needs " + std::string(modifier->argument));
        }
        value = argv[++i];
      }
      modifier->set(arguments, value);
    }
    return option.handler(arguments);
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
