#include "python/py_value.h"

#include <algorithm>

namespace dravix::python {

std::u32string code_points(PyObject* text) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  std::u32string out(static_cast<size_t>(length), U'\0');
  for (Py_ssize_t i = 0; i < length; ++i) out[i] = PyUnicode_READ(kind, data, i);
  return out;
}

Ref text_object(std::u32string_view text) {
  return checked(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(),
                                           static_cast<Py_ssize_t>(text.size())));
}

Ref module_global(PyObject* module, const char* name) {
  PyObject* globals = PyModule_GetDict(module);
  PyObject* value = PyDict_GetItemString(globals, name);
  if (value == nullptr) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw PythonError();
  }
  return Ref::borrow(value);
}

Kind PyView::kind(Handle value) const {
  auto* object = as_object(value);
  if (PyDict_Check(object)) return Kind::object;
  if (PyUnicode_Check(object)) return Kind::string;
  if (PyList_Check(object)) return Kind::array;
  if (PyBool_Check(object)) return Kind::boolean;
  if (PyLong_Check(object)) return Kind::integer;
  if (PyFloat_Check(object)) return Kind::real;
  if (object == Py_None) return Kind::null;
  return Kind::other;
}

std::string PyView::type_name(Handle value) const { return Py_TYPE(as_object(value))->tp_name; }

bool PyView::is_empty(Handle value) const {
  const int truth = PyObject_IsTrue(as_object(value));
  if (truth < 0) throw PythonError();
  return truth == 0;
}

std::optional<Handle> PyView::member(Handle object, std::string_view key) const {
  Ref name = checked(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
  PyObject* found = PyDict_GetItemWithError(as_object(object), name.get());
  if (found == nullptr) {
    if (PyErr_Occurred()) throw PythonError();
    return std::nullopt;
  }
  return keep(Ref::borrow(found));
}

std::u32string PyView::text(Handle string) const { return code_points(as_object(string)); }

Handle PyView::keep(Ref object) const {
  kept_.push_back(std::move(object));
  return kept_.back().get();
}

bool ModuleCatalog::has_mcp_prefix(Handle tool_name, std::u32string_view name) {
  Ref prefix = module_global(module_, "_MCP_TOOL_PREFIX");
  if (PyUnicode_CheckExact(prefix.get())) {
    const std::u32string expected = code_points(prefix.get());
    return name.starts_with(expected);
  }
  // Anything else is for the string's own method to judge (a tuple of prefixes, or an error).
  Ref method = checked(PyUnicode_FromString("startswith"));
  Ref answer = checked(PyObject_CallMethodOneArg(as_object(tool_name), method.get(), prefix.get()));
  return !view_.is_empty(answer.get());
}

Resolution ModuleCatalog::table_lookup(const char* table_name, std::u32string_view key) {
  Ref table = module_global(module_, table_name);
  Ref name = text_object(key);
  if (PyDict_CheckExact(table.get())) {
    PyObject* found = PyDict_GetItemWithError(table.get(), name.get());
    if (found == nullptr) {
      if (PyErr_Occurred()) throw PythonError();
      return Resolution::nothing();
    }
    return Resolution::of_value(view_.keep(Ref::borrow(found)));
  }
  Ref method = checked(PyUnicode_FromString("get"));
  return Resolution::of_value(
      view_.keep(checked(PyObject_CallMethodOneArg(table.get(), method.get(), name.get()))));
}

Resolution ModuleCatalog::mcp_tool_skill(std::u32string_view tool) {
  return table_lookup("_MCP_TOOL_TO_SKILL", tool);
}

Resolution ModuleCatalog::subcommand_skill(std::u32string_view subcommand) {
  return table_lookup("_BASH_DRAVIX_TO_SKILL", subcommand);
}

Resolution ModuleCatalog::shell_command_skill(std::optional<Handle> command) {
  Ref resolver = module_global(module_, "_resolve_bash_dravix_command");
  Ref argument =
      command ? Ref::borrow(as_object(*command)) : checked(PyUnicode_FromStringAndSize("", 0));
  return Resolution::of_value(
      view_.keep(checked(PyObject_CallOneArg(resolver.get(), argument.get()))));
}

}  // namespace dravix::python
