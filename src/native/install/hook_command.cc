#include "native/install/hook_command.h"

#include <sys/stat.h>

#include <functional>

#include "core/paths.h"

namespace dravix::native {
namespace {

bool plain(std::string_view word, std::string_view also) {
  if (word.empty()) return false;
  for (const char c : word) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && also.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string with_separator(std::string path, char separator) {
  for (char& c : path) {
    if (c == '/' || c == '\\') c = separator;
  }
  return path;
}

// POSIX sh (and bash): a word of safe characters stands bare; anything else is put in single
// quotes, inside which nothing is special, and a quote is closed, escaped and opened again.
std::string sh_word(std::string_view word) {
  if (plain(word, "_-./+:,=@%")) return std::string(word);
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// PowerShell: single-quoted strings expand nothing; each of the quote characters PowerShell
// takes as a single quote (' and the typographic ones U+2018-U+201B) is doubled.
std::string powershell_quoted(std::string_view word) {
  std::string out = "'";
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\'') {
      out += "''";
    } else if (word.substr(i, 2) == "\xE2\x80" && i + 2 < word.size() &&
               static_cast<unsigned char>(word[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(word[i + 2]) <= 0x9B) {
      out += word.substr(i, 3);
      out += word.substr(i, 3);
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out + "'";
}

std::string powershell_word(std::string_view word) {
  return plain(word, "_-./\\:") ? std::string(word) : powershell_quoted(word);
}

// cmd.exe: inside double quotes only '"', '%' (and '!' under delayed expansion) are still
// special; no escape is reliable for them on a command line, so words holding them are refused.
std::optional<std::string> cmd_word(std::string_view word) {
  for (const char c : word) {
    if (c == '"' || c == '%' || c == '!' || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;
    }
  }
  if (plain(word, "_-.\\:")) return std::string(word);
  std::string quoted(1, '"');
  quoted.append(word);
  quoted.push_back('"');
  return quoted;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view shell_name(Shell shell) {
  switch (shell) {
    case Shell::sh:
      return "sh";
    case Shell::git_bash:
      return "Git Bash";
    case Shell::powershell:
      return "PowerShell";
    case Shell::cmd:
      return "cmd.exe";
  }
  return "";
}

std::optional<std::string> command_line(Shell shell, const Invocation& invocation) {
  if (invocation.program.find('\0') != std::string::npos) return std::nullopt;
  std::string line;
  std::function<std::optional<std::string>(std::string_view)> word;
  switch (shell) {
    case Shell::sh:
    case Shell::git_bash:
      line = sh_word(shell == Shell::git_bash ? with_separator(invocation.program, '/')
                                              : invocation.program);
      word = [](std::string_view w) { return std::optional<std::string>(sh_word(w)); };
      break;
    case Shell::powershell:
      // The call operator runs a quoted path; without it a quoted path is a string, printed.
      line = "& ";
      line += powershell_quoted(with_separator(invocation.program, '\\'));
      word = [](std::string_view w) { return std::optional<std::string>(powershell_word(w)); };
      break;
    case Shell::cmd: {
      const std::optional<std::string> program = cmd_word(with_separator(invocation.program, '\\'));
      if (!program) return std::nullopt;
      line = *program;
      word = cmd_word;
      break;
    }
  }
  for (const std::string& argument : invocation.arguments) {
    const std::optional<std::string> quoted =
        argument.find('\0') == std::string::npos ? word(argument) : std::nullopt;
    if (!quoted) return std::nullopt;
    line.push_back(' ');
    line.append(*quoted);
  }
  return line;
}

std::optional<Invocation> hook_invocation(Form form, const std::string& directory, bool windows,
                                          std::string& error) {
  if (form == Form::native) {
    return Invocation{join_path(directory, windows ? "dravix-report-skill-usage.exe"
                                                   : "dravix-report-skill-usage"),
                      {}};
  }
  const std::vector<std::string_view> names =
      windows ? std::vector<std::string_view>{"python.exe"}
              : std::vector<std::string_view>{"python", "python3", "python3.11"};
  for (const std::string_view name : names) {
    const std::string interpreter = join_path(directory, name);
    if (exists(interpreter)) {
      return Invocation{interpreter, {"-I", "-c", std::string(kModuleStatement)}};
    }
  }
  error = "no Python interpreter beside this program in " + directory +
          " (the module-hosted hook is run by the interpreter of the environment it is "
          "installed in)";
  return std::nullopt;
}

}  // namespace dravix::native
