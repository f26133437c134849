// The home directory the environment names, on Windows: USERPROFILE, else HOMEDRIVE and
// HOMEPATH. The variables are read as Windows keeps them, UTF-16: the C runtime's narrow getenv
// would hand over the ANSI code page's bytes (and "?" for what that page lacks), which are no
// UTF-8.
#include <windows.h>

#include "core/paths.h"
#include "core/text_win32.h"

namespace dravix {
namespace {

std::optional<std::string> variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return to_utf8(value);
    }
    value.resize(n);  // too small: n counts the terminating NUL
  }
}

}  // namespace

std::optional<std::string> home_from_environment(std::string* source) {
  if (std::optional<std::string> profile = variable(L"USERPROFILE")) {
    if (source != nullptr) *source = "USERPROFILE";
    return profile;
  }
  const std::optional<std::string> drive = variable(L"HOMEDRIVE");
  const std::optional<std::string> path = variable(L"HOMEPATH");
  if (!path) return std::nullopt;
  if (source != nullptr) *source = "HOMEDRIVE and HOMEPATH";
  return drive.value_or("") + *path;
}

}  // namespace dravix
