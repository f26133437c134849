// Unit tests of the configuration wiring: reading a file safely, parsing each format, the walk
// over a host's entries (find, add, remove), matchers and command lines as hosts read them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/host_table.h"
#include "native/wiring/command_line.h"
#include "native/wiring/config_file.h"
#include "native/wiring/document.h"
#include "native/wiring/locations.h"
#include "native/wiring/matcher.h"
#include "native/wiring/walker.h"

namespace {

using namespace dravix;
using namespace dravix::native;
namespace json = boost::json;

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL %s\n", what.c_str());
    ++failures;
  }
}

std::string scratch;  // a temporary directory for the file fixtures

std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = scratch + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void test_reading_files() {
  const std::string plain = write_file("plain.json", "{}");
  expect(read_config_file(plain).status == FileRead::Status::ok, "a regular file is read");
  expect(read_config_file(plain).text == "{}", "its text");
  expect(read_config_file(scratch + "/none.json").status == FileRead::Status::absent,
         "a missing file is absent");
  expect(read_config_file(scratch).status == FileRead::Status::not_regular, "a directory");
  const std::string fifo = scratch + "/fifo.json";
  expect(mkfifo(fifo.c_str(), 0600) == 0, "mkfifo");
  expect(read_config_file(fifo).status == FileRead::Status::not_regular,
         "a FIFO is refused without waiting for a writer");
  expect(read_config_file("/dev/zero").status == FileRead::Status::not_regular, "a device");
  const std::string loop = scratch + "/loop.json";
  expect(symlink(loop.c_str(), loop.c_str()) == 0, "symlink");
  const FileRead looped = read_config_file(loop);
  expect(looped.status == FileRead::Status::failed && looped.error.call == "open" &&
             looped.error.space == OsError::Space::posix,
         "a looping symbolic link fails with its errno and call");
  const std::string big = write_file("big.json", std::string(100, ' '));
  expect(read_config_file(big, 99).status == FileRead::Status::too_large, "over the limit");
  expect(read_config_file(big, 100).status == FileRead::Status::ok, "at the limit");
  if (geteuid() != 0) {
    const std::string closed = write_file("closed.json", "{}");
    chmod(closed.c_str(), 0);
    const FileRead denied = read_config_file(closed);
    expect(denied.status == FileRead::Status::failed &&
               describe(denied.error).find("errno") != std::string::npos,
           "an unreadable file names errno");
  }
}

void test_parsing() {
  const std::string too_deep(kMaxNesting + 8, '[');
  struct Case {
    std::string_view text;
    Format format;
    bool parses;
    int line, column;
  };
  const Case cases[] = {
      {R"({"a": 1})", Format::json, true, 0, 0},
      {"\xEF\xBB\xBF{}", Format::json, true, 0, 0},
      {"{\n  \"a\": 1,\n  }", Format::json, false, 3, 3},
      {"{\n  // a comment\n  \"a\": \"// not one\" /* nor */\n}", Format::jsonc, true, 0, 0},
      {"{\n  // a comment\n  \"a\": 1", Format::jsonc, false, 3, 9},
      {"{\"a\": 1} // after", Format::json, false, 1, 10},
      // Nesting past the bound is refused where the bound is crossed, not at the end of the text.
      {too_deep, Format::json, false, 1, kMaxNesting + 1},
  };
  for (const Case& c : cases) {
    const Document document = parse_document(c.text, c.format);
    expect(document.value.has_value() == c.parses, "parses: " + std::string(c.text));
    if (!c.parses) {
      expect(document.error.line == c.line && document.error.column == c.column,
             "position of the error in " + std::string(c.text) + ": got " +
                 std::to_string(document.error.line) + ":" + std::to_string(document.error.column));
    }
  }
  if (reads_toml()) {
    const Document toml = parse_document(
        "[features]\nhooks = true\n\n[[hooks.PostToolUse]]\nmatcher = \".*\"\n"
        "[[hooks.PostToolUse.hooks]]\ntype = \"command\"\ncommand = \"x\"\ntimeout = 15\n",
        Format::toml);
    expect(toml.value.has_value(), "TOML parses");
    if (toml.value) {
      const HostRow& codex = *find_host("codex");
      const auto entries = find_entries(codex, Layout::event_groups, *toml.value);
      expect(entries.size() == 1 && entries[0].command == "x" && entries[0].timeout_seconds == 15,
             "a Codex TOML entry is found");
    }
    const Document bad = parse_document("[hooks\nx = 1\n", Format::toml);
    expect(!bad.value && bad.error.line == 1, "a TOML error has its line");
    // Non-ASCII text: in strings and comments it is text; elsewhere an error found before the
    // parser (whose test for non-ASCII blanks is undefined for most such characters).
    struct TomlCase {
      std::string_view text;
      bool parses;
      int line, column;
    };
    const TomlCase toml_cases[] = {
        {"k = \"caf\xC3\xA9\" # \xC3\xA9t\xC3\xA9\nl = 'caf\xC3\xA9'\n", true, 0, 0},
        {"k = \"\"\"\ncaf\xC3\xA9\n\"\"\"\nl = '''\xC3\xA9'''\n", true, 0, 0},
        {"\xEF\xBB\xBFk = 1\n", true, 0, 0},
        {"caf\xC3\xA9 = 1\n", false, 1, 4},
        {" [\xEF\xBB\x9F", false, 1, 4},
        {"k = 1\nl = [1, \xE3\x81\x82]\n", false, 2, 9},
        {"k = \"\"\"a\\\n  \xC3\xA9\"\"\"\n", false, 2, 3},
    };
    for (const TomlCase& c : toml_cases) {
      const Document document = parse_document(c.text, Format::toml);
      expect(document.value.has_value() == c.parses, "TOML parses: " + std::string(c.text));
      if (!c.parses) {
        expect(document.error.line == c.line && document.error.column == c.column,
               "TOML error at " + std::to_string(document.error.line) + ":" +
                   std::to_string(document.error.column) + " in " + std::string(c.text));
      }
    }
  } else {
    expect(parse_document("a = 1", Format::toml).error.message.find("without TOML") !=
               std::string::npos,
           "built without TOML says so");
  }
}

