// Reading a host's configuration safely: only a regular file, opened without blocking (a FIFO
// or a device in its place is refused, not waited on), no larger than a limit, and every
// failure kept as data. The one function through which --check and --install read a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "native/wiring/os_error.h"

namespace dravix::native {

// Larger configuration files are not read (no host writes one this size).
inline constexpr std::size_t kConfigSizeLimit = 4u << 20;

struct FileRead {
  enum class Status : unsigned char {
    ok,           // `text` holds the whole file
    absent,       // nothing by that name (or a dangling symbolic link)
    not_regular,  // a directory, FIFO, socket or device
    too_large,    // larger than the limit
    failed,       // `error` says which call failed and why
  } status = Status::absent;
  std::string text;
  OsError error;
};

FileRead read_config_file(const std::string& path, std::size_t limit = kConfigSizeLimit);

// What stands at a path, without following a last symbolic link's loop forever.
enum class Entry : unsigned char { absent, file, directory, other };
Entry entry_at(const std::string& path);

// Whether the file at `path` can be started as a program by this user. On Windows a regular
// file is enough: the C runtime's access() refuses X_OK there.
bool can_execute(const std::string& path);

// The names of the entries of a directory ending with `suffix` (not hidden), sorted; empty when it
// cannot be listed (`error` then set).
std::vector<std::string> list_directory(const std::string& dir, std::string_view suffix,
                                        OsError* error = nullptr);

}  // namespace dravix::native
