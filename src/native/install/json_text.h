// A JSON configuration file kept as its text beside its parsed value, so that a changed value is
// written back by touching only what changed: every member, entry, number spelling, escape,
// comment and line of layout that the change does not concern stays byte for byte as it was.
// New members and entries follow the indentation and line ends of the file (two spaces and "\n"
// in a file written from scratch).
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dravix::native {

struct JsonSyntaxError {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // from 1, in bytes
  std::string message;
};

// Whether two values are the same, member by member, numbers by their bits (so that a number no
// double can hold, read as infinity or not-a-number, is the same as itself).
bool same_json(const boost::json::value& a, const boost::json::value& b);

class JsonText {
 public:
  // The text parsed; comments ("//" to the end of the line, "/* */") are read only when
  // `allow_comments`. nullopt when it is not JSON, with `error` saying where and why.
  static std::optional<JsonText> parse(std::string text, bool allow_comments,
                                       JsonSyntaxError& error);

  // A value written as a new file: two-space indentation, one member or entry per line, a final
  // line end.
  static std::string render_new(const boost::json::value& value);

  JsonText(JsonText&&) noexcept;
  JsonText& operator=(JsonText&&) noexcept;
  ~JsonText();

  const boost::json::value& value() const { return value_; }
  const std::string& text() const { return text_; }
  bool has_comments() const { return has_comments_; }

  // The text of `edited`, taken to be this file's value with members and entries changed,
  // removed or added (members keep their relative order; new ones go last).
  std::string rewrite(const boost::json::value& edited) const;

  struct Node;

 private:
  JsonText() = default;
  std::string text_;
  boost::json::value value_;
  std::unique_ptr<Node> root_;
  bool has_comments_ = false;
};

}  // namespace dravix::native
