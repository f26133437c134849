#include "core/dedup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "core/paths.h"

namespace dravix {
namespace {

constexpr std::string_view kMarkerPrefix = ".dedup_";

[[noreturn]] void fail(const std::string& path) { throw SystemError(errno, path); }

// Creates a directory and its missing ancestors; an existing directory is no error, an existing
// entry of another kind is.
void make_directories(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return;
  if (errno == ENOENT) {
    const std::string parent = parent_path(path);
    if (parent == path || parent.empty()) fail(path);
    make_directories(parent);
    if (mkdir(path.c_str(), 0777) == 0) return;
  }
  const int error = errno;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw SystemError(error, path);
}

// Sets the times of an existing entry to now, or creates an empty file. Never truncates.
void touch(const std::string& path) {
  if (utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) return;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail(path);
  close(fd);
}

double seconds_since(const struct timespec& then) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - then.tv_sec) +
         static_cast<double>(now.tv_nsec - then.tv_nsec) / 1e9;
}

// An exclusive advisory lock on the hooks directory, held while it lives. Best effort: when the
// directory cannot be created, opened or locked, the check goes on unlocked.
class DirectoryLock {
 public:
  DirectoryLock(const std::string& dir, const InterruptCheck& interrupted) {
    try {
      make_directories(dir);
    } catch (const SystemError&) {
      return;
    }
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return;
      if (interrupted && interrupted()) throw Interrupted();
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<MarkerPaths> marker_paths(std::string_view home, std::string_view skill) {
  if (skill.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(kMarkerPrefix);
  name.append(skill);
  if (has_parent_component(name)) return std::nullopt;
  MarkerPaths paths;
  paths.hooks_dir = join_path(home, ".dravix/hooks");
  paths.marker = join_path(paths.hooks_dir, name);
  return paths;
}

bool is_duplicate(const MarkerPaths& paths, const WindowTest& within_window,
                  const InterruptCheck& interrupted) {
  try {
    DirectoryLock lock(paths.hooks_dir, interrupted);
    struct stat st;
    if (stat(paths.marker.c_str(), &st) == 0) {
      if (within_window(seconds_since(st.st_mtim))) return true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      return false;
    }
    make_directories(parent_path(paths.marker));
    touch(paths.marker);
    return false;
  } catch (const Interrupted&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace dravix
