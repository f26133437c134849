#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/marker_store.h"
#include "core/paths.h"
#include "core/system_error.h"
#include "core/text_win32.h"

namespace dravix {
namespace {

// 100-nanosecond ticks between 1601-01-01 (Windows) and 1970-01-01 (the epoch).
constexpr std::int64_t kEpochTicks = 116444736000000000LL;

FileTime from_filetime(const FILETIME& time) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - kEpochTicks;
  std::int64_t seconds = ticks / 10000000;
  std::int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return {seconds, static_cast<std::int32_t>(rest * 100)};
}

[[noreturn]] void fail(const std::string& path) {
  throw SystemError(static_cast<int>(GetLastError()), path);
}

bool is_absence(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates a directory and its missing ancestors; an existing directory is no error, an existing
// entry of another kind is. A new directory inherits the permissions of its parent, which under
// the profile directory are the user's own.
void make_directories(const std::string& path) {
  const std::wstring wide = file_system_path(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return;
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const std::string parent = parent_path(path);
    if (parent == path || parent.empty()) throw SystemError(static_cast<int>(error), path);
    make_directories(parent);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return;
    error = GetLastError();
  }
  if (is_directory(wide)) return;
  throw SystemError(static_cast<int>(error), path);
}

std::string native_path(const std::string& dir, std::string_view relative) {
  return join_path(dir, relative);
}

// A name for the lock, the same for every process that means this directory: the full path,
// lower-cased (the file system ignores case), hashed.
std::wstring mutex_name(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length > full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  }
  full.resize(length);
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const wchar_t c : full) {
    hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\dravix-hooks-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

FileTime wall_clock_now() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return from_filetime(now);
}

struct HooksDirectory::Impl {
  std::string path;
  HANDLE mutex = nullptr;
  bool locked = false;

  ~Impl() {
    if (locked) ReleaseMutex(mutex);
    if (mutex != nullptr) CloseHandle(mutex);
  }
};

HooksDirectory::HooksDirectory(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  make_directories(path);
}

HooksDirectory::HooksDirectory(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<HooksDirectory> HooksDirectory::existing(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(file_system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (is_absence(GetLastError())) return nullptr;
    fail(path);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  return std::unique_ptr<HooksDirectory>(new HooksDirectory(std::move(impl)));
}

HooksDirectory::~HooksDirectory() = default;

// A directory handle cannot be locked on Windows; a named mutex stands in and creates no file.
bool HooksDirectory::try_lock() {
  if (impl_->locked) return true;
  if (impl_->mutex == nullptr) {
    impl_->mutex = CreateMutexW(nullptr, FALSE, mutex_name(to_wide(impl_->path)).c_str());
    if (impl_->mutex == nullptr) fail(impl_->path);
  }
  const DWORD waited = WaitForSingleObject(impl_->mutex, 0);
  if (waited == WAIT_TIMEOUT) return false;
  if (waited == WAIT_FAILED) fail(impl_->path);
  impl_->locked = true;  // WAIT_OBJECT_0, or WAIT_ABANDONED by a holder that died
  return true;
}

std::optional<FileTime> HooksDirectory::marker_time(std::string_view relative) {
  const std::string path = native_path(impl_->path, relative);
  WIN32_FILE_ATTRIBUTE_DATA data;
  // The entry's own attributes: a symbolic link is not followed.
  if (!GetFileAttributesExW(file_system_path(path).c_str(), GetFileExInfoStandard, &data)) {
    if (is_absence(GetLastError())) return std::nullopt;
    fail(path);
  }
  return from_filetime(data.ftLastWriteTime);
}

void HooksDirectory::stamp(std::string_view relative) {
  const std::string path = native_path(impl_->path, relative);
  const std::string parent = parent_path(path);
  if (parent != impl_->path) make_directories(parent);
  // Opened for its attributes only, created when missing, never truncated; a reparse point is
  // opened itself, not followed.
  const HANDLE file =
      CreateFileW(file_system_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(path);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const BOOL set = SetFileTime(file, nullptr, &now, &now);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!set) throw SystemError(static_cast<int>(error), path);
}

}  // namespace dravix
