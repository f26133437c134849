#include "native/wiring/document.h"

#include <boost/json/parse_options.hpp>
#include <boost/json/stream_parser.hpp>

#if DRAVIX_HAVE_TOML
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>
#endif

namespace dravix::native {
namespace {

namespace json = boost::json;

// 1-based line and column of a byte offset; the column counts code points.
void locate(std::string_view text, std::size_t offset, ParseError& error) {
  error.line = 1;
  error.column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++error.line;
      error.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++error.column;
    }
  }
}

Document parse_json(std::string_view text) {
  Document document;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // hosts skip a byte-order mark
  json::parse_options options;
  options.max_depth = kMaxNesting;
  json::stream_parser parser({}, options);
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(text.data(), text.size(), ec);
  if (!ec) parser.finish(ec);
  if (ec) {
    locate(text, used, document.error);
    document.error.message = ec.message();
    return document;
  }
  document.value = parser.release();
  return document;
}

#if DRAVIX_HAVE_TOML
json::value from_toml(const toml::node& node, int depth) {
  if (depth > kMaxNesting) return nullptr;
  if (const toml::table* table = node.as_table()) {
    json::object object;
    for (const auto& [key, value] : *table) object[key.str()] = from_toml(value, depth + 1);
    return object;
  }
  if (const toml::array* array = node.as_array()) {
    json::array items;
    for (const toml::node& item : *array) items.push_back(from_toml(item, depth + 1));
    return items;
  }
  if (const auto* s = node.as_string()) return json::value(std::string_view(s->get()));
  if (const auto* i = node.as_integer()) return json::value(i->get());
  if (const auto* f = node.as_floating_point()) return json::value(f->get());
  if (const auto* b = node.as_boolean()) return json::value(b->get());
  return nullptr;  // dates and times: no hook setting is one
}

int toml_depth(const toml::node& node, int depth) {
  if (depth > kMaxNesting) return depth;
  int deepest = depth;
  if (const toml::table* table = node.as_table()) {
    for (const auto& [key, value] : *table)
      deepest = std::max(deepest, toml_depth(value, depth + 1));
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& item : *array) deepest = std::max(deepest, toml_depth(item, depth + 1));
  }
  return deepest;
}
#endif

#if DRAVIX_HAVE_TOML
// The offset of the first non-ASCII byte that stands outside a string or a comment, or just
// after a line-ending backslash in a multi-line basic string (where the parser skips blanks), in
// a text that is valid TOML. TOML allows none there, and toml++ 3.3's test for non-ASCII blanks
// reaches an unreachable branch for most such characters ("é = 1" is undefined behaviour in
// it): these are refused before toml++ sees them.
std::optional<std::size_t> stray_non_ascii(std::string_view text) {
  enum class In { code, comment, basic, literal, multi_basic, multi_literal } in = In::code;
  bool skipping_blanks = false;  // after a line-ending backslash in a multi-line basic string
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ascii = (static_cast<unsigned char>(c) & 0x80) == 0;
    switch (in) {
      case In::code:
        if (!ascii) return i;
        if (c == '#') {
          in = In::comment;
        } else if (text.substr(i).starts_with("\"\"\"")) {
          in = In::multi_basic;
          i += 2;
        } else if (text.substr(i).starts_with("'''")) {
          in = In::multi_literal;
          i += 2;
        } else if (c == '"') {
          in = In::basic;
        } else if (c == '\'') {
          in = In::literal;
        }
        break;
      case In::comment:
        if (c == '\n') in = In::code;
        break;
      case In::basic:
        if (c == '\\') {
          ++i;
        } else if (c == '"' || c == '\n') {
          in = In::code;
        }
        break;
      case In::literal:
        if (c == '\'' || c == '\n') in = In::code;
        break;
      case In::multi_basic:
        if (skipping_blanks) {
          if (!ascii) return i;
          if (c != ' ' && c != '\t' && c != '\n' && c != '\r') skipping_blanks = false;
        }
        if (c == '\\') {
          std::size_t next = i + 1;
          while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
          if (next < text.size() && (text[next] == '\n' || text[next] == '\r')) {
            skipping_blanks = true;
            i = next;
          } else {
            ++i;
          }
        } else if (text.substr(i).starts_with("\"\"\"")) {
          in = In::code;
          i += 2;
        }
        break;
      case In::multi_literal:
        if (text.substr(i).starts_with("'''")) {
          in = In::code;
          i += 2;
        }
        break;
    }
  }
  return std::nullopt;
}
#endif

Document parse_toml([[maybe_unused]] std::string_view text) {
  Document document;
#if DRAVIX_HAVE_TOML
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
  // First the structure, on a copy holding no non-ASCII character (each one an 'x', so that
  // lines and columns stay); then, the file being valid TOML and the scan's idea of its strings
  // right, any non-ASCII character outside them; only then the text itself.
  std::string ascii;
  ascii.reserve(text.size());
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ascii += (c & 0x80) != 0 ? 'x' : c;
  }
  if (toml::parse_result structure = toml::parse(ascii); !structure) {
    document.error.line = static_cast<int>(structure.error().source().begin.line);
    document.error.column = static_cast<int>(structure.error().source().begin.column);
    document.error.message = std::string(structure.error().description());
    return document;
  }
  if (const std::optional<std::size_t> at = stray_non_ascii(text)) {
    locate(text, *at, document.error);
    document.error.message = "a character TOML allows only in strings and comments";
    return document;
  }
  toml::parse_result result = toml::parse(text);
  if (!result) {
    const toml::parse_error& error = result.error();
    document.error.line = static_cast<int>(error.source().begin.line);
    document.error.column = static_cast<int>(error.source().begin.column);
    document.error.message = std::string(error.description());
    return document;
  }
  if (toml_depth(result.table(), 0) > kMaxNesting) {
    document.error.message = "nested too deeply";
    return document;
  }
  document.value = from_toml(result.table(), 0);
#else
  document.error.message = "not read: built without TOML support";
#endif
  return document;
}

}  // namespace

bool reads_toml() { return DRAVIX_HAVE_TOML != 0; }

std::string blank_comments(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const std::size_t end = out.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
      --i;
    }
  }
  return out;
}

Document parse_document(std::string_view text, Format format) {
  switch (format) {
    case Format::json:
      return parse_json(text);
    case Format::jsonc:
      return parse_json(blank_comments(text));
    case Format::toml:
      return parse_toml(text);
    case Format::executable:
      break;
  }
  return {};
}

}  // namespace dravix::native
