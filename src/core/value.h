// A small read-only view of JSON-like values, so that event resolution can run over the
// interpreter's objects and over a parsed event alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace dravix {

enum class Kind { object, array, string, integer, real, boolean, null, other };

// The type names of the JSON kinds, as the interpreter names them.
std::string_view json_type_name(Kind kind);

// A member of an event by its path from the event itself: {"tool_input", "command"}.
using MemberPath = std::vector<std::string_view>;

// An opaque reference to one value, meaningful to the view that produced it.
using Handle = const void*;

class ValueView {
 public:
  virtual ~ValueView() = default;

  virtual Kind kind(Handle value) const = 0;
  // The name of the value's type, as used in error messages ("dict", "list", "int", ...).
  virtual std::string type_name(Handle value) const = 0;
  // Null, false, a number equal to zero, and the empty text, array or object are empty.
  virtual bool is_empty(Handle value) const = 0;
  // A member of an object (kind() == Kind::object), or nullopt when it has none of that name.
  virtual std::optional<Handle> member(Handle object, std::string_view key) const = 0;
  // A string's text (kind() == Kind::string), valid as long as the value is.
  virtual Text text(Handle string) const = 0;
  // The value a string holds as JSON text (hosts that send a call's arguments that way), valid as
  // long as the view; nullopt when the text is no JSON.
  virtual std::optional<Handle> parse_json(Handle string) const = 0;
};

}  // namespace dravix
