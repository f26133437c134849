// What the program works with, on POSIX systems.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#else
#include <sys/auxv.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/paths.h"
#include "core/spawn.h"
#include "native/process.h"

namespace dravix::native {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

long read_stdin(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

namespace {

const char* program_name = nullptr;

// The directory of a path to this program, links resolved; nullopt when it leads nowhere.
std::optional<std::string> resolved_parent(const char* path) {
  char resolved[PATH_MAX];
  if (path == nullptr || realpath(path, resolved) == nullptr) return std::nullopt;
  return parent_path(resolved);
}

// The name the program was started by, as the shell found it: a name holding a slash stands for
// itself (relative to the working directory, which nothing here has changed), any other is
// looked up on PATH (an unset PATH searching the C library's default, an empty entry the working
// directory), the first executable file winning.
std::optional<std::string> from_program_name(const char* name) {
  if (name == nullptr || *name == '\0') return std::nullopt;
  if (std::strchr(name, '/') != nullptr) return resolved_parent(name);
  const char* path = std::getenv("PATH");
  const std::string_view search = path != nullptr ? path : "/bin:/usr/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    const std::string_view dir = search.substr(start, end - start);
    const std::string candidate = join_path(dir.empty() ? "." : dir, name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return resolved_parent(candidate.c_str());
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

void remember_program_name(const char* argv0) { program_name = argv0; }

std::optional<RuntimeDirectory> runtime_directory() {
#ifdef __APPLE__
  char path[PATH_MAX];
  uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) == 0) {
    if (auto dir = resolved_parent(path)) return RuntimeDirectory{*dir, "_NSGetExecutablePath"};
  }
#else
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n > 0 && static_cast<size_t>(n) < sizeof path) {
    return RuntimeDirectory{parent_path(std::string_view(path, static_cast<size_t>(n))),
                            "/proc/self/exe"};
  }
  // Without /proc (some containers and chroots): the path the kernel was asked to run.
  const auto execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (auto dir = resolved_parent(execfn)) return RuntimeDirectory{*dir, "AT_EXECFN"};
#endif
  if (auto dir = from_program_name(program_name)) return RuntimeDirectory{*dir, "argv[0]"};
  return std::nullopt;
}

#ifndef __GLIBC__
// macOS links the C library dynamically, and musl's static one reads /etc/passwd itself: the
// C library is asked.
std::optional<std::string> user_database_home_for_native() { return user_database_home(); }
#else
// The program is linked statically, and a static glibc cannot load the system's name-service
// modules (systemd's among them crash it). getent(1) is dynamically linked and consults every
// source the system is configured with. It is asked only when HOME is unset.
std::optional<std::string> user_database_home_for_native() {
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
#endif

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> working_directory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace dravix::native