void test_walker() {
  // Each layout: a document, the entries found, then add and remove back to the start.
  struct Case {
    std::string_view host;
    Layout layout;
    std::string_view document;
    std::size_t found;
  };
  const Case cases[] = {
      {"claude-code", Layout::event_groups,
       R"({"hooks":{"PostToolUse":[{"matcher":".*","hooks":[{"type":"command","command":"a","timeout":15},{"type":"command","command":"b"}]}],"Stop":[{"hooks":[{"type":"command","command":"c"}]}]}})",
       2},
      {"factory-droid", Layout::top_event_groups,
       R"({"PostToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"a"}]}]})", 1},
      {"copilot-cli", Layout::event_entries,
       R"({"version":1,"hooks":{"postToolUse":[{"type":"command","bash":"a","timeoutSec":15},{"type":"command","command":"b"}]}})",
       2},
      {"amazon-q", Layout::trigger_list,
       R"({"version":"v1","hooks":[{"trigger":"PostToolUse","matcher":"*","action":{"type":"command","command":"a"},"timeout":20},{"trigger":"PreToolUse","action":{"type":"command","command":"b"}}]})",
       1},
      {"kimi-code", Layout::event_list,
       R"({"hooks":[{"event":"PostToolUse","command":"a","timeout":20},{"event":"PreToolUse","command":"b"}]})",
       1},
      {"windsurf", Layout::event_entries, R"([1, 2])", 0},
      {"claude-code", Layout::event_groups, R"({"hooks":{"PostToolUse":{"not":"a list"}}})", 0},
  };
  for (const Case& c : cases) {
    const HostRow& host = *find_host(c.host);
    json::value document = json::parse(c.document);
    const json::value before = document;
    const auto entries = find_entries(host, c.layout, document);
    expect(entries.size() == c.found,
           std::string(c.host) + " entries found in " + std::string(c.document));
    NewEntry added{std::string(host.tools.front().event), "/bin/dravix-report-skill-usage", ".*",
                   15};
    const bool placed = add_entry(host, c.layout, document, added);
    if (!placed) {
      expect(!document.is_object() || c.found == 0, "no place only in a document of wrong shape");
      continue;
    }
    const auto after = find_entries(host, c.layout, document);
    bool seen = false;
    for (const HookEntry& entry : after) {
      seen = seen || (entry.command == added.command && entry.timeout_seconds == 15.0 &&
                      entry.matcher == std::optional<std::string>(".*"));
    }
    expect(seen, std::string(c.host) + ": the added entry is found as written");
    const std::size_t removed = remove_entries(
        host, c.layout, document, [&](const HookEntry& e) { return e.command == added.command; });
    expect(removed == 1, std::string(c.host) + ": one entry removed");
    if (c.found > 0) {
      expect(document == before,
             std::string(c.host) +
                 ": add then remove gives the document back: " + json::serialize(document));
    }
  }
  // Timeout units as each host writes them.
  json::value gemini;
  add_entry(*find_host("gemini-cli"), Layout::event_groups, gemini, {"AfterTool", "x", "", 15});
  expect(
      json::serialize(gemini) ==
          R"({"hooks":{"AfterTool":[{"hooks":[{"type":"command","command":"x","timeout":15000}]}]}})",
      "Gemini's time-out is written in milliseconds: " + json::serialize(gemini));
  // Kimi Code refuses a [[hooks]] table with a key it does not know, and reads whole seconds.
  json::value kimi;
  add_entry(*find_host("kimi-code"), Layout::event_list, kimi, {"PostToolUse", "x", "", 14.5});
  expect(
      json::serialize(kimi) == R"({"hooks":[{"event":"PostToolUse","command":"x","timeout":15}]})",
      "Kimi Code's entry holds its four keys only: " + json::serialize(kimi));
}

