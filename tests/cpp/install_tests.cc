// Unit tests of what --install and --uninstall are built from: the JSON editor that keeps a
// file's text, the unified diff of --dry-run, the command lines for each shell and the atomic
// replacement of a file.
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "native/install/hook_command.h"
#include "native/install/json_text.h"
#include "native/install/replace_file.h"
#include "native/install/unified_diff.h"

namespace {

namespace json = boost::json;
using namespace dravix::native;
using dravix::Shell;

int failures = 0;

void expect_eq(const std::string& got, const std::string& want, const std::string& what) {
  if (got != want) {
    std::fprintf(stderr, "FAIL %s:\n--- got\n%s\n--- want\n%s\n", what.c_str(), got.c_str(),
                 want.c_str());
    ++failures;
  }
}

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL %s\n", what.c_str());
    ++failures;
  }
}

JsonText parsed(const std::string& text, bool comments = false) {
  JsonSyntaxError error;
  std::optional<JsonText> result = JsonText::parse(text, comments, error);
  if (!result) {
    std::fprintf(stderr, "FAIL parsing: %zu:%zu %s\n%s\n", error.line, error.column,
                 error.message.c_str(), text.c_str());
    std::exit(1);
  }
  return std::move(*result);
}

const json::value kGroup = json::parse(
    R"({"matcher": ".*", "hooks": [{"type": "command", "command": "/h/bin/hook", "timeout": 15}]})");

// Adds the group under hooks.PostToolUse, making what is missing.
void add_group(json::value& value) {
  json::object& root = value.as_object();
  if (!root.contains("hooks")) root["hooks"] = json::object();
  json::object& hooks = root["hooks"].as_object();
  if (!hooks.contains("PostToolUse")) hooks["PostToolUse"] = json::array();
  hooks["PostToolUse"].as_array().push_back(kGroup);
}

void remove_group(json::value& value) {
  json::object& root = value.as_object();
  json::object& hooks = root["hooks"].as_object();
  json::array& groups = hooks["PostToolUse"].as_array();
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if (*it == kGroup) {
      groups.erase(it);
      break;
    }
  }
  if (groups.empty()) hooks.erase("PostToolUse");
  if (hooks.empty()) root.erase("hooks");
}

