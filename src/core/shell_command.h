// Recognition of the dravix executable in a shell command line.
//
// Recognition is lexical: the line is trimmed, one enclosing pair of quotes is removed, and the
// rest is split on whitespace. The first token whose last path component contains "dravix" (in any
// letter case) is the executable; the token after it, lower-cased, is its subcommand. The scan
// works on the text where it lies and lower-cases only what it compares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace dravix {

// The text without leading and trailing whitespace.
Text trim(Text text);

// The maximal runs of non-whitespace characters, in order.
std::vector<Text> split(Text text);

// The token that follows the executable token, as it stands, or nullopt when no token names the
// executable or the executable token is the last one.
std::optional<Text> find_dravix_subcommand(Text command);

// The subcommand token lower-cased, or nullopt when the lower-cased text would be longer than
// `max_length` code points (then it equals no key of that length or shorter).
std::optional<std::u32string> lowered_subcommand(Text token, std::size_t max_length);

}  // namespace dravix
