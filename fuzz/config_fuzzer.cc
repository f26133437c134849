// libFuzzer target: bytes as a configuration file of each format, parsed, then walked for every
// host's layout, with an entry added and removed again. No file-system work is done.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/host_table.h"
#include "native/wiring/document.h"
#include "native/wiring/walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dravix;
  using namespace dravix::native;
  if (size == 0) return 0;
  const Format formats[] = {Format::json, Format::jsonc, Format::toml};
  const Format format = formats[data[0] % 3];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Document document = parse_document(text, format);
  if (!document.value) return 0;
  for (const HostRow& host : host_rows()) {
    for (const Location& location : host.locations) {
      boost::json::value copy = *document.value;
      const std::size_t before = find_entries(host, location.layout, copy).size();
      const NewEntry entry{std::string(host.tools.front().event), "\x01hook", ".*", 15};
      if (add_entry(host, location.layout, copy, entry)) {
        if (find_entries(host, location.layout, copy).size() != before + 1) std::abort();
        const auto removed = remove_entries(host, location.layout, copy, [](const HookEntry& e) {
          return e.command == "\x01hook";
        });
        if (removed != 1) std::abort();
      }
    }
  }
  return 0;
}
