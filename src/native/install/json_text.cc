#include "native/install/json_text.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace dravix::native {

namespace json = boost::json;

// Where a value lies in the text. A container's entries (an object's members, an array's
// elements) are cut into three pieces each: the lead (after the opening bracket or the previous
// comma up to the entry), the body (key and value, or the element) and the trail (after the body
// up to the next comma, or to the closing bracket for the last entry).
struct JsonText::Node {
  std::size_t begin = 0;  // the value
  std::size_t end = 0;
  bool container = false;
  struct Entry;
  std::vector<Entry> entries;
};

struct JsonText::Node::Entry {
  std::size_t lead = 0;  // where the lead begins
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t trail_end = 0;
  std::string key;  // objects only
  Node value;
};

namespace {

constexpr int kMaxDepth = 256;

class Parser {
 public:
  Parser(std::string_view text, bool comments) : text_(text), comments_(comments) {}

  bool document(JsonText::Node& node, json::value& value, JsonSyntaxError& error) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    const bool ok = skip() && parse_value(node, value, 0) && skip() &&
                    (pos_ == text_.size() || fail("unexpected text after the value"));
    if (!ok) error = error_;
    return ok;
  }
  bool saw_comment() const { return saw_comment_; }

 private:
  bool fail(std::string message) {
    if (!error_.message.empty()) return false;
    error_.line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++error_.line;
        line_start = i + 1;
      }
    }
    error_.column = pos_ - line_start + 1;
    error_.message = std::move(message);
    return false;
  }

  bool skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() &&
                 (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
        if (!comments_) return fail("a comment, which JSON does not allow here");
        saw_comment_ = true;
        if (text_[pos_ + 1] == '/') {
          const std::size_t eol = text_.find('\n', pos_);
          pos_ = eol == std::string_view::npos ? text_.size() : eol;
        } else {
          const std::size_t close = text_.find("*/", pos_ + 2);
          if (close == std::string_view::npos) return fail("a comment that is never closed");
          pos_ = close + 2;
        }
      } else {
        return true;
      }
    }
    return true;
  }

  // A string or number, or a literal: its extent found here, its value read by the JSON library.
  bool scalar(std::size_t end, json::value& value) {
    boost::system::error_code ec;
    value = json::parse(text_.substr(pos_, end - pos_), ec);
    if (ec) return fail("an invalid value (" + ec.message() + ")");
    pos_ = end;
    return true;
  }

  bool string_end(std::size_t& end) {
    std::size_t i = pos_ + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    if (i >= text_.size()) return fail("a string that is never closed");
    end = i + 1;
    return true;
  }

  bool parse_value(JsonText::Node& node, json::value& value, int depth) {
    if (pos_ >= text_.size()) return fail("the text ends where a value was expected");
    node.begin = pos_;
    const char c = text_[pos_];
    bool ok;
    if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) return fail("values nested too deeply");
      ok = c == '{' ? parse_object(node, value, depth) : parse_array(node, value, depth);
    } else if (c == '"') {
      std::size_t end = 0;
      ok = string_end(end) && scalar(end, value);
    } else {
      std::size_t end = pos_;
      while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) ||
                                    text_[end] == '-' || text_[end] == '+' || text_[end] == '.')) {
        ++end;
      }
      ok = end > pos_ ? scalar(end, value) : fail("a value was expected");
    }
    node.end = pos_;
    return ok;
  }

  // The entries of an object or array, "{" or "[" at pos_.
  template <typename Entry>
  bool parse_entries(JsonText::Node& node, char close, Entry entry) {
    node.container = true;
    ++pos_;
    std::size_t lead = pos_;
    if (!skip()) return false;
    if (pos_ < text_.size() && text_[pos_] == close) {
      ++pos_;
      return true;
    }
    for (;;) {
      JsonText::Node::Entry& e = node.entries.emplace_back();
      e.lead = lead;
      e.begin = pos_;
      if (!entry(e)) return false;
      e.end = pos_;
      if (!skip()) return false;
      e.trail_end = pos_;
      if (pos_ >= text_.size()) return fail("the text ends inside a value");
      if (text_[pos_] == close) {
        ++pos_;
        return true;
      }
      if (text_[pos_] != ',') return fail(std::string("',' or '") + close + "' was expected");
      lead = ++pos_;
      if (!skip()) return false;
      if (pos_ < text_.size() && text_[pos_] == close) {
        return fail(std::string("a trailing ',' before '") + close + "'");
      }
    }
  }

  bool parse_object(JsonText::Node& node, json::value& value, int depth) {
    json::object& object = value.emplace_object();
    return parse_entries(node, '}', [&](JsonText::Node::Entry& e) {
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("a member name was expected");
      json::value key;
      std::size_t end = 0;
      if (!string_end(end) || !scalar(end, key) || !skip()) return false;
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("':' was expected");
      ++pos_;
      if (!skip()) return false;
      e.key = key.as_string();
      json::value member;
      if (!parse_value(e.value, member, depth + 1)) return false;
      object[e.key] = std::move(member);  // a repeated name: the last one counts, as hosts read it
      return true;
    });
  }

  bool parse_array(JsonText::Node& node, json::value& value, int depth) {
    json::array& array = value.emplace_array();
    return parse_entries(node, ']', [&](JsonText::Node::Entry& e) {
      return parse_value(e.value, array.emplace_back(nullptr), depth + 1);
    });
  }

  std::string_view text_;
  bool comments_;
  bool saw_comment_ = false;
  std::size_t pos_ = 0;
  JsonSyntaxError error_;
};

