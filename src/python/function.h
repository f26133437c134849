// The module's function objects: callables that carry a name, a qualified name, a docstring and
// annotations like functions written in Python, take their one argument by position or by name,
// and expose a signature to inspect.
#pragma once

#include "python/pyref.h"

namespace dravix::python {

struct FunctionSpec {
  const char* name;
  const char* parameter;       // nullptr for a function without parameters
  const char* parameter_type;  // the declared type, as an annotation string
  const char* return_type;
  const char* doc;
  // Called with the module and the argument (nullptr when there is no parameter).
  PyObject* (*body)(PyObject* module, PyObject* argument);
};

// Creates the function type of a module instance (a heap type bound to the module).
PyObject* create_function_type(PyObject* module);

// A new function object of that type.
PyObject* create_function(PyObject* type, PyObject* module, const FunctionSpec* spec);

}  // namespace dravix::python
