// libFuzzer target: shell-command recognition over arbitrary UTF-8 command lines. The subcommand
// found must be a token of the lower-cased line that follows a token naming dravix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/shell_command.h"
#include "core/tables.h"
#include "core/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text =
      dravix::decode_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  const dravix::Text line =
      dravix::Text::utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto token = dravix::find_dravix_subcommand(line);
  if (!token) return 0;
  const auto subcommand = dravix::lowered_subcommand(*token, SIZE_MAX);
  if (!subcommand || subcommand->empty()) std::abort();
  for (char32_t c : *subcommand) {
    if (dravix::is_space(c)) std::abort();
  }
  std::u32string lowered;
  for (char32_t c : *text) dravix::append_lower(lowered, c);
  if (lowered.find(*subcommand) == std::u32string::npos) std::abort();
  (void)dravix::lookup_skill(dravix::kBashDravixToSkill, *subcommand);
  return 0;
}
