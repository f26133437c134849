// A configuration file's text parsed into one tree, whatever its format: JSON, JSON with
// comments, or TOML (tables become objects). A syntax error gives its line and column.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/host_table.h"

namespace dravix::native {

struct ParseError {
  int line = 0;  // 1-based; 0 when the format cannot be read at all
  int column = 0;
  std::string message;
};

struct Document {
  std::optional<boost::json::value> value;  // set when the text parsed
  ParseError error;
};

// Nesting deeper than this is refused as a syntax error. The hosts' own parsers accept settings
// nested far deeper than any parser default (32, 64): refusing a valid file would call a working
// wiring broken, so the bound is only there to keep the stack safe.
inline constexpr int kMaxNesting = 10000;

Document parse_document(std::string_view text, Format format);

// Whether this build reads TOML (false when built without toml++).
bool reads_toml();

// The text with // and /* */ comments outside strings replaced by blanks (line breaks kept, so
// positions stay), as hosts that allow comments read it.
std::string blank_comments(std::string_view text);

}  // namespace dravix::native
