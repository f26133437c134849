#include "native/check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "core/dedup.h"
#include "core/marker_store.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/system_error.h"
#include "core/windows_rules.h"
#include "native/host_configs.h"
#include "native/process.h"

namespace dravix::native {
namespace {

namespace json = boost::json;

constexpr std::string_view kProgram = "dravix-report-skill-usage";
constexpr std::string_view kModuleCommand = "report_skill_usage import main";

class Report {
 public:
  void ok(const std::string& what) { line("ok     ", what); }
  void info(const std::string& what) { line("-      ", what); }
  void problem(const std::string& what, const std::string& remedy) {
    line("PROBLEM", what + " -> " + remedy);
    ++problems_;
  }
  int status() const { return problems_ == 0 ? 0 : 1; }

 private:
  void line(std::string_view mark, const std::string& what) {
    write_all(1, std::string(mark) + "  " + what + "\n");
  }
  int problems_ = 0;
};

std::string error_text(int error) { return std::strerror(error); }

// The C library's names differ on Windows; both read the entry itself.
bool local_time(std::time_t t, std::tm& tm) {
#ifdef _WIN32
  return localtime_s(&tm, &t) == 0;
#else
  return localtime_r(&t, &tm) != nullptr;
#endif
}

int entry_status(const std::string& path, struct stat& st) {
#ifdef _WIN32
  return stat(path.c_str(), &st);
#else
  return lstat(path.c_str(), &st);
#endif
}

void check_runtime(Report& report) {
  const std::optional<RuntimeDirectory> runtime = runtime_directory();
  if (!runtime) {
    report.problem("the program's own directory cannot be found", "run it from its installed path");
    return;
  }
  const std::string* dir = &runtime->path;
  std::string program;
  try {
    program = dravix_command(*dir);
  } catch (const SystemError& error) {
    report.problem("cannot look into " + *dir + ": " + error_text(error.error()),
                   "make the directory readable");
    return;
  }
  struct stat st;
  if (stat(program.c_str(), &st) != 0) {
    report.problem("no dravix in " + *dir + " (the hook runs the one beside it)",
                   "install the dravix tool into the same environment as the hook");
  } else if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
    report.problem(program + " cannot be started (not an executable file)",
                   "reinstall the dravix tool");
  } else {
    report.ok("runtime directory " + *dir + " (from " + runtime->source + "): " + program +
              " can be started");
  }
}

std::string time_text(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[64] = "?";
  if (local_time(t, tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The skill a marker's name (after ".dedup_") stands for: on Windows the name is escaped.
std::string skill_of_marker(const std::string& name) {
#ifdef _WIN32
  return windows_file_name_source(name);
#else
  return name;
#endif
}

// Every marker below `dir`, as (skill, seconds of its time).
void find_markers(const std::string& dir, const std::string& prefix,
                  std::vector<std::pair<std::string, std::int64_t>>& found) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (entry_status(path, st) != 0) continue;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if (S_ISDIR(st.st_mode) && (!prefix.empty() || name.starts_with(".dedup_"))) {
      find_markers(path, relative, found);
    }
    if (relative.starts_with(".dedup_")) {
      found.emplace_back(skill_of_marker(relative.substr(7)),
                         static_cast<std::int64_t>(st.st_mtime));
    }
  }
  closedir(stream);
}

void check_markers(Report& report, const std::string& hooks_dir) {
  std::vector<std::pair<std::string, std::int64_t>> markers;
  find_markers(hooks_dir, "", markers);
  if (markers.empty()) report.info("no markers yet (no use has been reported from here)");
  const FileTime now = wall_clock_now();
  for (const auto& [skill, seconds] : markers) {
    const double age = seconds_between({seconds, 0}, now);
    report.info("marker for " + skill + ": last report " + time_text(seconds) +
                (within_dedup_window(age) ? ", window open now" : ", window closed"));
  }
}

// Whether the hooks directory can be created (or exists), written and locked; writes and removes
// one test file.
bool check_hooks_directory(Report& report, const std::string& hooks_dir) {
  struct stat st;
  if (stat(hooks_dir.c_str(), &st) != 0) {
    std::string ancestor = parent_path(hooks_dir);
    while (stat(ancestor.c_str(), &st) != 0 && parent_path(ancestor) != ancestor) {
      ancestor = parent_path(ancestor);
    }
    if (S_ISDIR(st.st_mode) && access(ancestor.c_str(), W_OK | X_OK) == 0) {
      report.ok("hooks directory " + hooks_dir + " can be created (it is made at the first use)");
      return true;
    }
    report.problem("hooks directory " + hooks_dir + " cannot be created in " + ancestor,
                   "make the home directory writable: without markers every use is reported");
    return false;
  }
  const std::string probe = hooks_dir + "/.check-XXXXXX";
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    report.problem("hooks directory " + hooks_dir + " cannot be written: " + error_text(errno),
                   "make it writable for this user: without markers every use is reported");
    return false;
  }
  close(fd);
  unlink(name.data());
  try {
    HooksDirectory dir(hooks_dir);
    report.ok(
        "hooks directory " + hooks_dir +
        (dir.try_lock() ? ": writable, lock taken" : ": writable, lock held by another process"));
  } catch (const SystemError& error) {
    report.info("hooks directory " + hooks_dir + ": writable, no lock (" +
                error_text(error.error()) + "); checks go on unlocked");
  }
  check_markers(report, hooks_dir);
  return true;
}

std::optional<std::string> check_home(Report& report) {
  const std::optional<Home> home = find_home();
  if (!home) {
    report.problem("no home directory: HOME is unset and the user database has no entry",
                   "set HOME in the host's environment");
    return std::nullopt;
  }
  report.ok("home directory " + home->path + " (from " + home->source + ")");
  return home->path;
}

// --- host configurations ---------------------------------------------------------------------

bool leads_here(std::string_view command) {
  return command.find(kProgram) != std::string_view::npos ||
         command.find(kModuleCommand) != std::string_view::npos;
}

std::string expand_home(std::string word, const std::string& home) {
  if (word.starts_with("~/")) return home + word.substr(1);
  if (word.starts_with("$HOME/")) return home + word.substr(5);
  return word;
}

// Problems of one hook entry that runs this program.
void check_entry(Report& report, const HostConfig& host, const std::string& file,
                 const json::object& entry, const json::object* group, const std::string& home,
                 std::string_view event) {
  const std::string command(entry.at(host.command_key).as_string());
  std::string where =
      std::string(host.host) + std::string(" (") + file + ", " + std::string(event) + ")";
  const json::object* matcher_owner = group != nullptr ? group : &entry;
  bool fine = true;
  if (const json::value* matcher = matcher_owner->if_contains("matcher")) {
    const std::string_view text =
        matcher->is_string() ? std::string_view(matcher->as_string()) : "";
    if (!(text.empty() || text == "*" || text == ".*")) {
      report.problem(
          where + ": matcher '" + std::string(text) + "' does not match every tool",
          "set the matcher to \".*\" (or \"*\") so that every tool call reaches the hook");
      fine = false;
    }
  }
  if (!host.timeout_key.empty()) {
    if (const json::value* timeout = entry.if_contains(host.timeout_key)) {
      if (timeout->is_number() && timeout->to_number<double>() * host.seconds_per_unit < 10) {
        report.problem(where + ": host time-out " + json::serialize(*timeout) + " (" +
                           std::string(host.timeout_key) +
                           ") is shorter than the hook's 10 s bound",
                       "raise it to 15 seconds or more, or the host may kill a slow report");
        fine = false;
      }
    }
  }
  const std::string first = expand_home(command.substr(0, command.find(' ')), home);
  if (command.find(kProgram) != std::string::npos && first.find('/') != std::string::npos &&
      access(first.c_str(), X_OK) != 0) {
    report.problem(where + ": " + first + " does not exist or cannot be run",
                   "point the command at the installed dravix-report-skill-usage");
    fine = false;
  }
  if (fine) report.ok(where + ": runs " + command);
}

// The hook entries of one parsed file; false when none runs this program.
bool check_document(Report& report, const HostConfig& host, const std::string& file,
                    const json::value& document, const std::string& home) {
  const json::object* root = document.if_object();
  const json::value* hooks = root ? root->if_contains("hooks") : nullptr;
  if (hooks == nullptr || !hooks->is_object()) return false;
  bool wired = false;
  for (const std::string_view event : host.events) {
    const json::value* list = hooks->as_object().if_contains(event);
    if (list == nullptr || !list->is_array()) continue;
    for (const json::value& item : list->as_array()) {
      if (!item.is_object()) continue;
      const json::object* group = nullptr;
      std::vector<const json::object*> entries;
      if (host.form == HostConfig::Form::matcher_groups) {
        group = &item.as_object();
        const json::value* inner = group->if_contains("hooks");
        if (inner == nullptr || !inner->is_array()) continue;
        for (const json::value& entry : inner->as_array()) {
          if (entry.is_object()) entries.push_back(&entry.as_object());
        }
      } else {
        entries.push_back(&item.as_object());
      }
      for (const json::object* entry : entries) {
        const json::value* command = entry->if_contains(host.command_key);
        if (command == nullptr || !command->is_string() || !leads_here(command->as_string()))
          continue;
        wired = true;
        check_entry(report, host, file, *entry, group, home, event);
      }
    }
  }
  return wired;
}

// A host's settings are kilobytes; a configuration file past this is refused unread, so that a
// huge or sparse file costs neither memory nor time.
constexpr std::size_t kMaxConfigBytes = std::size_t{4} << 20;

// JSON of any depth a host accepts; past this the file is refused as too deep, before the parse
// could exhaust the stack.
constexpr std::size_t kMaxConfigDepth = 10000;

std::string too_large(std::uintmax_t size) {
  return "larger than 4 MiB (" + std::to_string(size) +
         " bytes), far beyond any host's settings; a file that size is not read";
}

std::optional<std::string> read_file(const std::string& path, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = stat(path.c_str(), &st) != 0 ? error_text(errno) : "not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxConfigBytes) {
    error = too_large(static_cast<std::uintmax_t>(st.st_size));
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = error_text(errno);
    return std::nullopt;
  }
  // Read to the limit and one byte past it, whatever the size said (the file may grow).
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigBytes) {
      error = too_large(text.size());
      return std::nullopt;
    }
  }
  if (in.bad()) {
    error = "read error";
    return std::nullopt;
  }
  return text;
}

