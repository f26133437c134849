// What the program works with, on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "core/paths.h"
#include "core/text_win32.h"
#include "native/process.h"

namespace dravix::native {

void write_all(int fd, std::string_view text) {
  const HANDLE out = GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0)
      return;
    text.remove_prefix(n);
  }
}

// Read as bytes: no newline translation, no end at a Ctrl-Z.
long read_stdin(char* buffer, std::size_t size) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD n = 0;
  if (ReadFile(in, buffer, static_cast<DWORD>(size), &n, nullptr)) return static_cast<long>(n);
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void remember_program_name(const char*) {}

std::optional<RuntimeDirectory> runtime_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      return RuntimeDirectory{parent_path(to_utf8(path)), "GetModuleFileNameW"};
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> user_database_home_for_native() { return user_database_home(); }

std::optional<std::string> environment_variable(std::string_view name) {
  std::wstring wide_name;
  try {
    wide_name = to_wide(name);
  } catch (...) {
    return std::nullopt;
  }
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (n == 0 || n >= size) return std::nullopt;
  value.resize(n);
  return to_utf8(value);
}

std::optional<std::string> working_directory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, path.data());
  if (n == 0 || n >= size) return std::nullopt;
  path.resize(n);
  return to_utf8(path);
}

}  // namespace dravix::native
