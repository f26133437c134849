// What the hook does with one event, before any file-system work.
#pragma once

#include <optional>
#include <string>

#include "native/event_reader.h"

namespace dravix::native {

// The members of an event the resolver can read, as trees for the reader: those of the event,
// and those inside arguments sent as JSON text.
const MemberTree& event_member_tree();
const MemberTree& json_text_member_tree();

struct Decision {
  enum class Kind { malformed, no_skill, skill, wrong_shape };
  Kind kind = Kind::malformed;
  std::string skill;  // Kind::skill: the name, never empty
  // Kind::skill: false when the name held a lone surrogate, which no file name or argument can
  // carry (its text has U+FFFD in that place).
  bool encodable = true;
  std::string error_line;  // Kind::wrong_shape: "TypeError: ..." or "AttributeError: ..."
};

Decision decide(const std::optional<Event>& event);

}  // namespace dravix::native