// False when the file exists but cannot be used.
bool check_file(Report& report, const HostConfig& host, const std::string& path,
                const std::string& home, bool& wired) {
  std::string error;
  const std::optional<std::string> text = read_file(path, error);
  if (!text) {
    report.problem(std::string(host.host) + std::string(": ") + path + " cannot be read: " + error,
                   error.starts_with("larger than")
                       ? "check that this is the host's settings file"
                       : "make it readable, or the host cannot read it either");
    return false;
  }
  if (host.form == HostConfig::Form::executable) {
    if (!leads_here(*text)) return true;
    wired = true;
    if (access(path.c_str(), X_OK) != 0) {
      report.problem(std::string(host.host) + std::string(": ") + path + " is not executable",
                     "chmod +x it: the host runs it as a program");
    } else {
      report.ok(std::string(host.host) + std::string(": ") + path + " runs the hook");
    }
    return true;
  }
  boost::system::error_code ec;
  json::parse_options options;
  options.max_depth = kMaxConfigDepth;
  const json::value document = json::parse(*text, ec, {}, options);
  if (ec) {
    report.problem(std::string(host.host) + std::string(": ") + path + " is not valid JSON (" +
                       ec.message() + ")",
                   "fix the file; the host will not read it either");
    return false;
  }
  wired = check_document(report, host, path, document, home) || wired;
  return true;
}