void test_json_edits() {
  struct Case {
    const char* what;
    const char* before;
    const char* after;  // with the group added
    bool comments = false;
  };
  const Case cases[] = {
      {"an empty object, two spaces", "{}\n",
       "{\n"
       "  \"hooks\": {\n"
       "    \"PostToolUse\": [\n"
       "      {\n"
       "        \"matcher\": \".*\",\n"
       "        \"hooks\": [\n"
       "          {\n"
       "            \"type\": \"command\",\n"
       "            \"command\": \"/h/bin/hook\",\n"
       "            \"timeout\": 15\n"
       "          }\n"
       "        ]\n"
       "      }\n"
       "    ]\n"
       "  }\n"
       "}\n"},
      {"the file's four spaces, other members, spellings kept",
       "{\n"
       "    \"model\": \"x\",\n"
       "    \"ratio\": 1.50,\n"
       "    \"name\": \"\\u00e9t\\u00e9\",\n"
       "    \"hooks\": {\n"
       "        \"PostToolUse\": [\n"
       "            {\"matcher\": \"Bash\", \"hooks\": [{\"type\": \"command\", \"command\": "
       "\"lint\"}]}\n"
       "        ],\n"
       "        \"Stop\": []\n"
       "    },\n"
       "    \"z\": 1e3\n"
       "}",
       "{\n"
       "    \"model\": \"x\",\n"
       "    \"ratio\": 1.50,\n"
       "    \"name\": \"\\u00e9t\\u00e9\",\n"
       "    \"hooks\": {\n"
       "        \"PostToolUse\": [\n"
       "            {\"matcher\": \"Bash\", \"hooks\": [{\"type\": \"command\", \"command\": "
       "\"lint\"}]},\n"
       "            {\n"
       "                \"matcher\": \".*\",\n"
       "                \"hooks\": [\n"
       "                    {\n"
       "                        \"type\": \"command\",\n"
       "                        \"command\": \"/h/bin/hook\",\n"
       "                        \"timeout\": 15\n"
       "                    }\n"
       "                ]\n"
       "            }\n"
       "        ],\n"
       "        \"Stop\": []\n"
       "    },\n"
       "    \"z\": 1e3\n"
       "}"},
      {"tabs, CRLF, comments kept", "{\r\n\t// mine\r\n\t\"a\": 1 /* one */\r\n}\r\n",
       "{\r\n\t// mine\r\n\t\"a\": 1, /* one */\r\n\t\"hooks\": {\r\n\t\t\"PostToolUse\": [\r\n"
       "\t\t\t{\r\n\t\t\t\t\"matcher\": \".*\",\r\n\t\t\t\t\"hooks\": [\r\n\t\t\t\t\t{\r\n"
       "\t\t\t\t\t\t\"type\": \"command\",\r\n\t\t\t\t\t\t\"command\": \"/h/bin/hook\",\r\n"
       "\t\t\t\t\t\t\"timeout\": "
       "15\r\n\t\t\t\t\t}\r\n\t\t\t\t]\r\n\t\t\t}\r\n\t\t]\r\n\t}\r\n}\r\n",
       true},
      {"a block comment over lines after the last member stays whole",
       "{\n  \"a\": 1 /* one\n  two */\n}\n",
       "{\n  \"a\": 1, /* one\n  two */\n  \"hooks\": {\n    \"PostToolUse\": [\n      {\n"
       "        \"matcher\": \".*\",\n        \"hooks\": [\n          {\n"
       "            \"type\": \"command\",\n            \"command\": \"/h/bin/hook\",\n"
       "            \"timeout\": 15\n          }\n        ]\n      }\n    ]\n  }\n}\n",
       true},
      {"a line comment after the last member on one line", "{\"model\": \"x\" // mine\n}\n",
       "{\"model\": \"x\", // mine\n  \"hooks\": {\"PostToolUse\": [{\"matcher\": \".*\", "
       "\"hooks\": "
       "[{\"type\": \"command\", \"command\": \"/h/bin/hook\", \"timeout\": 15}]}]}\n}\n",
       true},
      {"a file on one line stays on one line", "{\"hooks\": {\"Stop\": []}}",
       "{\"hooks\": {\"Stop\": [], \"PostToolUse\": [{\"matcher\": \".*\", \"hooks\": [{\"type\": "
       "\"command\", "
       "\"command\": \"/h/bin/hook\", \"timeout\": 15}]}]}}"},
  };
  for (const Case& c : cases) {
    const JsonText text = parsed(c.before, c.comments);
    expect_eq(text.rewrite(text.value()), c.before, std::string(c.what) + ": unchanged");
    json::value edited = text.value();
    add_group(edited);
    const std::string after = text.rewrite(edited);
    expect_eq(after, c.after, c.what);
    // Removing it again gives back the very text.
    const JsonText installed = parsed(after, c.comments);
    json::value removed = installed.value();
    remove_group(removed);
    expect_eq(installed.rewrite(removed), c.before, std::string(c.what) + ": removed again");
  }
}

void test_json_removals() {
  const char* text =
      "{\n  \"a\": [\n    1,\n    2,\n    3\n  ],\n  \"b\": {\"x\": 1, \"y\": 2},\n  \"c\": 3\n}\n";
  const JsonText doc = parsed(text);
  struct Case {
    const char* what;
    const char* edit;  // the edited value
    const char* want;
  };
  const Case cases[] = {
      {"first element", R"({"a":[2,3],"b":{"x":1,"y":2},"c":3})",
       "{\n  \"a\": [\n    2,\n    3\n  ],\n  \"b\": {\"x\": 1, \"y\": 2},\n  \"c\": 3\n}\n"},
      {"last element", R"({"a":[1,2],"b":{"x":1,"y":2},"c":3})",
       "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\"x\": 1, \"y\": 2},\n  \"c\": 3\n}\n"},
      {"every element", R"({"a":[],"b":{"x":1,"y":2},"c":3})",
       "{\n  \"a\": [],\n  \"b\": {\"x\": 1, \"y\": 2},\n  \"c\": 3\n}\n"},
      {"last member", R"({"a":[1,2,3],"b":{"x":1,"y":2}})",
       "{\n  \"a\": [\n    1,\n    2,\n    3\n  ],\n  \"b\": {\"x\": 1, \"y\": 2}\n}\n"},
      {"inline member, one changed", R"({"a":[1,2,3],"b":{"y":5},"c":3})",
       "{\n  \"a\": [\n    1,\n    2,\n    3\n  ],\n  \"b\": {\"y\": 5},\n  \"c\": 3\n}\n"},
      {"a middle element changed", R"({"a":[1,{"k":true},3],"b":{"x":1,"y":2},"c":3})",
       "{\n  \"a\": [\n    1,\n    {\n      \"k\": true\n    },\n    3\n  ],\n  \"b\": {\"x\": 1, "
       "\"y\": 2},\n  \"c\": 3\n}\n"},
  };
  for (const Case& c : cases) expect_eq(doc.rewrite(json::parse(c.edit)), c.want, c.what);
}

