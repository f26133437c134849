#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "native/wiring/config_file.h"

namespace dravix::native {
namespace {

OsError failure(const char* call, const std::string& path) {
  return {OsError::Space::posix, errno, call, path};
}

}  // namespace

std::string describe(const OsError& error) {
  return std::string(std::strerror(error.code)) + " (errno " + std::to_string(error.code) + ", " +
         error.call + ")";
}

FileRead read_config_file(const std::string& path, std::size_t limit) {
  FileRead result;
  // O_NONBLOCK: a FIFO put where a file was expected must not stall the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return result;
    if (errno == ENXIO) {  // a FIFO with no writer, a socket
      result.status = FileRead::Status::not_regular;
      return result;
    }
    result.status = FileRead::Status::failed;
    result.error = failure("open", path);
    return result;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    result.status = FileRead::Status::failed;
    result.error = failure("fstat", path);
  } else if (!S_ISREG(st.st_mode)) {
    result.status = FileRead::Status::not_regular;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    result.status = FileRead::Status::too_large;
  } else {
    result.status = FileRead::Status::ok;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.status = FileRead::Status::failed;
        result.error = failure("read", path);
        break;
      }
      if (n == 0) break;
      if (result.text.size() + static_cast<std::size_t>(n) > limit) {  // grew while read
        result.status = FileRead::Status::too_large;
        break;
      }
      result.text.append(buffer, static_cast<std::size_t>(n));
    }
    if (result.status != FileRead::Status::ok) result.text.clear();
  }
  close(fd);
  return result;
}

Entry entry_at(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ELOOP ? Entry::other : Entry::absent;
  if (S_ISREG(st.st_mode)) return Entry::file;
  if (S_ISDIR(st.st_mode)) return Entry::directory;
  return Entry::other;
}

bool can_execute(const std::string& path) {
  return entry_at(path) == Entry::file && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> list_directory(const std::string& dir, std::string_view suffix,
                                        OsError* error) {
  std::vector<std::string> names;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) {
    if (error != nullptr) *error = failure("opendir", dir);
    return names;
  }
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name.size() > suffix.size() && name.ends_with(suffix) && name.front() != '.')
      names.emplace_back(name);
  }
  closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dravix::native