struct Layout {
  std::string unit = "  ";
  std::string newline = "\n";
  bool multiline = true;  // for containers that hold nothing yet
};

std::string render(const json::value& value, const std::string& indent, const Layout& layout,
                   bool multiline) {
  const auto open_line = [&](bool first) {
    return (first ? "" : ",") +
           (multiline ? layout.newline + indent + layout.unit : std::string(first ? "" : " "));
  };
  const std::string close_line = multiline ? layout.newline + indent : "";
  if (const json::object* object = value.if_object(); object && !object->empty()) {
    std::string out = "{";
    bool first = true;
    for (const auto& member : *object) {
      out += open_line(first) + json::serialize(json::string_view(member.key())) + ": " +
             render(member.value(), indent + layout.unit, layout, multiline);
      first = false;
    }
    return out + close_line + "}";
  }
  if (const json::array* array = value.if_array(); array && !array->empty()) {
    std::string out = "[";
    bool first = true;
    for (const json::value& element : *array) {
      out += open_line(first) + render(element, indent + layout.unit, layout, multiline);
      first = false;
    }
    return out + close_line + "]";
  }
  return json::serialize(value);
}

class Rewriter {
 public:
  Rewriter(std::string_view text, const Layout& layout) : text_(text), layout_(layout) {}

  std::string node(const JsonText::Node& n, const json::value& old, const json::value& now) {
    if (same_json(old, now)) return slice(n.begin, n.end);
    if (n.container && old.is_object() && now.is_object()) {
      return object(n, old.get_object(), now.get_object());
    }
    if (n.container && old.is_array() && now.is_array()) {
      return array(n, old.get_array(), now.get_array());
    }
    return render(now, line_indent(n.begin), layout_, layout_.multiline);
  }

 private:
  using Entry = JsonText::Node::Entry;
  struct Out {
    const Entry* original;  // nullptr for a new entry
    std::string body;
  };

  std::string slice(std::size_t begin, std::size_t end) const {
    return std::string(text_.substr(begin, end - begin));
  }

  std::string line_indent(std::size_t pos) const {
    std::size_t start = text_.rfind('\n', pos == 0 ? 0 : pos - 1);
    start = start == std::string_view::npos || start >= pos ? 0 : start + 1;
    std::size_t end = start;
    while (end < pos && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return slice(start, end);
  }

  bool multiline(const JsonText::Node& n) const {
    if (n.entries.empty()) return layout_.multiline;
    for (const Entry& e : n.entries) {
      if (text_.substr(e.lead, e.begin - e.lead).find('\n') != std::string_view::npos) return true;
    }
    return false;
  }

  std::string entry_indent(const JsonText::Node& n) const {
    if (!n.entries.empty() && multiline(n)) return line_indent(n.entries.front().begin);
    return line_indent(n.begin) + layout_.unit;
  }

  std::string object(const JsonText::Node& n, const json::object& old, const json::object& now) {
    std::map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < n.entries.size(); ++i) last[n.entries[i].key] = i;
    std::vector<Out> out;
    for (std::size_t i = 0; i < n.entries.size(); ++i) {
      const Entry& e = n.entries[i];
      const json::value* value = now.if_contains(e.key);
      if (value == nullptr) continue;
      if (last[e.key] != i) {
        out.push_back({&e, slice(e.begin, e.end)});  // an earlier repeat, unread by hosts: kept
      } else {
        out.push_back({&e, slice(e.begin, e.value.begin) + node(e.value, old.at(e.key), *value)});
      }
    }
    const bool lines = multiline(n);
    const std::string indent = entry_indent(n);
    for (const auto& member : now) {
      if (old.contains(member.key())) continue;
      out.push_back({nullptr, json::serialize(json::string_view(member.key())) + ": " +
                                  render(member.value(), indent, layout_, lines)});
    }
    return assemble(n, out);
  }

