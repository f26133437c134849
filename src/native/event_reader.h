// Reads a hook event from a stream of bytes, validating all of it as strict JSON but keeping only
// the members the hook looks at: tool_name, tool_input, and the command and skill members of
// tool_input. Memory stays small whatever the event's size.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace dravix::native {

// One kept value: its kind, whether it is empty, and for strings their text.
struct KeptValue {
  bool present = false;
  Kind kind = Kind::null;
  bool empty = true;
  std::string text;  // UTF-8, for strings
};

struct Event {
  KeptValue root;
  KeptValue tool_name;
  KeptValue tool_input;
  KeptValue command;  // of tool_input
  KeptValue skill;    // of tool_input
};

// Nesting deeper than this is refused as malformed.
inline constexpr std::size_t kMaxDepth = 10000;

class EventReader {
 public:
  EventReader();
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Feeds the next bytes. False once the input is known to be malformed.
  bool write(std::string_view bytes);
  // Ends the input. The event, or nullopt when the input was not one well-formed JSON value.
  std::optional<Event> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The kept values of an event, seen through the core's value view.
class EventView : public ValueView {
 public:
  explicit EventView(const Event& event) : event_(event) {}

  Handle root() const { return &event_.root; }

  Kind kind(Handle value) const override;
  std::string type_name(Handle value) const override;
  bool is_empty(Handle value) const override;
  std::optional<Handle> member(Handle object, std::string_view key) const override;
  std::u32string text(Handle string) const override;

  // The UTF-8 text of a kept string.
  const std::string& utf8(Handle string) const;

 private:
  const Event& event_;
};

}  // namespace dravix::native
