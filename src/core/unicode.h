// Text as code points: the whitespace set, lower-casing, and UTF-8 in and out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravix {

// The whitespace set of command-line splitting and trimming: U+0009..U+000D, U+001C..U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_space(char32_t c);

// The most code points one code point lower-cases to.
inline constexpr int kMaxLowerLength = 3;

// The full default lower-case mapping of one code point, written to `out`; returns its length
// (one to kMaxLowerLength).
int lower_code_point(char32_t c, char32_t out[kMaxLowerLength]);

// Appends the full default lower-case mapping of one code point.
void append_lower(std::u32string& out, char32_t c);

// A UTF-8 byte-order mark. Standard input may begin with one (Cursor on Windows sends it); it is
// skipped, not read as part of the event.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Decodes UTF-8; nullopt when the bytes are not well-formed UTF-8 (overlong forms, surrogates and
// values beyond U+10FFFF included).
std::optional<std::u32string> decode_utf8(std::string_view bytes);

// Encodes code points as UTF-8. Surrogate code points are encoded like any other value.
std::string encode_utf8(std::u32string_view text);

}  // namespace dravix
