// What the hook does with one event, before any file-system work.
#pragma once

#include <optional>
#include <string>

#include "native/event_reader.h"

namespace dravix::native {

struct Decision {
  enum class Kind { malformed, no_skill, skill, wrong_shape };
  Kind kind = Kind::malformed;
  std::string skill;       // Kind::skill: the name, never empty
  std::string error_line;  // Kind::wrong_shape: "TypeError: ..." or "AttributeError: ..."
};

Decision decide(const std::optional<Event>& event);

}  // namespace dravix::native