  std::string array(const JsonText::Node& n, const json::array& old, const json::array& now) {
    // The longest common run of equal elements is kept; between two kept elements, removed and
    // added ones are paired in order as changed elements, the rest removed or added.
    const std::size_t a = old.size();
    const std::size_t b = now.size();
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    if (a * b <= 1'000'000) {
      std::vector<std::vector<std::uint32_t>> common(a + 1, std::vector<std::uint32_t>(b + 1, 0));
      for (std::size_t i = a; i-- > 0;) {
        for (std::size_t j = b; j-- > 0;) {
          common[i][j] = same_json(old[i], now[j]) ? common[i + 1][j + 1] + 1
                                                   : std::max(common[i + 1][j], common[i][j + 1]);
        }
      }
      for (std::size_t i = 0, j = 0; i < a && j < b;) {
        if (same_json(old[i], now[j])) {
          kept.emplace_back(i++, j++);
        } else if (common[i + 1][j] >= common[i][j + 1]) {
          ++i;
        } else {
          ++j;
        }
      }
    }
    kept.emplace_back(a, b);
    const bool lines = multiline(n);
    const std::string indent = entry_indent(n);
    std::vector<Out> out;
    std::size_t i = 0, j = 0;
    for (const auto& [ki, kj] : kept) {
      for (; j < kj; ++i, ++j) {
        if (i < ki) {
          const Entry& e = n.entries[i];
          out.push_back({&e, node(e.value, old[i], now[j])});
        } else {
          out.push_back({nullptr, render(now[j], indent, layout_, lines)});
        }
      }
      i = ki;
      if (ki < a) {
        out.push_back({&n.entries[ki], slice(n.entries[ki].begin, n.entries[ki].end)});
        i = ki + 1;
        j = kj + 1;
      }
    }
    return assemble(n, out);
  }

  // Where a piece of blanks and comments breaks its first line ("\r\n" or "\n") outside a
  // block comment, or its end. Blanks alone before it are no comment to keep: then 0.
  static std::size_t first_break(std::string_view piece) {
    std::size_t cut = 0;
    while (cut < piece.size() && piece[cut] != '\n') {
      if (piece.substr(cut, 2) == "/*") {
        const std::size_t close = piece.find("*/", cut + 2);
        cut = close == std::string_view::npos ? piece.size() : close + 2;
      } else {
        ++cut;
      }
    }
    if (cut < piece.size() && cut > 0 && piece[cut - 1] == '\r') --cut;
    return piece.substr(0, cut).find_first_not_of(" \t") == std::string_view::npos ? 0 : cut;
  }

