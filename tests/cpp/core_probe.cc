// Test-only module: the core's whitespace splitting, trimming and lower-casing, on Python strings.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/shell_command.h"
#include "core/unicode.h"
#include "native/decision.h"
#include "native/event_reader.h"
#include "native/install/hook_command.h"

namespace {

// A str where the interpreter keeps it, as the module reads it.
dravix::Text text_of(PyObject* text) {
  return dravix::Text::fixed(PyUnicode_DATA(text), static_cast<size_t>(PyUnicode_GET_LENGTH(text)),
                             PyUnicode_KIND(text));
}

PyObject* to_text(std::u32string_view text) {
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(),
                                   static_cast<Py_ssize_t>(text.size()));
}

PyObject* to_text(dravix::Text text) { return to_text(text.code_points()); }

PyObject* split(PyObject*, PyObject* arg) {
  if (!PyUnicode_Check(arg)) return PyErr_Format(PyExc_TypeError, "expected str");
  const auto parts = dravix::split(text_of(arg));
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(parts.size()));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < parts.size(); ++i) {
    PyObject* part = to_text(parts[i]);
    if (part == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), part);
  }
  return list;
}

PyObject* strip(PyObject*, PyObject* arg) {
  if (!PyUnicode_Check(arg)) return PyErr_Format(PyExc_TypeError, "expected str");
  return to_text(dravix::trim(text_of(arg)));
}

PyObject* lower(PyObject*, PyObject* arg) {
  if (!PyUnicode_Check(arg)) return PyErr_Format(PyExc_TypeError, "expected str");
  std::u32string out;
  for (char32_t c : text_of(arg).code_points()) dravix::append_lower(out, c);
  return to_text(out);
}

// The native hook's decision on event bytes: (kind, skill or error line).
PyObject* decide(PyObject*, PyObject* arg) {
  char* data;
  Py_ssize_t size;
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  dravix::native::EventReader reader(dravix::native::event_member_tree());
  std::optional<dravix::native::Event> event;
  if (reader.write(std::string_view(data, static_cast<size_t>(size)))) event = reader.finish();
  const auto decision = dravix::native::decide(event);
  using Kind = dravix::native::Decision::Kind;
  switch (decision.kind) {
    case Kind::malformed:
      return Py_BuildValue("(sO)", "malformed", Py_None);
    case Kind::no_skill:
      return Py_BuildValue("(sO)", "no_skill", Py_None);
    case Kind::skill:
      // A name with a lone surrogate is reported as the module holds it: unencodable.
      if (!decision.encodable) return Py_BuildValue("(ss)", "skill", "<surrogate>");
      return Py_BuildValue("(ss#)", "skill", decision.skill.data(),
                           static_cast<Py_ssize_t>(decision.skill.size()));
    case Kind::wrong_shape:
      break;
  }
  return Py_BuildValue("(ss#)", "wrong_shape", decision.error_line.data(),
                       static_cast<Py_ssize_t>(decision.error_line.size()));
}

// The line --install writes for a shell ("sh", "git_bash", "powershell", "cmd") to run a program
// with arguments; None when that shell cannot carry them.
PyObject* command_line(PyObject*, PyObject* args) {
  const char* shell_name;
  const char* program;
  PyObject* arguments;
  if (!PyArg_ParseTuple(args, "ssO!", &shell_name, &program, &PyList_Type, &arguments)) {
    return nullptr;
  }
  const std::string_view name = shell_name;
  using dravix::Shell;
  const Shell shell = name == "sh"           ? Shell::sh
                      : name == "git_bash"   ? Shell::git_bash
                      : name == "powershell" ? Shell::powershell
                                             : Shell::cmd;
  dravix::native::Invocation invocation{program, {}};
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(arguments); ++i) {
    const char* argument = PyUnicode_AsUTF8(PyList_GET_ITEM(arguments, i));
    if (argument == nullptr) return nullptr;
    invocation.arguments.emplace_back(argument);
  }
  const std::optional<std::string> line = dravix::native::command_line(shell, invocation);
  if (!line) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize(line->data(), static_cast<Py_ssize_t>(line->size()));
}

PyMethodDef methods[] = {
    {"command_line", command_line, METH_VARARGS,
     "The command line written for a shell to run a program with arguments."},
    {"decide", decide, METH_O, "The native hook's decision on the bytes of an event."},
    {"split", split, METH_O, "Split on the hook's whitespace set."},
    {"strip", strip, METH_O, "Trim the hook's whitespace set."},
    {"lower", lower, METH_O, "Lower-case each code point by its full default mapping."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "_core_probe", nullptr, 0, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__core_probe() { return PyModule_Create(&definition); }