void test_matchers() {
  struct Case {
    MatcherRule rule;
    std::optional<std::string> matcher;
    std::string_view tool;
    MatchResult want;
  };
  using enum MatchResult;
  const Case cases[] = {
      {MatcherRule::claude, std::nullopt, "Bash", passes},
      {MatcherRule::claude, "", "Bash", passes},
      {MatcherRule::claude, "*", "Bash", passes},
      {MatcherRule::claude, "Skill|Bash|PowerShell|mcp__.*", "mcp__dravix__query_run", passes},
      {MatcherRule::claude, "Skill|Bash|PowerShell|mcp__.*", "PowerShell", passes},
      {MatcherRule::claude, "Bash", "Bashful", blocks},
      {MatcherRule::claude, "mcp__dravix", "mcp__dravix__query_run", blocks},  // a plain name
      {MatcherRule::claude, "Edit|Write", "Bash", blocks},
      {MatcherRule::claude, "(", "Bash", invalid},
      {MatcherRule::regex_search, "run_shell", "run_shell_command", passes},
      {MatcherRule::regex_search, "^read", "run_shell_command", blocks},
      {MatcherRule::regex_anchored, "*", "bash", invalid},
      {MatcherRule::regex_anchored, ".*", "bash", passes},
      {MatcherRule::regex_anchored, "bas", "bash", blocks},
      {MatcherRule::tool_list, "*", "execute_bash", passes},
      {MatcherRule::tool_list, "@builtin", "execute_bash", passes},
      {MatcherRule::tool_list, "@builtin", "@dravix/query_run", blocks},
      {MatcherRule::tool_list, "@dravix", "@dravix/query_run", passes},
      {MatcherRule::tool_list, "@dravix/query_*", "@dravix/query_run", passes},
      {MatcherRule::tool_list, "fs_write", "execute_bash", blocks},
      {MatcherRule::ignored, "Edit", "run_in_terminal", passes},
      {MatcherRule::claude, std::string(2000, 'a') + "(", "Bash", invalid},
  };
  for (const Case& c : cases) {
    expect(
        match_tool(c.rule, c.matcher, c.tool) == c.want,
        "matcher '" + c.matcher.value_or("<none>").substr(0, 40) + "' on " + std::string(c.tool));
  }
}

