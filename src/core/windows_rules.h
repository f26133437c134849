// Text rules of Windows, kept pure so that every machine can test them: how a child's command
// line is quoted so that its C runtime splits it back exactly, and which names Windows cannot hold
// as a plain file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravix {

// One argument as the Microsoft C runtime's command-line parser reads it back: quoted when it is
// empty or holds a blank or a quote, with backslashes doubled before a quote and at the end.
std::string quote_windows_argument(std::string_view argument);

// The whole command line, arguments separated by single blanks.
std::string windows_command_line(const std::vector<std::string>& argv);

// Whether a relative path (components separated by "/" or "\") can be a plain file on Windows:
// no ':' (that would name an alternate data stream of another file), none of *?"<>| or a control
// character, no component that is a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in
// any case, with or without an extension), and none that ends with a dot or a blank (Windows would
// drop them and reach another file).
bool windows_can_hold(std::string_view relative);

// The escape character of windows_file_name().
inline constexpr char kWindowsNameEscape = '%';

// A relative path every component of which Windows can hold, the same for the same input, and
// different for different inputs: in each component the escape character, the characters
// :*?"<>| and the control characters, a final dot or blank, and the first character of a
// reserved device name become "%" and the byte's two upper-case hex digits. Separators ("/" and
// "\") stay separators. A path Windows can hold that has no "%" comes back as it is.
std::string windows_file_name(std::string_view relative);

// The path windows_file_name() was given, from its result; every "%" with two hex digits after
// it stands for that byte.
std::string windows_file_name_source(std::string_view name);

}  // namespace dravix
