// What the hook does with one event, before any file-system work.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dedup.h"
#include "core/resolve.h"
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

// `explain`, when given, hears why (the hook's own runs pass none).
Decision decide(const std::optional<Event>& event, Explanation* explain = nullptr);

// The steps the hook takes after the decision, before it touches anything.
struct Steps {
  int status = 0;
  std::string error_line;             // said on standard error, with status 1
  std::optional<MarkerPaths> marker;  // checked against the window and stamped
  bool report = false;                // the use is reported unless the check finds a duplicate
  std::vector<std::string> notes;     // why, for a reader who asks
};

// `home`: the user's home directory, when one can be determined.
Steps plan_steps(const Decision& decision, const std::optional<std::string>& home);

}  // namespace dravix::native