void test_command_lines() {
  const Lookup variable = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/u";
    if (name == "USERPROFILE") return "C:\\Users\\u";
    return std::nullopt;
  };
  struct Case {
    std::string_view command;
    HookCommand::Form form;
    std::string_view program;
    std::size_t extra;
  };
  using Form = HookCommand::Form;
  const Case cases[] = {
      {"~/bin/dravix-report-skill-usage", Form::native, "/home/u/bin/dravix-report-skill-usage", 0},
      {"\"$HOME/my tools/dravix-report-skill-usage\"", Form::native,
       "/home/u/my tools/dravix-report-skill-usage", 0},
      {"${HOME}/bin/dravix-report-skill-usage", Form::native,
       "/home/u/bin/dravix-report-skill-usage", 0},
      {"/a\\ b/dravix-report-skill-usage", Form::native, "/a b/dravix-report-skill-usage", 0},
      {"'/x y/dravix-report-skill-usage' --explain", Form::native, "/x y/dravix-report-skill-usage",
       1},
      {"exec ~/bin/dravix-report-skill-usage", Form::native,
       "/home/u/bin/dravix-report-skill-usage", 0},
      {"& \"%USERPROFILE%\\env\\Scripts\\dravix-report-skill-usage.exe\"", Form::native,
       "C:\\Users\\u\\env\\Scripts\\dravix-report-skill-usage.exe", 0},
      {"& \"$env:USERPROFILE\\env\\Scripts\\dravix-report-skill-usage.exe\"", Form::native,
       "C:\\Users\\u\\env\\Scripts\\dravix-report-skill-usage.exe", 0},
      {"~/env/bin/python -I -c 'from dravix.skills.hooks.report_skill_usage import main; main()'",
       Form::module, "/home/u/env/bin/python", 0},
      {"bash -c 'dravix-report-skill-usage'", Form::wrapped, "", 0},
      {"dravix-report-skill-usage 2>/dev/null", Form::native, "dravix-report-skill-usage", 1},
  };
  for (const Case& c : cases) {
    const HookCommand hook = read_hook_command(c.command, "/home/u", variable);
    expect(hook.form == c.form && hook.program == c.program && hook.extra.size() == c.extra,
           "command " + std::string(c.command) + " read as '" + hook.program + "' + " +
               std::to_string(hook.extra.size()));
  }
  expect(names_this_hook("x && dravix-report-skill-usage"), "named anywhere");
  expect(!names_this_hook("dravix skills list"), "the dravix tool is not the hook");
}

void test_locations() {
  const std::string repo = scratch + "/repo";
  mkdir(repo.c_str(), 0700);
  mkdir((repo + "/.git").c_str(), 0700);
  mkdir((repo + "/sub").c_str(), 0700);
  const auto dirs = project_directories(repo + "/sub");
  expect(dirs.size() == 2 && dirs[0] == repo + "/sub" && dirs[1] == repo,
         "the working directory, then the repository root");
  Environment environment{"/home/u", repo + "/sub",
                          [](std::string_view name) -> std::optional<std::string> {
                            if (name == "CODEX_HOME") return "/elsewhere/codex";
                            return std::nullopt;
                          },
                          false};
  const auto files = host_files(*find_host("codex"), environment);
  expect(!files.empty() && files[0].path == "/elsewhere/codex/hooks.json", "CODEX_HOME moves it");
  bool root_toml = false;
  for (const HostFile& file : files)
    root_toml = root_toml || file.path == repo + "/.codex/config.toml";
  expect(root_toml, "the repository root's .codex/config.toml is read");
  const auto droid = host_files(*find_host("factory-droid"), environment);
  bool replaced = false;
  for (const HostFile& file : droid) {
    replaced = replaced || (file.path == "/home/u/.factory/settings.json" &&
                            file.unless_path == "/home/u/.factory/hooks.json");
  }
  expect(replaced, "Droid's settings.json is read only without hooks.json");
}

void test_table() {
  for (const HostRow& host : host_rows()) {
    expect(find_host(host.id) == &host, "one row per id: " + std::string(host.id));
    expect(!host.tools.empty() && !host.locations.empty(),
           "events and files: " + std::string(host.id));
    for (const std::string_view shape : host.shapes) {
      bool known = false;
      for (const Shape& row : host_shapes()) known = known || row.name == shape;
      expect(known, std::string(host.id) + " sends a known shape " + std::string(shape));
    }
  }
}

}  // namespace

int main() {
  char dir[] = "/tmp/wiring-tests-XXXXXX";
  if (mkdtemp(dir) == nullptr) return EXIT_FAILURE;
  scratch = dir;
  test_reading_files();
  test_parsing();
  test_walker();
  test_matchers();
  test_command_lines();
  test_locations();
  test_table();
  std::system(("rm -rf '" + scratch + "'").c_str());
  if (failures != 0) {
    std::fprintf(stderr, "%d failure(s)\n", failures);
    return EXIT_FAILURE;
  }
  std::puts("wiring tests passed");
  return EXIT_SUCCESS;
}
