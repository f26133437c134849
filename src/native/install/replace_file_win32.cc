#include <windows.h>

#include <string>

#include "core/paths.h"
#include "core/system_error.h"
#include "core/text_win32.h"
#include "native/install/replace_file.h"

namespace dravix::native {
namespace {

constexpr LONGLONG kMaxSize = 16 << 20;

[[noreturn]] void fail(const std::string& path) {
  throw SystemError(static_cast<int>(GetLastError()), path);
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (open()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::string existing_ancestor(std::string path) {
  while (GetFileAttributesW(to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
         parent_path(path) != path && !path.empty()) {
    path = parent_path(path);
  }
  return path;
}

void make_directories(const std::string& dir) {
  if (dir.empty() || GetFileAttributesW(to_wide(dir).c_str()) != INVALID_FILE_ATTRIBUTES) return;
  make_directories(parent_path(dir));
  if (!CreateDirectoryW(to_wide(dir).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    fail(dir);
  }
}

// Writes `text` into a new file beside `path`, flushed, and puts it in place of `path`:
// ReplaceFileW keeps the replaced file's attributes and security descriptor.
void write_beside(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".dravix-new";
  const std::wstring wide_temporary = to_wide(temporary);
  {
    Handle file(CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.open()) fail(temporary);
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD n = 0;
      if (!WriteFile(file.get(), text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                     nullptr)) {
        const DWORD error = GetLastError();
        DeleteFileW(wide_temporary.c_str());
        throw SystemError(static_cast<int>(error), temporary);
      }
      done += n;
    }
    if (!FlushFileBuffers(file.get())) fail(temporary);
  }
  const std::wstring target = to_wide(path);
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (ReplaceFileW(target.c_str(), wide_temporary.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return;
    }
  } else if (MoveFileExW(wide_temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return;
  }
  const DWORD error = GetLastError();
  DeleteFileW(wide_temporary.c_str());
  throw SystemError(static_cast<int>(error), path);
}

}  // namespace

std::optional<FileBefore> read_for_rewrite(const std::string& path, std::string& why) {
  const std::wstring wide = to_wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      why = "it cannot be examined (Windows error " + std::to_string(error) + ")";
      return std::nullopt;
    }
    const std::string dir = existing_ancestor(parent_path(path));
    const DWORD dir_attributes = GetFileAttributesW(to_wide(dir).c_str());
    if (dir_attributes == INVALID_FILE_ATTRIBUTES || !(dir_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      why = dir + " is not a directory";
      return std::nullopt;
    }
    return FileBefore{};
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    why = "it is a symbolic link or junction (rewriting it would replace the link by a file)";
    return std::nullopt;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "it is not a regular file";
    return std::nullopt;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    why = "it is not writable (read-only)";
    return std::nullopt;
  }
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  LARGE_INTEGER size;
  if (!file.open() || GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileSizeEx(file.get(), &size)) {
    why = "it is not a regular file that can be read";
    return std::nullopt;
  }
  if (size.QuadPart > kMaxSize) {
    why = "it is larger than 16 MiB, too large for a configuration file";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD n = 0;
  if (!text.empty() &&
      (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr))) {
    why = "it cannot be read (Windows error " + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }
  text.resize(n);
  return FileBefore{std::move(text)};
}

// Windows has no executable bit: a script is run by what its name says.
void replace_file(const std::string& path, const std::optional<std::string>& text, bool) {
  make_directories(parent_path(path));
  std::string why;
  const std::optional<FileBefore> before = read_for_rewrite(path, why);
  if (!before) throw SystemError(ERROR_ACCESS_DENIED, path);
  if (before->text) write_beside(path + ".bak", *before->text);
  if (text) {
    write_beside(path, *text);
  } else if (before->text && !DeleteFileW(to_wide(path).c_str())) {
    fail(path);
  }
}

}  // namespace dravix::native
