#include "python/function.h"

#include <structmember.h>

namespace dravix::python {
namespace {

struct Function {
  PyObject_HEAD PyObject* module;
  PyObject* name;
  PyObject* qualname;
  PyObject* module_name;
  PyObject* doc;
  PyObject* annotations;
  PyObject* dict;         // arbitrary attributes, as functions have
  PyObject* weakreflist;  // weak references, as functions allow
  const FunctionSpec* spec;
};

Function* as_function(PyObject* self) { return reinterpret_cast<Function*>(self); }

int traverse(PyObject* self, visitproc visit, void* arg) {
  Function* f = as_function(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(f->module);
  Py_VISIT(f->name);
  Py_VISIT(f->qualname);
  Py_VISIT(f->module_name);
  Py_VISIT(f->doc);
  Py_VISIT(f->annotations);
  Py_VISIT(f->dict);
  return 0;
}

int clear(PyObject* self) {
  Function* f = as_function(self);
  Py_CLEAR(f->module);
  Py_CLEAR(f->name);
  Py_CLEAR(f->qualname);
  Py_CLEAR(f->module_name);
  Py_CLEAR(f->doc);
  Py_CLEAR(f->annotations);
  Py_CLEAR(f->dict);
  return 0;
}

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  if (as_function(self)->weakreflist != nullptr) PyObject_ClearWeakRefs(self);
  clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// The argument errors of a Python function with the same parameters.
PyObject* call(PyObject* self, PyObject* args, PyObject* kwargs) {
  Function* f = as_function(self);
  const char* parameter = f->spec->parameter;
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  const Py_ssize_t accepted = parameter != nullptr ? 1 : 0;
  if (given > accepted) {
    return PyErr_Format(PyExc_TypeError, "%U() takes %zd positional argument%s but %zd %s given",
                        f->qualname, accepted, accepted == 1 ? "" : "s", given,
                        given == 1 ? "was" : "were");
  }
  PyObject* argument = given == 1 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  if (kwargs != nullptr) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (parameter == nullptr || !PyUnicode_Check(key) ||
          PyUnicode_CompareWithASCIIString(key, parameter) != 0) {
        return PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'",
                            f->qualname, key);
      }
      if (argument != nullptr) {
        return PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%s'",
                            f->qualname, parameter);
      }
      argument = value;
    }
  }
  if (parameter != nullptr && argument == nullptr) {
    return PyErr_Format(PyExc_TypeError, "%U() missing 1 required positional argument: '%s'",
                        f->qualname, parameter);
  }
  return f->spec->body(f->module, argument);
}

PyObject* repr(PyObject* self) {
  return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

PyObject* get_text(PyObject* self, void* closure) {
  PyObject* value = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) +
                                                  reinterpret_cast<Py_ssize_t>(closure));
  return Py_NewRef(value);
}

// __name__ and __qualname__ may be set to strings, as on functions.
int set_text(PyObject* self, PyObject* value, void* closure) {
  if (value == nullptr || !PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "the value must be set to a string object");
    return -1;
  }
  PyObject** slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) +
                                                 reinterpret_cast<Py_ssize_t>(closure));
  Py_SETREF(*slot, Py_NewRef(value));
  return 0;
}

PyObject* get_annotations(PyObject* self, void*) {
  return Py_NewRef(as_function(self)->annotations);
}

int set_annotations(PyObject* self, PyObject* value, void*) {
  if (value == nullptr || !PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
    return -1;
  }
  Py_SETREF(as_function(self)->annotations, Py_NewRef(value));
  return 0;
}

// inspect.Signature of the current annotations; inspect is loaded only when someone asks.
PyObject* get_signature(PyObject* self, void*) {
  Function* f = as_function(self);
  try {
    Ref inspect = checked(PyImport_ImportModule("inspect"));
    Ref parameter_type = checked(PyObject_GetAttrString(inspect.get(), "Parameter"));
    Ref signature_type = checked(PyObject_GetAttrString(inspect.get(), "Signature"));
    Ref empty = checked(PyObject_GetAttrString(signature_type.get(), "empty"));
    Ref parameters = checked(PyList_New(0));
    auto annotation = [&](const char* key) {
      PyObject* value = PyDict_GetItemString(f->annotations, key);
      return Ref::borrow(value != nullptr ? value : empty.get());
    };
    if (f->spec->parameter != nullptr) {
      Ref kind = checked(PyObject_GetAttrString(parameter_type.get(), "POSITIONAL_OR_KEYWORD"));
      Ref args = checked(Py_BuildValue("(sO)", f->spec->parameter, kind.get()));
      Ref note = annotation(f->spec->parameter);
      Ref kwargs = checked(Py_BuildValue("{sO}", "annotation", note.get()));
      Ref parameter = checked(PyObject_Call(parameter_type.get(), args.get(), kwargs.get()));
      if (PyList_Append(parameters.get(), parameter.get()) < 0) throw PythonError();
    }
    Ref args = checked(PyTuple_Pack(1, parameters.get()));
    Ref returned = annotation("return");
    Ref kwargs = checked(Py_BuildValue("{sO}", "return_annotation", returned.get()));
    return PyObject_Call(signature_type.get(), args.get(), kwargs.get());
  } catch (const PythonError&) {
    return nullptr;
  }
}

PyGetSetDef getset[] = {
    {"__name__", get_text, set_text, nullptr, reinterpret_cast<void*>(offsetof(Function, name))},
    {"__qualname__", get_text, set_text, nullptr,
     reinterpret_cast<void*>(offsetof(Function, qualname))},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef members[] = {
    {"__module__", T_OBJECT, offsetof(Function, module_name), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(Function, doc), 0, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(Function, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Function, weakreflist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(call)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_getset, getset},
    {Py_tp_members, members},
    {0, nullptr},
};

PyType_Spec spec = {
    "dravix.skills.hooks.report_skill_usage.function",
    sizeof(Function),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
        Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

}  // namespace

PyObject* create_function_type(PyObject* module) {
  return PyType_FromModuleAndSpec(module, &spec, nullptr);
}

PyObject* create_function(PyObject* type, PyObject* module, const FunctionSpec* spec) {
  auto* f = PyObject_GC_New(Function, reinterpret_cast<PyTypeObject*>(type));
  if (f == nullptr) return nullptr;
  f->module = Py_NewRef(module);
  f->dict = nullptr;
  f->weakreflist = nullptr;
  f->spec = spec;
  f->name = PyUnicode_FromString(spec->name);
  f->qualname = Py_XNewRef(f->name);
  f->module_name = PyModule_GetNameObject(module);
  f->doc = PyUnicode_FromString(spec->doc);
  f->annotations = spec->parameter != nullptr
                       ? Py_BuildValue("{ssss}", spec->parameter, spec->parameter_type, "return",
                                       spec->return_type)
                       : Py_BuildValue("{ss}", "return", spec->return_type);
  PyObject_GC_Track(f);
  PyObject* self = reinterpret_cast<PyObject*>(f);
  if (f->name == nullptr || f->module_name == nullptr || f->doc == nullptr ||
      f->annotations == nullptr) {
    Py_DECREF(self);
    return nullptr;
  }
  return self;
}

}  // namespace dravix::python
