#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "core/fd_posix.h"
#include "core/marker_store.h"
#include "core/paths.h"
#include "core/system_error.h"

// Directories below the hooks directory are walked by descriptor, one component at a time, so
// that no symbolic link planted there is ever followed. O_PATH needs no read permission on the
// directory, as a path lookup needs none; where it does not exist a plain open stands in.
#ifdef O_PATH
#define DRAVIX_DIRECTORY_ACCESS O_PATH
#else
#define DRAVIX_DIRECTORY_ACCESS O_RDONLY
#endif

namespace dravix {
namespace {

constexpr int kDirectoryFlags = DRAVIX_DIRECTORY_ACCESS | O_DIRECTORY | O_CLOEXEC;

// Creates a directory and its missing ancestors, private to the user; an existing directory is no
// error, an existing entry of another kind is.
void make_directories(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return;
  if (errno == ENOENT) {
    const std::string parent = parent_path(path);
    if (parent == path || parent.empty()) throw SystemError(ENOENT, path);
    make_directories(parent);
    if (mkdir(path.c_str(), 0700) == 0) return;
  }
  const int error = errno;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw SystemError(error, path);
}

std::vector<std::string_view> components(std::string_view relative) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (end > start) parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool is_absence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

}  // namespace

FileTime wall_clock_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int32_t>(now.tv_nsec)};
}

struct HooksDirectory::Impl {
  std::string path;
  Fd dir;
  Fd lock;

  // The directory that holds the last component of `relative`, opened without following links;
  // with `create`, missing directories are made. nullopt when a component is missing (or is no
  // directory) and `create` is false.
  std::optional<Fd> parent_of(const std::vector<std::string_view>& parts, bool create) {
    Fd current(fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
    if (!current.open()) throw SystemError(errno, path);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string name(parts[i]);
      if (create && mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        throw SystemError(errno, path);
      }
      Fd next(openat(current.get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW));
      if (!next.open()) {
        if (!create && is_absence(errno)) return std::nullopt;
        throw SystemError(errno, path);
      }
      current = std::move(next);
    }
    return current;
  }
};

HooksDirectory::HooksDirectory(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  make_directories(path);
  impl_->dir = Fd(open(path.c_str(), kDirectoryFlags));
  if (!impl_->dir.open()) throw SystemError(errno, path);
}

HooksDirectory::HooksDirectory(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<HooksDirectory> HooksDirectory::existing(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->dir = Fd(open(path.c_str(), kDirectoryFlags));
  if (!impl->dir.open()) {
    if (is_absence(errno)) return nullptr;
    throw SystemError(errno, path);
  }
  return std::unique_ptr<HooksDirectory>(new HooksDirectory(std::move(impl)));
}

HooksDirectory::~HooksDirectory() = default;

bool HooksDirectory::try_lock() {
  if (!impl_->lock.open()) {
    impl_->lock = Fd(openat(impl_->dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!impl_->lock.open()) throw SystemError(errno, impl_->path);
  }
  if (flock(impl_->lock.get(), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK || errno == EINTR) return false;
  throw SystemError(errno, impl_->path);
}

std::optional<FileTime> HooksDirectory::marker_time(std::string_view relative) {
  const std::vector<std::string_view> parts = components(relative);
  if (parts.empty()) return std::nullopt;
  std::optional<Fd> parent = impl_->parent_of(parts, false);
  if (!parent) return std::nullopt;
  const std::string name(parts.back());
  struct stat st;
  if (fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (is_absence(errno)) return std::nullopt;
    throw SystemError(errno, impl_->path);
  }
#ifdef __APPLE__
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  return FileTime{static_cast<std::int64_t>(modified.tv_sec),
                  static_cast<std::int32_t>(modified.tv_nsec)};
}

void HooksDirectory::stamp(std::string_view relative) {
  const std::vector<std::string_view> parts = components(relative);
  if (parts.empty()) throw SystemError(EINVAL, impl_->path);
  const Fd parent = std::move(*impl_->parent_of(parts, true));
  const std::string name(parts.back());
  if (utimensat(parent.get(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0) return;
  const Fd created(openat(parent.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!created.open()) throw SystemError(errno, impl_->path);
}

}  // namespace dravix
