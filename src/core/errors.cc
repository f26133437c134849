#include "core/errors.h"

namespace dravix {
namespace {

// At most `limit` characters of UTF-8 text, never cutting a character in two.
std::string_view at_most(std::string_view text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

HookError HookError::argument_type(std::string_view name, std::string_view expected,
                                   std::string_view got) {
  std::string message = "Argument '";
  message.append(at_most(name, 200));
  message.append("' has incorrect type (expected ");
  message.append(at_most(expected, 200));
  message.append(", got ");
  message.append(at_most(got, 200));
  message.append(")");
  return HookError(Type::type_error, std::move(message));
}

HookError HookError::result_type(std::string_view expected, std::string_view got) {
  std::string message = "Expected ";
  message.append(expected);
  message.append(", got ");
  message.append(at_most(got, 200));
  return HookError(Type::type_error, std::move(message));
}

HookError HookError::attribute(std::string_view type, std::string_view attribute) {
  std::string message = "'";
  message.append(at_most(type, 100));
  message.append("' object has no attribute '");
  message.append(attribute);
  message.append("'");
  return HookError(Type::attribute_error, std::move(message));
}

std::string_view HookError::type_name() const {
  return type_ == Type::type_error ? "TypeError" : "AttributeError";
}

}  // namespace dravix