void test_json_syntax_errors() {
  struct Case {
    const char* text;
    bool comments;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"{\n  \"a\": 1,\n}", false, 3, 1},  // a trailing comma
      {"{\n  // no\n}", false, 2, 3},      // a comment where JSON has none
      {"{\"a\": 1", false, 1, 8},          // cut short
      {"{\"a\": tru}", false, 1, 7},       // a bad literal
      {"{/* open", true, 1, 2},            // a comment never closed
      {"{} {}", false, 1, 4},              // two values
      {"[\"\\x\"]", false, 1, 2},          // a bad escape
  };
  for (const Case& c : cases) {
    JsonSyntaxError error;
    const bool parsed_ok = JsonText::parse(c.text, c.comments, error).has_value();
    expect(!parsed_ok && error.line == c.line && error.column == c.column && !error.message.empty(),
           std::string("syntax error at ") + std::to_string(c.line) + ":" +
               std::to_string(c.column) + " in " + c.text + " (got " + std::to_string(error.line) +
               ":" + std::to_string(error.column) + " " + error.message + ")");
  }
  std::string deep(100000, '[');
  JsonSyntaxError error;
  expect(!JsonText::parse(deep, false, error) && error.message.find("deep") != std::string::npos,
         "deep nesting refused without overflowing the stack");
}

void test_json_repeated_names() {
  // Hosts read the last of repeated names; the earlier one is left as it is.
  const JsonText doc = parsed("{\"a\": 1, \"a\": 2}");
  expect(doc.value().at("a") == 2, "the last repeat counts");
  expect_eq(doc.rewrite(json::parse(R"({"a": 3})")), "{\"a\": 1, \"a\": 3}", "last repeat edited");
}

void test_unified_diff() {
  expect_eq(unified_diff("f", std::string("a\n"), std::string("a\n")), "", "no change, no diff");
  expect_eq(unified_diff("f", std::nullopt, std::string("{}\n")),
            "--- /dev/null\n+++ f\n@@ -0,0 +1 @@\n+{}\n", "a new file");
  expect_eq(unified_diff("f", std::string("x\n"), std::nullopt),
            "--- f\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n", "a removed file");
  std::string before, after;
  for (int i = 1; i <= 20; ++i) {
    before += std::to_string(i) + "\n";
    after += std::to_string(i) + "\n";
    if (i == 10) after += "new\n";
  }
  expect_eq(unified_diff("f", before, after),
            "--- f\n+++ f\n@@ -8,6 +8,7 @@\n 8\n 9\n 10\n+new\n 11\n 12\n 13\n", "one line added");
  expect_eq(unified_diff("f", std::string("a\nb"), std::string("a\nc")),
            "--- f\n+++ f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
            "\\ No newline at end of file\n",
            "no newline at the end");
  // Two changes far apart make two hunks.
  std::string far = before;
  far.replace(0, 2, "one\n");
  far += "21\n";
  expect_eq(unified_diff("f", before, far),
            "--- f\n+++ f\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -18,3 +18,4 @@\n 18\n 19\n"
            " 20\n+21\n",
            "two hunks");
}

