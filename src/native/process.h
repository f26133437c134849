// What one run of the program works with: standard input, its output streams, its own directory
// and the user's home directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "native/event_reader.h"

namespace dravix::native {

void write_all(int fd, std::string_view text);

// Why standard input was not one well-formed event: the bytes read before the fault, and what
// it was.
using ReadError = EventReader::Failure;

// Standard input, parsed as it is read. nullopt for anything but one well-formed JSON value
// (`error` then says why), and for an event whose kept members do not fit in memory: reading is
// where the module-hosted hook absorbs running out of memory too.
std::optional<Event> read_event(ReadError* error = nullptr);

// The directory that holds this program, where a pip-installed dravix lies beside it.
std::optional<std::string> runtime_directory();

// HOME, else the user database; where it came from.
struct Home {
  std::string path;
  bool from_environment = true;
};
std::optional<Home> find_home();

}  // namespace dravix::native