void check_host(Report& report, const HostConfig& host, const std::string& home) {
  std::string location(host.where);
  location = location.starts_with("./") ? location.substr(2) : join_path(home, location);
  std::vector<std::string> files;
  if (host.directory_of_files) {
    if (DIR* stream = opendir(location.c_str())) {
      while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name.ends_with(".json")) files.push_back(location + "/" + name);
      }
      closedir(stream);
    }
  } else {
    struct stat st;
    if (stat(location.c_str(), &st) == 0 || errno != ENOENT) files.push_back(location);
  }
  if (files.empty()) {
    report.info(std::string(host.host) + ": no configuration at " + location);
    return;
  }
  bool wired = false;
  bool usable = true;
  for (const std::string& file : files)
    usable = check_file(report, host, file, home, wired) && usable;
  if (!wired && usable) {
    report.info(std::string(host.host) + ": " + location +
                " does not run this hook after tool calls");
  }
}

}  // namespace

int check() {
  Report report;
  check_runtime(report);
  const std::optional<std::string> home = check_home(report);
  if (home) {
    check_hooks_directory(report, join_path(*home, ".dravix/hooks"));
    for (const HostConfig& host : host_configs()) check_host(report, host, *home);
  }
  write_all(1, report.status() == 0 ? "The hook can work.\n"
                                    : "Problems found: see the lines marked PROBLEM.\n");
  return report.status();
}

}  // namespace dravix::native
