// UTF-8 inside the core, UTF-16 at the Windows calls that need it.
#pragma once

#include <string>
#include <string_view>

namespace dravix {

// Throws SystemError for text that is not UTF-8.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace dravix
