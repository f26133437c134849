// The extension module dravix.skills.hooks.report_skill_usage: its start-up and its functions.
#include <cerrno>
#include <string>

#include "core/dedup.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/tables.h"
#include "core/unicode.h"
#include "python/function.h"
#include "python/py_value.h"

namespace dravix::python {
namespace {

struct ModuleState {
  PyObject* function_type;
  PyObject* refuse_constant;
};

ModuleState* state_of(PyObject* module) {
  return static_cast<ModuleState*>(PyModule_GetState(module));
}

// The declared type is enforced exactly: a subclass is refused.
void require_type(PyObject* argument, PyTypeObject* type, const char* parameter,
                  const char* type_name) {
  if (Py_IS_TYPE(argument, type)) return;
  throw HookError::argument_type(parameter, type_name, Py_TYPE(argument)->tp_name);
}

// Runs a function body, handing every failure to the interpreter as its exception.
template <typename Body>
PyObject* guarded(Body&& body) {
  try {
    return body();
  } catch (const PythonError&) {
    return nullptr;
  } catch (const HookError& error) {
    PyErr_SetString(
        error.type() == HookError::Type::type_error ? PyExc_TypeError : PyExc_AttributeError,
        error.what());
  } catch (const EmbeddedNulError& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (const SystemError& error) {
    Ref filename;
    if (!error.path().empty()) {
      filename = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(
          error.path().data(), static_cast<Py_ssize_t>(error.path().size())));
    }
    errno = error.error();
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.get());
  } catch (const Interrupted&) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    // Nothing else is thrown by design; whatever is must not cross into the interpreter.
    PyErr_Format(PyExc_SystemError, "unexpected failure: %s", error.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "unexpected failure");
  }
  return nullptr;
}

// Lets go of the interpreter lock for the whole of a blocking core call (a wait for the directory
// lock or for the child), as the runtime's own child-process facility does; a callback that needs
// the interpreter takes it back for its duration.
class WithoutInterpreter {
 public:
  WithoutInterpreter() : state_(PyEval_SaveThread()) {}
  ~WithoutInterpreter() { PyEval_RestoreThread(state_); }
  WithoutInterpreter(const WithoutInterpreter&) = delete;
  WithoutInterpreter& operator=(const WithoutInterpreter&) = delete;

  template <typename Body>
  auto with_interpreter(Body&& body) -> decltype(body()) {
    PyEval_RestoreThread(state_);
    struct Release {
      PyThreadState*& state;
      ~Release() { state = PyEval_SaveThread(); }
    } release{state_};
    return body();
  }

 private:
  PyThreadState* state_;
};

PyObject* to_python(const Resolution& result) {
  switch (result.from) {
    case Resolution::From::value:
      return Py_NewRef(as_object(result.value));
    case Resolution::From::builtin:
      return PyUnicode_FromStringAndSize(result.skill.data(),
                                         static_cast<Py_ssize_t>(result.skill.size()));
    case Resolution::From::nothing:
      break;
  }
  Py_RETURN_NONE;
}

// A signal that arrived during a blocking wait runs its handler; an exception it raises stops the
// wait.
bool signal_raised() { return PyErr_CheckSignals() != 0; }

// A skill name as UTF-8, strictly: a name holding a lone surrogate can be no file name and no
// argument, and raises UnicodeEncodeError.
std::string utf8_bytes(PyObject* text) {
  Py_ssize_t size;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) throw PythonError();
  return std::string(data, static_cast<size_t>(size));
}

