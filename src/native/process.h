// What one run of the program works with: standard input, its output streams, its own directory
// and the user's home directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "native/event_reader.h"

namespace dravix::native {

// Writes all of the text to standard output (1) or standard error (2); gives up quietly.
void write_all(int fd, std::string_view text);

// The next bytes of standard input, read as bytes: their count, 0 at its end, -1 when it cannot
// be read.
long read_stdin(char* buffer, std::size_t size);

// The user database's answer for the home directory, as this program can ask it.
std::optional<std::string> user_database_home_for_native();

// Why standard input was not one well-formed event: the bytes read before the fault, and what
// it was.
using ReadError = EventReader::Failure;

// Standard input, parsed as it is read. nullopt for anything but one well-formed JSON value
// (`error` then says why), and for an event whose kept members do not fit in memory: reading is
// where the module-hosted hook absorbs running out of memory too.
std::optional<Event> read_event(ReadError* error = nullptr);

// The name this program was started by (argv[0]), kept for runtime_directory().
void remember_program_name(const char* argv0);

// An environment variable's value (UTF-8), or nullopt when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

// The working directory, or nullopt when it cannot be found.
std::optional<std::string> working_directory();

// The directory that holds this program, where a pip-installed dravix lies beside it (links
// resolved), and where that was learnt: the system's own record of the running program
// ("/proc/self/exe"), the path the kernel was asked to run ("AT_EXECFN"), or the name it was
// started by, looked up on PATH as the shell did ("argv[0]").
struct RuntimeDirectory {
  std::string path;
  std::string source;
};
std::optional<RuntimeDirectory> runtime_directory();

// The environment's home directory, else the user database's; and where it came from: the
// variable's name, or "the user database".
struct Home {
  std::string path;
  std::string source;
};
std::optional<Home> find_home();

}  // namespace dravix::native
