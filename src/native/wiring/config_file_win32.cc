#include <windows.h>

#include <algorithm>
#include <cstring>

#include "core/system_error.h"
#include "core/text_win32.h"
#include "native/wiring/config_file.h"

namespace dravix::native {
namespace {

OsError failure(const char* call, const std::string& path) {
  return {OsError::Space::windows, static_cast<int>(GetLastError()), call, path};
}

std::wstring wide(const std::string& path) {
  try {
    return to_wide(path);
  } catch (const SystemError&) {
    return {};
  }
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool absent_code(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

}  // namespace

std::string describe(const OsError& error) {
  if (error.space == OsError::Space::posix) {
    return std::string(std::strerror(error.code)) + " (errno " + std::to_string(error.code) + ", " +
           error.call + ")";
  }
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n != 0 ? to_utf8(std::wstring_view(text, n)) : "unknown error";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message + " (Windows error " + std::to_string(error.code) + ", " + error.call + ")";
}

FileRead read_config_file(const std::string& path, std::size_t limit) {
  FileRead result;
  const std::wstring name = wide(path);
  if (name.empty()) return result;
  // Opening never blocks on Windows' own files; a device or pipe is refused by its type below.
  Handle file(CreateFileW(name.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (absent_code(code)) return result;
    if (code == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES &&
        (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      result.status = FileRead::Status::not_regular;
      return result;
    }
    SetLastError(code);
    result.status = FileRead::Status::failed;
    result.error = failure("CreateFileW", path);
    return result;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    result.status = FileRead::Status::not_regular;
    return result;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) {
    result.status = FileRead::Status::failed;
    result.error = failure("GetFileSizeEx", path);
    return result;
  }
  if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    result.status = FileRead::Status::too_large;
    return result;
  }
  result.status = FileRead::Status::ok;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      result.status = FileRead::Status::failed;
      result.error = failure("ReadFile", path);
      break;
    }
    if (n == 0) break;
    if (result.text.size() + n > limit) {
      result.status = FileRead::Status::too_large;
      break;
    }
    result.text.append(buffer, n);
  }
  if (result.status != FileRead::Status::ok) result.text.clear();
  return result;
}

Entry entry_at(const std::string& path) {
  const std::wstring name = wide(path);
  if (name.empty()) return Entry::absent;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::absent;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Entry::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return Entry::other;
  return Entry::file;
}

// The C runtime refuses access(X_OK) on Windows: a regular file is what can be started.
bool can_execute(const std::string& path) { return entry_at(path) == Entry::file; }

std::vector<std::string> list_directory(const std::string& dir, std::string_view suffix,
                                        OsError* error) {
  std::vector<std::string> names;
  const std::wstring pattern = wide(dir + "\\*");
  if (pattern.empty()) return names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = failure("FindFirstFileW", dir);
    return names;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = to_utf8(found.cFileName);
    if (name.size() > suffix.size() && name.ends_with(suffix) && name.front() != '.')
      names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dravix::native
