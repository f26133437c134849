// The errors that resolution raises for values of the wrong kind, with their exact messages.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace dravix {

class HookError : public std::exception {
 public:
  enum class Type { type_error, attribute_error };

  // "Argument '<name>' has incorrect type (expected <expected>, got <got>)"
  static HookError argument_type(std::string_view name, std::string_view expected,
                                 std::string_view got);
  // "Expected <expected>, got <got>"
  static HookError result_type(std::string_view expected, std::string_view got);
  // "'<type>' object has no attribute '<attribute>'"
  static HookError attribute(std::string_view type, std::string_view attribute);

  Type type() const { return type_; }
  // The interpreter's name for the error's type: "TypeError" or "AttributeError".
  std::string_view type_name() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  HookError(Type type, std::string message) : type_(type), message_(std::move(message)) {}

  Type type_;
  std::string message_;
};

}  // namespace dravix