// The file-system form of a text, as the interpreter's path functions encode it.
std::string fs_bytes(PyObject* text) {
  Ref bytes = checked(PyUnicode_EncodeFSDefault(text));
  return std::string(PyBytes_AS_STRING(bytes.get()),
                     static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
}

PyObject* resolve_skill_name(PyObject* module, PyObject* data) {
  return guarded([&] {
    require_type(data, &PyDict_Type, "data", "dict");
    PyView view(module, state_of(module)->refuse_constant);
    ModuleCatalog catalog(module, view);
    return to_python(dravix::resolve_skill_name(view, data, catalog));
  });
}

PyObject* resolve_bash_dravix_command(PyObject* module, PyObject* command) {
  return guarded([&] {
    require_type(command, &PyUnicode_Type, "command", "str");
    PyView view(module, state_of(module)->refuse_constant);
    ModuleCatalog catalog(module, view);
    return to_python(dravix::resolve_bash_command(view, command, catalog));
  });
}

PyObject* is_duplicate(PyObject* module, PyObject* skill_name) {
  return guarded([&]() -> PyObject* {
    require_type(skill_name, &PyUnicode_Type, "skill_name", "str");
    const std::optional<std::string> home = home_directory();
    if (!home) {
      PyErr_SetString(PyExc_RuntimeError, "Could not determine home directory.");
      return nullptr;
    }
    // From here on every ordinary failure answers False, so that the use is still reported.
    std::string name;
    try {
      name = utf8_bytes(skill_name);
    } catch (const PythonError&) {
      if (!ordinary_error_set()) throw;
      PyErr_Clear();
      Py_RETURN_FALSE;
    }
    const std::optional<MarkerPaths> paths = marker_paths(*home, name);
    if (!paths) Py_RETURN_FALSE;
    const auto within_window = [module](double elapsed) {
      try {
        Ref window = module_global(module, "_DEDUP_SECONDS");
        Ref age = checked(PyFloat_FromDouble(elapsed));
        const int less = PyObject_RichCompareBool(age.get(), window.get(), Py_LT);
        if (less < 0) throw PythonError();
        return less == 1;
      } catch (const PythonError&) {
        if (!ordinary_error_set()) throw Interrupted();
        PyErr_Clear();
        throw;
      }
    };
    bool duplicate;
    {
      WithoutInterpreter unlocked;
      duplicate = dravix::is_duplicate(
          *paths,
          [&](double elapsed) {
            return unlocked.with_interpreter([&] { return within_window(elapsed); });
          },
          [&] { return unlocked.with_interpreter(signal_raised); });
    }
    return PyBool_FromLong(duplicate);
  });
}

PyObject* report_usage(PyObject* module, PyObject* skill_name) {
  return guarded([&]() -> PyObject* {
    require_type(skill_name, &PyUnicode_Type, "skill_name", "str");
    Ref sys = module_global(module, "sys");
    Ref executable = checked(PyObject_GetAttrString(sys.get(), "executable"));
    Ref path = checked(PyOS_FSPath(executable.get()));
    if (!PyUnicode_Check(path.get())) {
      PyErr_Format(PyExc_TypeError,
                   "argument should be a str or an os.PathLike object where __fspath__ returns a "
                   "str, not '%.200s'",
                   Py_TYPE(path.get())->tp_name);
      return nullptr;
    }
    const std::string runtime_dir = parent_path(fs_bytes(path.get()));
    const std::string skill = utf8_bytes(skill_name);
    ReportOutcome outcome;
    {
      WithoutInterpreter unlocked;
      outcome = dravix::report_usage(runtime_dir, skill,
                                     [&] { return unlocked.with_interpreter(signal_raised); });
    }
    if (outcome == ReportOutcome::timed_out) {
      PyErr_Format(PyExc_TimeoutError,
                   "Command 'dravix skills report-usage %U' timed out after %d seconds", skill_name,
                   static_cast<int>(kReportTimeout.count()));
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

// Ends the run with status 0, as an exit request.
PyObject* exit_zero() {
  Ref zero = checked(PyLong_FromLong(0));
  PyErr_SetObject(PyExc_SystemExit, zero.get());
  return nullptr;
}

PyObject* main_body(PyObject* module, PyObject*) {
  return guarded([&]() -> PyObject* {
    // Reading and decoding: standard input is UTF-8, strictly, and JSON, strictly.
    Ref data;
    try {
      Ref sys = module_global(module, "sys");
      Ref stdin_object = checked(PyObject_GetAttrString(sys.get(), "stdin"));
      Ref buffer = checked(PyObject_GetAttrString(stdin_object.get(), "buffer"));
      Ref bytes = checked(PyObject_CallMethod(buffer.get(), "read", nullptr));
      // A byte-order mark at the start is skipped (a host on Windows sends one).
      Py_buffer view;
      if (PyObject_GetBuffer(bytes.get(), &view, PyBUF_SIMPLE) < 0) throw PythonError();
      const std::string_view read(static_cast<const char*>(view.buf),
                                  static_cast<size_t>(view.len));
      const size_t skip = read.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
      Ref raw = Ref::steal(PyUnicode_DecodeUTF8(
          read.data() + skip, static_cast<Py_ssize_t>(read.size() - skip), "strict"));
      PyBuffer_Release(&view);
      if (!raw) throw PythonError();
      Ref json = module_global(module, "json");
      Ref loads = checked(PyObject_GetAttrString(json.get(), "loads"));
      Ref args = checked(PyTuple_Pack(1, raw.get()));
      Ref kwargs =
          checked(Py_BuildValue("{sO}", "parse_constant", state_of(module)->refuse_constant));
      data = checked(PyObject_Call(loads.get(), args.get(), kwargs.get()));
    } catch (const PythonError&) {
      if (!ordinary_error_set()) throw;
      PyErr_Clear();
      return exit_zero();
    }

    Ref resolve = module_global(module, "_resolve_skill_name");
    Ref skill_name = checked(PyObject_CallOneArg(resolve.get(), data.get()));
    const int named = PyObject_IsTrue(skill_name.get());
    if (named < 0) throw PythonError();
    if (named == 0) return exit_zero();

    Ref check = module_global(module, "_is_duplicate");
    Ref duplicate = checked(PyObject_CallOneArg(check.get(), skill_name.get()));
    const int seen = PyObject_IsTrue(duplicate.get());
    if (seen < 0) throw PythonError();
    if (seen == 1) return exit_zero();

    try {
      Ref report = module_global(module, "_report_usage");
      checked(PyObject_CallOneArg(report.get(), skill_name.get()));
    } catch (const PythonError&) {
      if (!ordinary_error_set()) throw;
      PyErr_Clear();
    }
    Py_RETURN_NONE;
  });
}

PyObject* refuse_constant(PyObject*, PyObject* name) {
  PyErr_Format(PyExc_ValueError, "%S is not valid JSON", name);
  return nullptr;
}

PyMethodDef refuse_constant_def = {"refuse_constant", refuse_constant, METH_O, nullptr};

const FunctionSpec kResolveSkillName = {"_resolve_skill_name",
                                        "data",
                                        "dict",
                                        "str | None",
                                        "Return the skill whose use a hook event records, or None.",
                                        resolve_skill_name};
const FunctionSpec kResolveBashDravixCommand = {
    "_resolve_bash_dravix_command",
    "command",
    "str",
    "str | None",
    "Return the skill that a shell command line running dravix uses, or None.",
    resolve_bash_dravix_command};
const FunctionSpec kIsDuplicate = {
    "_is_duplicate",
    "skill_name",
    "str",
    "bool",
    "Return True when the skill was reported within the window; otherwise stamp its marker and "
    "return False.",
    is_duplicate};
const FunctionSpec kReportUsage = {
    "_report_usage",
    "skill_name",
    "str",
    "None",
    "Run 'dravix skills report-usage <skill_name>' from the interpreter's directory.",
    report_usage};
const FunctionSpec kMain = {
    "main",
    nullptr,
    nullptr,
    "None",
    "Handle one hook event from standard input: resolve, drop duplicates, report.",
    main_body};

Ref make_table(std::span<const TableEntry> table) {
  Ref dict = checked(PyDict_New());
  for (const TableEntry& entry : table) {
    Ref key = checked(
        PyUnicode_FromStringAndSize(entry.key.data(), static_cast<Py_ssize_t>(entry.key.size())));
    Ref skill = checked(PyUnicode_FromStringAndSize(entry.skill.data(),
                                                    static_cast<Py_ssize_t>(entry.skill.size())));
    if (PyDict_SetItem(dict.get(), key.get(), skill.get()) < 0) throw PythonError();
  }
  return dict;
}

void add(PyObject* module, const char* name, Ref value) {
  if (PyModule_AddObjectRef(module, name, value.get()) < 0) throw PythonError();
}

int exec_module(PyObject* module) {
  try {
    ModuleState* state = state_of(module);
    state->function_type = checked(create_function_type(module)).release();
    state->refuse_constant = checked(PyCFunction_New(&refuse_constant_def, nullptr)).release();
    auto function = [&](const FunctionSpec& spec) {
      return checked(create_function(state->function_type, module, &spec));
    };

    add(module, "json", checked(PyImport_ImportModule("json")));
    add(module, "sys", checked(PyImport_ImportModule("sys")));
    Ref pathlib = checked(PyImport_ImportModule("pathlib"));
    add(module, "Path", checked(PyObject_GetAttrString(pathlib.get(), "Path")));
    add(module, "_MCP_TOOL_TO_SKILL", make_table(kMcpToolToSkill));
    add(module, "_MCP_TOOL_PREFIX",
        checked(PyUnicode_FromStringAndSize(kMcpToolPrefix.data(),
                                            static_cast<Py_ssize_t>(kMcpToolPrefix.size()))));
    add(module, "_BASH_DRAVIX_TO_SKILL", make_table(kBashDravixToSkill));
    add(module, "_resolve_skill_name", function(kResolveSkillName));
    add(module, "_resolve_bash_dravix_command", function(kResolveBashDravixCommand));
    add(module, "_DEDUP_SECONDS", checked(PyLong_FromLong(kDedupSeconds)));
    add(module, "_is_duplicate", function(kIsDuplicate));
    add(module, "_report_usage", function(kReportUsage));
    Ref main_function = function(kMain);
    add(module, "main", Ref::borrow(main_function.get()));

    // Run as the main program, the module handles the event at once.
    Ref name = checked(PyModule_GetNameObject(module));
    if (PyUnicode_CompareWithASCIIString(name.get(), "__main__") == 0) {
      checked(PyObject_CallNoArgs(main_function.get()));
    }
    return 0;
  } catch (const PythonError&) {
    return -1;
  }
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
  ModuleState* state = state_of(module);
  if (state != nullptr) {
    Py_VISIT(state->function_type);
    Py_VISIT(state->refuse_constant);
  }
  return 0;
}

int clear_module(PyObject* module) {
  ModuleState* state = state_of(module);
  if (state != nullptr) {
    Py_CLEAR(state->function_type);
    Py_CLEAR(state->refuse_constant);
  }
  return 0;
}

void free_module(void* module) { clear_module(static_cast<PyObject*>(module)); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "report_skill_usage",
    "Post-tool-use hook that reports the uses of dravix skills.",
    sizeof(ModuleState),
    nullptr,
    slots,
    traverse_module,
    clear_module,
    free_module,
};

}  // namespace
}  // namespace dravix::python

PyMODINIT_FUNC PyInit_report_skill_usage() { return PyModuleDef_Init(&dravix::python::definition); }
