// Recognition of the dravix executable in a shell command line.
//
// Recognition is lexical: the line is trimmed, one enclosing pair of quotes is removed, and the
// rest is split on whitespace. The first token whose last path component contains "dravix" (in any
// letter case) is the executable; the token after it, lower-cased, is its subcommand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravix {

// The text without leading and trailing whitespace.
std::u32string_view trim(std::u32string_view text);

// The maximal runs of non-whitespace characters, in order.
std::vector<std::u32string_view> split(std::u32string_view text);

// The lower-cased subcommand that follows the executable token, or nullopt when no token names
// the executable or the executable token is the last one.
std::optional<std::u32string> find_dravix_subcommand(std::u32string_view command);

}  // namespace dravix
