// The command line a host is given to run the hook: this program's own absolute path (or the
// environment's interpreter with the module), written for the shell the host runs it with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_table.h"

namespace dravix::native {

std::string_view shell_name(Shell shell);

// The Python statement that runs the module-hosted hook.
inline constexpr std::string_view kModuleStatement =
    "from dravix.skills.hooks.report_skill_usage import main; main()";

// A program and its arguments.
struct Invocation {
  std::string program;  // an absolute path
  std::vector<std::string> arguments;
};

// The line that makes `shell` run exactly this program with exactly these arguments, with no
// expansion of any kind; nullopt when the shell cannot carry a word (cmd.exe: a '"', '%' or '!'
// or a control character; any shell: a NUL).
std::optional<std::string> command_line(Shell shell, const Invocation& invocation);

// The two forms of the hook.
enum class Form { native, module };

// The hook in `directory` (this program's own, an environment's scripts directory): the native
// program, or the interpreter beside it with the module. nullopt, with `error` saying why, when
// that program is not there. `windows` picks the Windows names (".exe", Scripts\python.exe).
std::optional<Invocation> hook_invocation(Form form, const std::string& directory, bool windows,
                                          std::string& error);

}  // namespace dravix::native
