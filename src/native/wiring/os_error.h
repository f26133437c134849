// A failed operating-system call as data: which space its code belongs to, the code, the call
// and the path. Made at the edge where the call failed, worded once by describe().
#pragma once

#include <string>

namespace dravix::native {

struct OsError {
  enum class Space : unsigned char { posix, windows } space = Space::posix;
  int code = 0;      // errno, or a Windows error code
  std::string call;  // "open", "CreateFileW", ...
  std::string path;
};

// "Permission denied (errno 13, open)", or the Windows message with its code.
std::string describe(const OsError& error);

}  // namespace dravix::native
