// UTF-8 inside the core, UTF-16 at the Windows calls that need it.
#pragma once

#include <string>
#include <string_view>

namespace dravix {

// Throws SystemError for text that is not UTF-8.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// A path for the file system's wide calls. An absolute one ("C:/..." or "//server/share/...")
// gets the "\\?\" form, which lifts the 260-character limit whatever the machine's settings;
// that form takes no "/", "." or "..", so separators become "\" (paths here are joined without
// "." and empty components, and never hold ".."). Any other path is only widened.
std::wstring file_system_path(std::string_view utf8);

}  // namespace dravix
