#include "core/text_win32.h"

#include <windows.h>

#include "core/system_error.h"

namespace dravix {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) throw SystemError(static_cast<int>(GetLastError()), std::string(utf8));
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::wstring file_system_path(std::string_view utf8) {
  std::wstring path = to_wide(utf8);
  const auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  const bool drive = path.size() >= 3 && path[1] == L':' && separator(path[2]) &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool share = path.size() >= 3 && separator(path[0]) && separator(path[1]) &&
                     path[2] != L'?' && path[2] != L'.';
  if (!drive && !share) return path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return drive ? L"\\\\?\\" + path : L"\\\\?\\UNC" + path.substr(1);
}

}  // namespace dravix
