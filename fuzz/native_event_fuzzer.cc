// libFuzzer target: standard-input bytes to the native hook's decision, as the program reads them
// (in two pieces, split where the input says, to exercise resuming the parser). No file-system
// work is done.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/decision.h"
#include "native/event_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  dravix::native::EventReader reader(dravix::native::event_member_tree());
  std::optional<dravix::native::Event> event;
  if (reader.write(bytes.substr(0, split)) && reader.write(bytes.substr(split))) {
    event = reader.finish();
  }
  const dravix::native::Decision decision = dravix::native::decide(event);
  using Kind = dravix::native::Decision::Kind;
  if (decision.kind == Kind::skill && decision.skill.empty()) std::abort();
  if (decision.kind == Kind::wrong_shape && !decision.error_line.starts_with("TypeError: ") &&
      !decision.error_line.starts_with("AttributeError: ")) {
    std::abort();
  }
  return 0;
}
