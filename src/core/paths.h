// Lexical path handling and the user's home directory.
//
// Paths are byte strings. Joining drops empty and "." components and a trailing slash, as the
// interpreter's path type does, and never resolves "..".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravix {

// `relative` appended to `base`; an absolute `relative` stands alone.
std::string join_path(std::string_view base, std::string_view relative);

// The path without its last component: "/" for "/x", "" (the current directory) for "x" or "".
std::string parent_path(std::string_view path);

// Whether any component of the path is "..".
bool has_parent_component(std::string_view path);

// The current user's home directory in the user database (getpwuid_r), or nullopt.
std::optional<std::string> user_database_home();

// The home directory the environment names, as the interpreter's path type reads it: HOME on
// POSIX systems; USERPROFILE, else HOMEDRIVE and HOMEPATH, on Windows (where HOME is ignored, and
// the variables are read as the wide text Windows keeps, whatever the code page). nullopt when
// it names none. `source`, when given, gets the variables' names.
std::optional<std::string> home_from_environment(std::string* source = nullptr);

// HOME when it is set (on Windows USERPROFILE, else HOMEDRIVE and HOMEPATH), else what
// `user_database` answers; trailing slashes are dropped and an
// empty result stands for "/". nullopt when neither answers.
std::optional<std::string> home_directory(
    std::optional<std::string> (*user_database)() = user_database_home);

}  // namespace dravix