  // Whether a piece of blanks and comments that holds no line break ends inside a "//" comment.
  static bool ends_in_line_comment(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece.substr(i, 2) == "//") return true;
      if (piece.substr(i, 2) == "/*") {
        const std::size_t close = piece.find("*/", i + 2);
        if (close == std::string_view::npos) return false;
        i = close + 1;
      }
    }
    return false;
  }

  // An entry's text is rebuilt from its lead, its body, the text before its comma and the rest
  // of the line after its comma (a comment there stays with it); the last entry's trail is cut
  // at its first line break, and what follows closes the container.
  std::string assemble(const JsonText::Node& n, const std::vector<Out>& out) const {
    std::string result(1, text_[n.begin]);
    if (out.empty()) return result + text_[n.end - 1];
    const bool lines = multiline(n);
    const std::string fresh_lead = lines ? layout_.newline + entry_indent(n) : " ";
    const std::size_t count = n.entries.size();
    const auto index = [&](const Entry* e) { return static_cast<std::size_t>(e - &n.entries[0]); };
    const auto lead = [&](std::size_t i) {
      const std::string_view whole =
          text_.substr(n.entries[i].lead, n.entries[i].begin - n.entries[i].lead);
      return std::string(i == 0 ? whole : whole.substr(first_break(whole)));
    };
    const auto same_line = [&](std::size_t i) {
      const std::string_view after =
          i + 1 < count
              ? text_.substr(n.entries[i + 1].lead, n.entries[i + 1].begin - n.entries[i + 1].lead)
              : text_.substr(n.entries[i].end, n.entries[i].trail_end - n.entries[i].end);
      return std::string(after.substr(0, first_break(after)));
    };
    bool in_line_comment = false;  // what was written last is a "//" comment
    for (std::size_t k = 0; k < out.size(); ++k) {
      const Entry* e = out[k].original;
      std::string entry_lead;
      if (k == 0) {
        entry_lead = count > 0 ? lead(0) : lines ? fresh_lead : "";
      } else if (e == nullptr || index(e) == 0) {
        entry_lead = count > 1 ? lead(1) : fresh_lead;
      } else {
        entry_lead = lead(index(e));
      }
      if (in_line_comment && entry_lead.find('\n') == std::string::npos) {
        entry_lead = layout_.newline + entry_indent(n);  // the entry must not join the comment
      }
      result += entry_lead;
      result += out[k].body;
      if (e != nullptr && index(e) + 1 < count) result += slice(e->end, e->trail_end);
      if (k + 1 < out.size()) result += ",";
      in_line_comment = false;
      if (e != nullptr) {
        const std::string after = same_line(index(e));
        result += after;
        in_line_comment = ends_in_line_comment(after);
      }
    }
    if (count > 0) {
      const Entry& last = n.entries.back();
      const std::string_view trail = text_.substr(last.end, last.trail_end - last.end);
      result += trail.substr(first_break(trail));
    } else if (lines) {
      result += layout_.newline + line_indent(n.begin);
    }
    return result + text_[n.end - 1];
  }

  std::string_view text_;
  const Layout& layout_;
};

}  // namespace

bool same_json(const json::value& a, const json::value& b) {
  if (a.is_double() && b.is_double()) {
    // A number too large for a double reads as infinity, 0e999999 as not-a-number: the same
    // bits are the same value here.
    const double x = a.get_double();
    const double y = b.get_double();
    return x == y || std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (a.is_object() && b.is_object()) {
    const json::object& x = a.get_object();
    const json::object& y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& member : x) {
      const json::value* other = y.if_contains(member.key());
      if (other == nullptr || !same_json(member.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    const json::array& x = a.get_array();
    const json::array& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_json(x[i], y[i])) return false;
    }
    return true;
  }
  return a == b;
}

JsonText::JsonText(JsonText&&) noexcept = default;
JsonText& JsonText::operator=(JsonText&&) noexcept = default;
JsonText::~JsonText() = default;

std::optional<JsonText> JsonText::parse(std::string text, bool allow_comments,
                                        JsonSyntaxError& error) {
  JsonText result;
  result.text_ = std::move(text);
  result.root_ = std::make_unique<Node>();
  Parser parser(result.text_, allow_comments);
  if (!parser.document(*result.root_, result.value_, error)) return std::nullopt;
  result.has_comments_ = parser.saw_comment();
  return result;
}

std::string JsonText::render_new(const json::value& value) {
  return render(value, "", Layout{}, true) + "\n";
}

std::string JsonText::rewrite(const json::value& edited) const {
  Layout layout;
  if (text_.find("\r\n") != std::string::npos) layout.newline = "\r\n";
  const Node& root = *root_;
  if (root.container && !root.entries.empty()) {
    const Node::Entry& first = root.entries.front();
    const std::string_view lead(text_.data() + first.lead, first.begin - first.lead);
    const std::size_t eol = lead.rfind('\n');
    layout.multiline = eol != std::string_view::npos;
    if (layout.multiline) {
      const std::string_view indent = lead.substr(eol + 1);
      if (!indent.empty() && indent.find_first_not_of(" \t") == std::string_view::npos) {
        layout.unit = std::string(indent);
      }
    }
  }
  Rewriter rewriter(text_, layout);
  return text_.substr(0, root.begin) + rewriter.node(root, value_, edited) + text_.substr(root.end);
}

}  // namespace dravix::native
