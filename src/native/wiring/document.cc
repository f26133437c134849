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

Document parse_toml([[maybe_unused]] std::string_view text) {
  Document document;
#if DRAVIX_HAVE_TOML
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
