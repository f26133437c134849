// A string read where its owner keeps it: UTF-8 bytes (the native reader) or the interpreter's own
// fixed-width storage of 1, 2 or 4 bytes a code point. Nothing is copied or widened: the rules walk
// a text one code point at a time, so memory never grows with a long command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravix {

class Text {
 public:
  Text() = default;
  // Well-formed UTF-8 (the reader has validated it), where a lone surrogate may stand as UTF-8
  // would encode it were it a character; it reads as that code point.
  static Text utf8(std::string_view bytes) { return Text(bytes.data(), bytes.size(), 0); }
  // `length` code points of `width` bytes each (1, 2 or 4).
  static Text fixed(const void* data, std::size_t length, int width) {
    return Text(data, length, width);
  }

  // Positions count storage units: bytes for UTF-8, code points otherwise.
  std::size_t size() const { return units_; }
  bool empty() const { return units_ == 0; }
  // 0 for UTF-8, else the bytes of one code point.
  int width() const { return width_; }
  const void* data() const { return data_; }

  // The storage unit at `pos`; equal to the code point for ASCII in every form, since UTF-8 never
  // uses bytes below 0x80 inside a longer sequence.
  std::uint32_t unit(std::size_t pos) const;
  // The code point at `pos`; `pos` moves past it.
  char32_t next(std::size_t& pos) const;
  // The code point before `pos`; `pos` moves onto it.
  char32_t prev(std::size_t& pos) const;

  Text slice(std::size_t begin, std::size_t end) const;
  // Whole-string and leading comparison with ASCII text.
  bool equals(std::string_view ascii) const;
  bool starts_with(std::string_view ascii) const;
  // Code point by code point, whatever the two storage forms.
  bool starts_with(Text prefix) const;
  // Whether `ascii` stands at unit `pos`.
  bool has_at(std::size_t pos, std::string_view ascii) const;

  std::u32string code_points() const;
  std::string to_utf8() const;

 private:
  Text(const void* data, std::size_t units, int width)
      : data_(static_cast<const unsigned char*>(data)), units_(units), width_(width) {}

  const unsigned char* data_ = nullptr;
  std::size_t units_ = 0;
  int width_ = 0;
};

}  // namespace dravix
