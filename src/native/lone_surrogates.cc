#include "native/lone_surrogates.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace dravix::native {

// The helpers have external linkage on purpose: the build lays the program out by a profile taken
// from a separately built copy, and only functions with external linkage are matched between the
// two by name.
namespace scan {

constexpr std::string_view kEscapeStandIn = "\\ufffd";
constexpr std::string_view kCharacterStandIn = "\xEF\xBF\xBD";
constexpr unsigned char kSurrogateLead = 0xED;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hex digits at `at`, or -1.
long hex4(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(bytes[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The position of the next backslash followed by "u" from `pos` on, or the size: sixteen bytes at a
// time, a backslash in one lane of a load and a "u" in the same lane of the load one byte on. Such
// pairs are rare in an event (non-ASCII text escaped), so the scan rarely stops.
std::size_t find_backslash_u(std::string_view bytes, std::size_t pos) {
  typedef unsigned char Lanes __attribute__((vector_size(16)));
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  for (; pos + 17 <= size; pos += 16) {
    Lanes here;
    Lanes next;
    std::memcpy(&here, data + pos, 16);
    std::memcpy(&next, data + pos + 1, 16);
    const auto hits =
        (here == static_cast<unsigned char>('\\')) & (next == static_cast<unsigned char>('u'));
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, &hits, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&hits) + 8, 8);
    if ((low | high) == 0) continue;
    break;  // the bytes scan below finds it
  }
  for (; pos + 1 < size; ++pos) {
    if (data[pos] == '\\' && data[pos + 1] == 'u') return pos;
  }
  return size;
}

// The position of the next byte that may lead a kept surrogate, or the size.
std::size_t find_surrogate_lead(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return bytes.size();
  const void* found = std::memchr(bytes.data() + pos, kSurrogateLead, bytes.size() - pos);
  return found == nullptr
             ? bytes.size()
             : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
}

bool continuation(char c, unsigned char low, unsigned char high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

}  // namespace scan

using namespace scan;

std::string kept_surrogate(char16_t unit) {
  return {static_cast<char>(kSurrogateLead), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
          static_cast<char>(0x80 | (unit & 0x3F))};
}

// The backslashes that end `bytes` before `end`, counting those just before `bytes` when the run
// reaches its start: an odd count escapes the character at `end`.
std::size_t LoneSurrogates::backslashes_before(std::string_view bytes, std::size_t end) const {
  std::size_t run = 0;
  while (run < end && bytes[end - 1 - run] == '\\') ++run;
  return run == end ? run + carried_backslashes_ : run;
}

// Escapes are found by their backslashes alone: every backslash of a valid document starts an
// escape inside a string, and one anywhere else makes the document malformed either way. The
// same holds for a kept surrogate outside a string: it is no JSON, nor is its stand-in.
bool LoneSurrogates::feed(std::string_view bytes, bool last, Sink& sink) {
  std::size_t end = bytes.size();
  std::size_t fed = 0;
  std::size_t pos = 0;
  // The next candidates of each kind, found once and kept until passed: a text full of one kind
  // is never scanned again for the other.
  std::size_t escape = find_backslash_u(bytes, 0);
  std::size_t lead = raw_ ? find_surrogate_lead(bytes, 0) : bytes.size();
  for (;;) {
    if (escape < pos) escape = find_backslash_u(bytes, pos);
    if (lead < pos) lead = raw_ ? find_surrogate_lead(bytes, pos) : bytes.size();
    const std::size_t at = std::min(escape, lead);
    if (at == bytes.size()) break;
    std::size_t length = 0;
    long unit = -1;
    std::string_view stand_in;
    if (at == lead) {
      if (!last && at + 3 > bytes.size()) {
        end = at;
        break;
      }
      if (at + 3 <= bytes.size() && continuation(bytes[at + 1], 0xA0, 0xBF) &&
          continuation(bytes[at + 2], 0x80, 0xBF)) {
        unit = 0xD000 | (bytes[at + 1] & 0x3F) << 6 | (bytes[at + 2] & 0x3F);
        length = 3;
        stand_in = kCharacterStandIn;
      }
      if (unit < 0) {
        pos = at + 1;
        continue;
      }
    } else {
      if (backslashes_before(bytes, at) % 2 == 1) {  // an escaped backslash, then a plain "u"
        pos = at + 1;
        continue;
      }
      if (!last && at + 12 > bytes.size()) {
        end = at;
        break;
      }
      const long value = hex4(bytes, at + 2);
      bool lone = value >= 0xDC00 && value <= 0xDFFF;
      if (value >= 0xD800 && value <= 0xDBFF) {
        const long next = bytes.substr(at + 6).starts_with("\\u") ? hex4(bytes, at + 8) : -1;
        if (next >= 0xDC00 && next <= 0xDFFF) {
          pos = at + 12;
          continue;
        }
        lone = true;
      }
      if (!lone) {
        pos = at + 2;
        continue;
      }
      unit = value;
      length = 6;
      stand_in = kEscapeStandIn;
    }
    if (at > fed && !sink.pass(bytes.substr(fed, at - fed))) return false;
    if (!sink.lone(static_cast<char16_t>(unit), stand_in)) return false;
    fed = pos = at + length;
  }
  if (!last && end == bytes.size() && bytes.ends_with('\\') &&
      backslashes_before(bytes, end - 1) % 2 == 0) {
    end -= 1;  // a backslash whose escape begins in the next piece
  }
  const std::size_t before = backslashes_before(bytes, end);
  carry_.assign(bytes.substr(end));
  carried_backslashes_ = before;
  return end == fed || sink.pass(bytes.substr(fed, end - fed));
}

bool LoneSurrogates::write(std::string_view bytes, Sink& sink) {
  if (bytes.empty()) return true;
  if (carry_.empty()) return feed(bytes, false, sink);
  std::string joined = std::exchange(carry_, {});
  joined.append(bytes);
  return feed(joined, false, sink);
}

bool LoneSurrogates::finish(Sink& sink) {
  if (carry_.empty()) return true;
  return feed(std::exchange(carry_, {}), true, sink);
}

}  // namespace dravix::native