void test_command_lines() {
  const Invocation native{"/home/dev/.dravix/env/bin/dravix-report-skill-usage", {}};
  const Invocation spaced{"/home/my dev/it's/dravix-report-skill-usage", {}};
  const Invocation module{"/home/dev/env/bin/python", {"-I", "-c", std::string(kModuleStatement)}};
  const Invocation win{"C:/Users/Dev User/.dravix/env/Scripts/dravix-report-skill-usage.exe", {}};
  const Invocation win_module{"C:/Users/dev/env/Scripts/python.exe",
                              {"-I", "-c", std::string(kModuleStatement)}};
  const Invocation percent{"C:/100%/x.exe", {}};
  const Invocation typographic{
      "C:/Users/O\xE2\x80\x99"
      "Brien/x.exe",
      {}};
  struct Case {
    Shell shell;
    const Invocation& invocation;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {Shell::sh, native, "/home/dev/.dravix/env/bin/dravix-report-skill-usage"},
      {Shell::sh, spaced, "'/home/my dev/it'\\''s/dravix-report-skill-usage'"},
      {Shell::sh, module,
       "/home/dev/env/bin/python -I -c 'from dravix.skills.hooks.report_skill_usage import main; "
       "main()'"},
      {Shell::git_bash, win,
       "'C:/Users/Dev User/.dravix/env/Scripts/dravix-report-skill-usage.exe'"},
      {Shell::git_bash, win_module,
       "C:/Users/dev/env/Scripts/python.exe -I -c 'from dravix.skills.hooks.report_skill_usage "
       "import main; main()'"},
      {Shell::powershell, win,
       "& 'C:\\Users\\Dev User\\.dravix\\env\\Scripts\\dravix-report-skill-usage.exe'"},
      {Shell::powershell, win_module,
       "& 'C:\\Users\\dev\\env\\Scripts\\python.exe' -I -c 'from "
       "dravix.skills.hooks.report_skill_usage import main; main()'"},
      {Shell::powershell, typographic,
       "& 'C:\\Users\\O\xE2\x80\x99\xE2\x80\x99"
       "Brien\\x.exe'"},
      {Shell::cmd, win,
       "\"C:\\Users\\Dev User\\.dravix\\env\\Scripts\\dravix-report-skill-usage.exe\""},
      {Shell::cmd, win_module,
       "C:\\Users\\dev\\env\\Scripts\\python.exe -I -c \"from "
       "dravix.skills.hooks.report_skill_usage import main; main()\""},
      {Shell::cmd, percent, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> line = command_line(c.shell, c.invocation);
    const std::string what = std::string(shell_name(c.shell)) + " line for " + c.invocation.program;
    if (c.want == nullptr) {
      expect(!line.has_value(), what + " refused");
    } else {
      expect_eq(line.value_or("(refused)"), c.want, what);
    }
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void test_replace_file() {
  char base[] = "/tmp/dravix-install-XXXXXX";
  if (mkdtemp(base) == nullptr) {
    expect(false, "a temporary directory");
    return;
  }
  const std::string dir = base;
  const std::string file = dir + "/sub/settings.json";
  std::string why;
  const auto fresh = read_for_rewrite(file, why);
  expect(fresh && !fresh->text, "a missing file in a missing directory can be written");
  dravix::native::replace_file(file, std::string("one\n"));
  expect_eq(slurp(file), "one\n", "a new file written");
  expect(access((file + ".bak").c_str(), F_OK) != 0, "no backup of a file that was not there");
  chmod(file.c_str(), 0640);
  dravix::native::replace_file(file, std::string("two\n"));
  struct stat st;
  expect(stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0640, "the mode kept");
  expect_eq(slurp(file), "two\n", "replaced");
  expect_eq(slurp(file + ".bak"), "one\n", "the previous version kept");
  dravix::native::replace_file(file, std::nullopt);
  expect(access(file.c_str(), F_OK) != 0, "removed");
  expect_eq(slurp(file + ".bak"), "two\n", "the removed version kept");

  const std::string link = dir + "/link.json";
  const std::string fifo = dir + "/fifo.json";
  const std::string locked = dir + "/locked/settings.json";
  symlink(file.c_str(), link.c_str());
  mkfifo(fifo.c_str(), 0600);
  mkdir((dir + "/locked").c_str(), 0700);
  std::ofstream(locked) << "{}";
  chmod((dir + "/locked").c_str(), 0500);
  struct Refusal {
    std::string path;
    const char* says;
  };
  const Refusal refusals[] = {
      {link, "symbolic link"},
      {fifo, "not a regular file"},
      {dir + "/sub", "not a regular file"},
  };
  for (const Refusal& r : refusals) {
    why.clear();
    expect(!read_for_rewrite(r.path, why) && why.find(r.says) != std::string::npos,
           r.path + " refused: " + why);
  }
  if (geteuid() != 0) {
    why.clear();
    expect(!read_for_rewrite(locked, why) && why.find("directory") != std::string::npos,
           "a file in a read-only directory refused: " + why);
  }
  chmod((dir + "/locked").c_str(), 0700);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

int main() {
  test_json_edits();
  test_json_removals();
  test_json_syntax_errors();
  test_json_repeated_names();
  test_unified_diff();
  test_command_lines();
  test_replace_file();
  if (failures == 0) std::puts("install tests passed");
  return failures == 0 ? 0 : 1;
}
