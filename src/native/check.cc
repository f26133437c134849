#include "native/check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/dedup.h"
#include "core/marker_store.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/system_error.h"
#include "core/windows_rules.h"
#include "native/process.h"
#include "native/wiring/config_file.h"
#include "native/wiring/findings.h"
#include "native/wiring/judge.h"

namespace dravix::native {
namespace {

// The installation's own findings (host id empty).
class Report {
 public:
  void ok(const std::string& what) { add(Level::ok, what, {}); }
  void info(const std::string& what) { add(Level::info, what, {}); }
  void problem(const std::string& what, const std::string& remedy) {
    add(Level::problem, what, remedy);
  }
  std::vector<Finding>& findings() { return findings_; }

 private:
  void add(Level level, const std::string& what, const std::string& fix) {
    findings_.push_back({{}, {}, level, what, fix});
  }
  std::vector<Finding> findings_;
};

// The C runtime refuses X_OK on Windows, where a directory that can be written can be entered.
#ifdef _WIN32
constexpr int kSearchableAndWritable = W_OK;
#else
constexpr int kSearchableAndWritable = W_OK | X_OK;
#endif

// The core's failures carry errno on POSIX systems and a Windows error code on Windows: worded
// here, once, by the space they belong to.
#ifdef _WIN32
constexpr const char* kLookupCall = "GetFileAttributesW";
#else
constexpr const char* kLookupCall = "stat";
#endif

std::string error_text(const SystemError& error, const char* call) {
#ifdef _WIN32
  constexpr OsError::Space kSpace = OsError::Space::windows;
#else
  constexpr OsError::Space kSpace = OsError::Space::posix;
#endif
  return describe({kSpace, error.error(), call, error.path()});
}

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
    report.problem("cannot look into " + *dir + ": " + error_text(error, kLookupCall),
                   "make the directory readable");
    return;
  }
  struct stat st;
  if (stat(program.c_str(), &st) != 0) {
    report.problem("no dravix in " + *dir + " (the hook runs the one beside it)",
                   "install the dravix tool into the same environment as the hook");
  } else if (!can_execute(program)) {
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
    if (S_ISDIR(st.st_mode) && access(ancestor.c_str(), kSearchableAndWritable) == 0) {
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
    report.problem("hooks directory " + hooks_dir + " cannot be written: " +
                       describe({OsError::Space::posix, errno, "mkstemp", probe}),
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
                error_text(error, "lock") + "); checks go on unlocked");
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

}  // namespace

int check(bool as_json) {
  Report report;
  check_runtime(report);
  const std::optional<std::string> home = check_home(report);
  std::vector<std::string> running;
  std::vector<Finding>& findings = report.findings();
  if (home) {
    check_hooks_directory(report, join_path(*home, ".dravix/hooks"));
    std::vector<Finding> hosts = judge_hosts(current_environment(*home), running);
    findings.insert(findings.end(), hosts.begin(), hosts.end());
  }
  const Verdict result = verdict(findings, running);
  write_all(1, render(findings, result, as_json));
  return result.status;
}

}  // namespace dravix::native
