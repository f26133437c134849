#include "core/text.h"

#include <cstring>

#include "core/unicode.h"

namespace dravix {

std::uint32_t Text::unit(std::size_t pos) const {
  switch (width_) {
    case 2: {
      std::uint16_t u;
      std::memcpy(&u, data_ + 2 * pos, 2);
      return u;
    }
    case 4: {
      std::uint32_t u;
      std::memcpy(&u, data_ + 4 * pos, 4);
      return u;
    }
    default:
      return data_[pos];
  }
}

char32_t Text::next(std::size_t& pos) const {
  if (width_ != 0) return unit(pos++);
  const unsigned char lead = data_[pos++];
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> extra);
  while (extra-- > 0 && pos < units_) cp = (cp << 6) | (data_[pos++] & 0x3F);
  return cp;
}

char32_t Text::prev(std::size_t& pos) const {
  if (width_ != 0) return unit(--pos);
  std::size_t start = pos - 1;
  while (start > 0 && (data_[start] & 0xC0) == 0x80) --start;
  std::size_t at = start;
  const char32_t cp = next(at);
  pos = start;
  return cp;
}

Text Text::slice(std::size_t begin, std::size_t end) const {
  const std::size_t bytes = width_ == 0 ? 1 : static_cast<std::size_t>(width_);
  return Text(data_ + begin * bytes, end - begin, width_);
}

bool Text::has_at(std::size_t pos, std::string_view ascii) const {
  if (pos > units_ || units_ - pos < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (unit(pos + i) != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

bool Text::equals(std::string_view ascii) const {
  return units_ == ascii.size() && has_at(0, ascii);
}

bool Text::starts_with(std::string_view ascii) const { return has_at(0, ascii); }

bool Text::starts_with(Text prefix) const {
  std::size_t pos = 0;
  for (std::size_t at = 0; at < prefix.size();) {
    if (pos >= units_ || next(pos) != prefix.next(at)) return false;
  }
  return true;
}

std::u32string Text::code_points() const {
  std::u32string out;
  for (std::size_t pos = 0; pos < units_;) out.push_back(next(pos));
  return out;
}

std::string Text::to_utf8() const {
  if (width_ == 0) return std::string(reinterpret_cast<const char*>(data_), units_);
  return encode_utf8(code_points());
}

}  // namespace dravix
