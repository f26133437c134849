// A hook entry's command read as the host's shell reads it: words split at blanks outside
// quotes, quotes removed, `~`, $HOME, ${HOME}, %USERPROFILE% and $env:USERPROFILE expanded;
// then whether it starts this hook, and with what.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravix::native {

// An environment variable's value, or nullopt.
using Lookup = std::function<std::optional<std::string>(std::string_view)>;

// Whether the text names this hook at all (the native program or the module's main).
bool names_this_hook(std::string_view command);

std::vector<std::string> shell_words(std::string_view command, const std::string& home,
                                     const Lookup& variable);

struct HookCommand {
  enum class Form : unsigned char {
    native,   // the program itself: `program` is it
    module,   // an interpreter running the module's main: `program` is the interpreter
    wrapped,  // the hook is started by something else (a shell, a script): not followed
  } form = Form::wrapped;
  std::string program;
  std::vector<std::string> extra;  // arguments after the program: the hook takes none
};

HookCommand read_hook_command(std::string_view command, const std::string& home,
                              const Lookup& variable);

// The program a bare name starts, found along PATH; the name itself when it holds a separator.
std::optional<std::string> find_program(const std::string& name, const Lookup& variable);

}  // namespace dravix::native
