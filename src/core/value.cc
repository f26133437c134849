#include "core/value.h"

namespace dravix {

std::string_view json_type_name(Kind kind) {
  switch (kind) {
    case Kind::object:
      return "dict";
    case Kind::array:
      return "list";
    case Kind::string:
      return "str";
    case Kind::integer:
      return "int";
    case Kind::real:
      return "float";
    case Kind::boolean:
      return "bool";
    case Kind::null:
      return "NoneType";
    case Kind::other:
      break;
  }
  return "object";
}

}  // namespace dravix
