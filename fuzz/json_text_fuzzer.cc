// libFuzzer target: bytes as a JSON configuration file (the first byte says whether comments are
// allowed) kept as text; written back unchanged it is the very same bytes, and with the hook's
// entry added (for every host's layout) or an entry removed, the text written parses to exactly
// the edited value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/host_table.h"
#include "native/install/json_text.h"
#include "native/wiring/walker.h"

namespace {

using namespace dravix;
using namespace dravix::native;

void expect_text_of(const JsonText& text, const boost::json::value& edited, bool comments) {
  JsonSyntaxError error;
  const auto again = JsonText::parse(text.rewrite(edited), comments, error);
  if (!again || !same_json(again->value(), edited)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool comments = (data[0] & 1) != 0;
  JsonSyntaxError error;
  const auto text = JsonText::parse(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                                    comments, error);
  if (!text) return 0;
  if (text->rewrite(text->value()) != text->text()) std::abort();
  for (const HostRow& host : host_rows()) {
    for (const Location& location : host.locations) {
      boost::json::value added = text->value();
      const NewEntry entry{std::string(host.tools.front().event), "/bin/hook", ".*", 15};
      if (add_entry(host, location.layout, added, entry)) expect_text_of(*text, added, comments);
      boost::json::value removed = text->value();
      const auto all = [](const HookEntry&) { return true; };
      if (remove_entries(host, location.layout, removed, all) > 0) {
        expect_text_of(*text, removed, comments);
      }
    }
  }
  return 0;
}
