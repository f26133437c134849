#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/fd_posix.h"
#include "core/paths.h"
#include "core/system_error.h"
#include "native/install/replace_file.h"

namespace dravix::native {
namespace {

constexpr off_t kMaxSize = 16 << 20;

void write_all_to(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemError(errno, path);
    done += static_cast<std::size_t>(n);
  }
}

// The nearest directory at or above `path` that exists.
std::string existing_ancestor(std::string path) {
  struct stat st;
  while (stat(path.c_str(), &st) != 0 && parent_path(path) != path) path = parent_path(path);
  return path.empty() ? "." : path;
}

void make_directories(const std::string& dir) {
  struct stat st;
  if (dir.empty() || stat(dir.c_str(), &st) == 0) return;
  make_directories(parent_path(dir));
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw SystemError(errno, dir);
}

mode_t new_file_mode(bool executable) {
  const mode_t mask = umask(0);
  umask(mask);
  return (executable ? 0777 : 0666) & ~mask;
}

// Writes `text` into a new file beside `path` and renames it over `path`.
void write_beside(const std::string& path, const std::string& text, const struct stat* like,
                  bool executable = false) {
  const std::string dir = parent_path(path);
  std::string name = join_path(dir, "." + path.substr(path.find_last_of('/') + 1) + ".XXXXXX");
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  Fd fd(mkstemp(buffer.data()));
  if (!fd.open()) throw SystemError(errno, path);
  const std::string temporary(buffer.data());
  try {
    if (like != nullptr) {
      // The owner first: changing it may clear set-id bits that fchmod then sets again.
      if (fchown(fd.get(), like->st_uid, like->st_gid) != 0 && errno != EPERM) {
        throw SystemError(errno, temporary);
      }
    }
    if (fchmod(fd.get(), like != nullptr ? like->st_mode & 07777 : new_file_mode(executable)) !=
        0) {
      throw SystemError(errno, temporary);
    }
    write_all_to(fd.get(), text, temporary);
    if (fsync(fd.get()) != 0) throw SystemError(errno, temporary);
    if (close(fd.release()) != 0) throw SystemError(errno, temporary);
    if (rename(temporary.c_str(), path.c_str()) != 0) throw SystemError(errno, path);
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}

void sync_directory(const std::string& dir) {
  Fd fd(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.open()) fsync(fd.get());  // not every file system can; the rename is done either way
}

}  // namespace

std::optional<FileBefore> read_for_rewrite(const std::string& path, std::string& why) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      why = std::string("it cannot be examined: ") + std::strerror(errno);
      return std::nullopt;
    }
    const std::string dir = existing_ancestor(parent_path(path));
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      why = dir + " is not a directory";
      return std::nullopt;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
      why = "the directory " + dir + " is not writable";
      return std::nullopt;
    }
    return FileBefore{};
  }
  if (S_ISLNK(st.st_mode)) {
    why = "it is a symbolic link (rewriting it would replace the link by a file)";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return std::nullopt;
  }
  if (st.st_size > kMaxSize) {
    why = "it is larger than 16 MiB, too large for a configuration file";
    return std::nullopt;
  }
  if (access(path.c_str(), W_OK) != 0) {
    why = "it is not writable";
    return std::nullopt;
  }
  const std::string dir = parent_path(path);
  if (access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0) {
    why = "its directory is not writable (the new version is written beside it)";
    return std::nullopt;
  }
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened;
  if (!fd.open() || fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    why = std::string("it cannot be read: ") + std::strerror(fd.open() ? EINVAL : errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("it cannot be read: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kMaxSize)) {
      why = "it is larger than 16 MiB, too large for a configuration file";
      return std::nullopt;
    }
  }
  return FileBefore{std::move(text)};
}

void replace_file(const std::string& path, const std::optional<std::string>& text,
                  bool executable) {
  const std::string dir = parent_path(path);
  make_directories(dir);
  struct stat st;
  const bool existed = lstat(path.c_str(), &st) == 0;
  if (existed) {
    std::string why;
    const std::optional<FileBefore> before = read_for_rewrite(path, why);
    if (!before || !before->text) throw SystemError(EPERM, path);
    write_beside(path + ".bak", *before->text, &st);
  }
  if (text) {
    write_beside(path, *text, existed ? &st : nullptr, executable);
  } else if (existed && unlink(path.c_str()) != 0) {
    throw SystemError(errno, path);
  }
  sync_directory(dir);
}

}  // namespace dravix::native
