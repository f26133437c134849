#include "python/py_value.h"

#include <algorithm>
#include <cstdint>

#include "core/shell_command.h"

namespace dravix::python {

Text text_of(PyObject* text) {
  if (PyUnicode_READY(text) < 0) throw PythonError();
  return Text::fixed(PyUnicode_DATA(text), static_cast<size_t>(PyUnicode_GET_LENGTH(text)),
                     PyUnicode_KIND(text));
}

Ref text_object(std::u32string_view text) {
  return checked(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(),
                                           static_cast<Py_ssize_t>(text.size())));
}

Ref text_object(Text text) {
  if (text.width() == 0) {
    return checked(PyUnicode_DecodeUTF8(static_cast<const char*>(text.data()),
                                        static_cast<Py_ssize_t>(text.size()), "strict"));
  }
  return checked(
      PyUnicode_FromKindAndData(text.width(), text.data(), static_cast<Py_ssize_t>(text.size())));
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

Text PyView::text(Handle string) const { return text_of(as_object(string)); }

std::optional<Handle> PyView::parse_json(Handle string) const {
  try {
    Ref json = module_global(module_, "json");
    Ref loads = checked(PyObject_GetAttrString(json.get(), "loads"));
    Ref args = checked(PyTuple_Pack(1, as_object(string)));
    Ref kwargs = checked(Py_BuildValue("{sO}", "parse_constant", refuse_constant_));
    return keep(checked(PyObject_Call(loads.get(), args.get(), kwargs.get())));
  } catch (const PythonError&) {
    if (!ordinary_error_set()) throw;
    PyErr_Clear();
    return std::nullopt;
  }
}

Handle PyView::keep(Ref object) const {
  kept_.push_back(std::move(object));
  return kept_.back().get();
}

bool ModuleCatalog::has_mcp_prefix(Handle tool_name, Text name) {
  Ref prefix = module_global(module_, "_MCP_TOOL_PREFIX");
  if (PyUnicode_CheckExact(prefix.get())) return name.starts_with(text_of(prefix.get()));
  // Anything else is for the string's own method to judge (a tuple of prefixes, or an error).
  Ref method = checked(PyUnicode_FromString("startswith"));
  Ref answer = checked(PyObject_CallMethodOneArg(as_object(tool_name), method.get(), prefix.get()));
  return !view_.is_empty(answer.get());
}

Resolution ModuleCatalog::table_lookup(Ref table, Ref name) {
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

Resolution ModuleCatalog::mcp_tool_skill(Text tool) {
  return table_lookup(module_global(module_, "_MCP_TOOL_TO_SKILL"), text_object(tool));
}

namespace {

// The longest key a plain dict of str keys holds; SIZE_MAX when a key of another type could
// compare equal to a str, or the table is no plain dict.
size_t longest_str_key(PyObject* table) {
  if (!PyDict_CheckExact(table)) return SIZE_MAX;
  size_t longest = 0;
  Py_ssize_t pos = 0;
  PyObject* key;
  PyObject* value;
  while (PyDict_Next(table, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return SIZE_MAX;
    longest = std::max(longest, static_cast<size_t>(PyUnicode_GET_LENGTH(key)));
  }
  return longest;
}

}  // namespace

Resolution ModuleCatalog::subcommand_skill(Text token) {
  Ref table = module_global(module_, "_BASH_DRAVIX_TO_SKILL");
  const auto subcommand = lowered_subcommand(token, longest_str_key(table.get()));
  if (!subcommand) return Resolution::nothing();
  return table_lookup(std::move(table), text_object(*subcommand));
}

Resolution ModuleCatalog::shell_command_skill(std::optional<Handle> command) {
  Ref resolver = module_global(module_, "_resolve_bash_dravix_command");
  Ref argument =
      command ? Ref::borrow(as_object(*command)) : checked(PyUnicode_FromStringAndSize("", 0));
  return Resolution::of_value(
      view_.keep(checked(PyObject_CallOneArg(resolver.get(), argument.get()))));
}

}  // namespace dravix::python
