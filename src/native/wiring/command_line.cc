#include "native/wiring/command_line.h"

#include "core/paths.h"
#include "native/wiring/config_file.h"

namespace dravix::native {
namespace {

constexpr std::string_view kProgram = "dravix-report-skill-usage";
constexpr std::string_view kModuleMain = "report_skill_usage import main";

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// $NAME, ${NAME}, $env:NAME (PowerShell) at text[i] == '$': the value, and how much was read.
std::size_t expand_dollar(std::string_view text, std::size_t i, const Lookup& variable,
                          std::string& out) {
  std::size_t start = i + 1;
  std::size_t end = start;
  bool braced = false;
  if (text.substr(start).starts_with("env:")) start += 4;
  if (start < text.size() && text[start] == '{') {
    braced = true;
    ++start;
  }
  end = start;
  while (end < text.size() && name_char(text[end])) ++end;
  if (end == start || (braced && (end >= text.size() || text[end] != '}'))) {
    out += '$';
    return 1;
  }
  const std::string name(text.substr(start, end - start));
  if (const auto value = variable(name)) out += *value;
  return end + (braced ? 1 : 0) - i;
}

// %NAME% (cmd.exe): the value when the variable is set; the text as written otherwise.
std::size_t expand_percent(std::string_view text, std::size_t i, const Lookup& variable,
                           std::string& out) {
  const std::size_t close = text.find('%', i + 1);
  if (close == std::string_view::npos || close == i + 1) {
    out += '%';
    return 1;
  }
  const std::string name(text.substr(i + 1, close - i - 1));
  for (const char c : name) {
    if (!name_char(c)) {
      out += '%';
      return 1;
    }
  }
  if (const auto value = variable(name)) {
    out += *value;
  } else {
    out.append(text.substr(i, close - i + 1));
  }
  return close - i + 1;
}

std::string_view base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_program(std::string_view word) {
  std::string_view name = base_name(word);
  if (name.size() > 4) {
    const std::string_view tail = name.substr(name.size() - 4);
    if (tail == ".exe" || tail == ".EXE") name.remove_suffix(4);
  }
  return name == kProgram;
}

}  // namespace

bool names_this_hook(std::string_view command) {
  return command.find(kProgram) != std::string_view::npos ||
         command.find(kModuleMain) != std::string_view::npos;
}

std::vector<std::string> shell_words(std::string_view text, const std::string& home,
                                     const Lookup& variable) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    if (c == ';' || c == '&' || c == '|') {  // a list or pipeline: one word of its own
      if (in_word) words.push_back(std::move(word));
      word.clear();
      std::size_t n = 1;
      while (i + n < text.size() && text[i + n] == c) ++n;
      words.emplace_back(text.substr(i, n));
      in_word = false;
      i += n;
      continue;
    }
    if (!in_word && c == '~' &&
        (i + 1 == text.size() || text[i + 1] == '/' || text[i + 1] == '\\' || text[i + 1] == ' ')) {
      word += home;
      in_word = true;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      const std::size_t stop = close == std::string_view::npos ? text.size() : close;
      word.append(text.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("\"\\$`").find(text[i + 1]) != std::string_view::npos) {
          word += text[i + 1];
          i += 2;
        } else if (text[i] == '$') {
          i += expand_dollar(text, i, variable, word);
        } else if (text[i] == '%') {
          i += expand_percent(text, i, variable, word);
        } else {
          word += text[i++];
        }
      }
      ++i;
    } else if (c == '\\' && i + 1 < text.size() &&
               std::string_view(" \t'\"\\$").find(text[i + 1]) != std::string_view::npos) {
      word += text[i + 1];  // a POSIX escape; a lone backslash stays (a Windows path)
      i += 2;
    } else if (c == '$') {
      i += expand_dollar(text, i, variable, word);
    } else if (c == '%') {
      i += expand_percent(text, i, variable, word);
    } else {
      word += c;
      ++i;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

HookCommand read_hook_command(std::string_view command, const std::string& home,
                              const Lookup& variable) {
  HookCommand result;
  std::vector<std::string> words = shell_words(command, home, variable);
  std::size_t first = 0;
  // `exec program`, PowerShell's `& "program"`.
  while (first < words.size() && (words[first] == "exec" || words[first] == "&")) ++first;
  if (first == words.size()) return result;
  if (is_program(words[first])) {
    result.form = HookCommand::Form::native;
    result.program = words[first];
    result.extra.assign(words.begin() + static_cast<std::ptrdiff_t>(first) + 1, words.end());
    return result;
  }
  for (std::size_t i = first + 1; i + 1 < words.size(); ++i) {
    if (words[i] == "-c" && words[i + 1].find(kModuleMain) != std::string::npos) {
      result.form = HookCommand::Form::module;
      result.program = words[first];
      result.extra.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 2, words.end());
      return result;
    }
  }
  return result;
}

std::optional<std::string> find_program(const std::string& name, const Lookup& variable) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return name;
  const std::optional<std::string> path = variable("PATH");
  if (!path) return std::nullopt;
#ifdef _WIN32
  constexpr char kSeparator = ';';
  const std::string_view suffixes[] = {"", ".exe"};
#else
  constexpr char kSeparator = ':';
  const std::string_view suffixes[] = {""};
#endif
  std::string_view rest = *path;
  while (true) {
    const std::size_t cut = rest.find(kSeparator);
    const std::string_view dir = rest.substr(0, cut);
    if (!dir.empty()) {
      for (const std::string_view suffix : suffixes) {
        const std::string candidate = join_path(dir, name + std::string(suffix));
        if (can_execute(candidate)) return candidate;
      }
    }
    if (cut == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace dravix::native
