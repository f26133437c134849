// The interpreter's objects seen through the core's value view, and the module's own tables seen
// through the core's catalog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/resolve.h"
#include "core/value.h"
#include "python/pyref.h"

namespace dravix::python {

inline PyObject* as_object(Handle value) {
  return static_cast<PyObject*>(const_cast<void*>(value));
}

// A str object's text, where the interpreter keeps it.
Text text_of(PyObject* text);
Ref text_object(std::u32string_view text);
Ref text_object(Text text);

// A name of the module, looked up when it is needed, as code of the module would.
Ref module_global(PyObject* module, const char* name);

// Handles are borrowed PyObject pointers; every object the view hands out stays alive as long as
// the view does.
class PyView : public ValueView {
 public:
  // `module`: whose `json` decodes arguments sent as JSON text, refusing the constants that
  // `refuse_constant` refuses, as the event itself is decoded.
  PyView(PyObject* module, PyObject* refuse_constant)
      : module_(module), refuse_constant_(refuse_constant) {}

  Kind kind(Handle value) const override;
  std::string type_name(Handle value) const override;
  bool is_empty(Handle value) const override;
  std::optional<Handle> member(Handle object, std::string_view key) const override;
  Text text(Handle string) const override;
  std::optional<Handle> parse_json(Handle string) const override;

  // Keeps an object alive for the view's lifetime and returns it as a handle.
  Handle keep(Ref object) const;

 private:
  PyObject* module_;
  PyObject* refuse_constant_;
  mutable std::vector<Ref> kept_;
};

// The module's tables and shell resolver, read by name at every use, so that other code may
// replace them.
class ModuleCatalog : public Catalog {
 public:
  ModuleCatalog(PyObject* module, const PyView& view) : module_(module), view_(view) {}

  bool has_mcp_prefix(Handle tool_name, Text name) override;
  Resolution mcp_tool_skill(Text tool) override;
  Resolution shell_command_skill(std::optional<Handle> command) override;
  Resolution subcommand_skill(Text token) override;

 private:
  Resolution table_lookup(Ref table, Ref key);

  PyObject* module_;
  const PyView& view_;
};

}  // namespace dravix::python
