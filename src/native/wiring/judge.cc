#include "native/wiring/judge.h"

#include <boost/json/value.hpp>
#include <map>
#include <set>

#include "native/wiring/config_file.h"
#include "native/wiring/document.h"
#include "native/wiring/matcher.h"
#include "native/wiring/walker.h"

namespace dravix::native {
namespace {

namespace json = boost::json;

std::string seconds_text(double seconds) {
  std::string text = std::to_string(seconds);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text + " s";
}

std::string_view route_name(Route route) {
  switch (route) {
    case Route::skill:
      return "skill tool";
    case Route::mcp:
      return "MCP tool";
    case Route::shell:
      return "shell";
  }
  return "";
}

std::string_view gate_step(Gate gate) {
  switch (gate) {
    case Gate::trust:
      return "runs only once you have trusted it in the host's hook review (start the host and "
             "accept it; a changed entry needs trusting again)";
    case Gate::agent_selected:
      return "runs only while this agent is the one in use (make it the default agent, or start "
             "the host with it)";
    case Gate::folder_trust:
      return "is read only in a folder you have trusted in the host";
    case Gate::none:
      break;
  }
  return "";
}

// One file the host reads, read and parsed.
struct Loaded {
  const Location* location;
  std::string path;
  std::optional<json::value> document;
  std::string script;    // Format::executable: the file's text
  bool skipped = false;  // the host does not read it (a file that replaces it is there)
  std::string replaced_by;
};

struct Judge {
  const HostRow& host;
  const Environment& environment;
  HostJudgement result;
  std::vector<Loaded> files;
  // Per event and tool sample: how many running entries let it through.
  std::map<std::pair<std::string, std::string>, int> covered;
  std::vector<Finding> skipped;                 // entries of files the host does not read
  std::string managed_only;                     // the system file that lets only managed hooks run
  std::map<std::string, std::string> disabled;  // name or command -> the file listing it

  const json::object* member_object(const json::object& root, std::string_view section) const {
    if (section.empty()) return &root;
    const json::value* value = root.if_contains(section);
    return value != nullptr ? value->if_object() : nullptr;
  }

  // What the host's files say for every entry: managed hooks only, names not run.
  void read_policies() {
    for (const Loaded& file : files) {
      if (!file.document || file.skipped) continue;
      const json::object* root = file.document->if_object();
      if (root == nullptr) continue;
      if (!host.managed_only_key.empty() && file.location->level == dravix::Level::system) {
        const json::value* only = root->if_contains(host.managed_only_key);
        if (only != nullptr && only->is_bool() && only->as_bool()) managed_only = file.path;
      }
      if (!host.disabled_names.key.empty()) {
        const json::object* holder = member_object(*root, host.disabled_names.section);
        const json::value* list =
            holder != nullptr ? holder->if_contains(host.disabled_names.key) : nullptr;
        if (list != nullptr && list->is_array()) {
          for (const json::value& item : list->as_array()) {
            if (item.is_string()) disabled.emplace(std::string(item.as_string()), file.path);
          }
        }
      }
    }
  }

  void add(const std::string& file, Level level, std::string message, std::string fix = {}) {
    result.findings.push_back({std::string(host.id), file, level,
                               std::string(host.name) + ": " + std::move(message), std::move(fix)});
  }

  void load(const HostFile& file) {
    const Location& location = *file.location;
    if (location.directory) {
      const Entry entry = entry_at(file.path);
      if (entry == Entry::absent) return;
      if (entry != Entry::directory) {
        add(file.path, Level::problem, file.path + " is not a directory",
            "remove it: " + std::string(host.name) +
                " looks for its hook files in a directory "
                "of that name");
        return;
      }
      OsError error;
      const std::vector<std::string> names = list_directory(file.path, ".json", &error);
      if (names.empty() && error.code != 0) {
        add(file.path, Level::problem, file.path + " cannot be listed: " + describe(error),
            "make it readable, or the host cannot read it either");
      }
      for (const std::string& name : names) load_file(location, file.path + separator() + name, {});
      return;
    }
    load_file(location, file.path, file.unless_path);
  }

  std::string separator() const { return environment.windows ? "\\" : "/"; }

  void load_file(const Location& location, const std::string& path, const std::string& unless) {
    const FileRead read = read_config_file(path);
    switch (read.status) {
      case FileRead::Status::absent:
        return;
      case FileRead::Status::not_regular:
        add(path, Level::problem, path + " is not a regular file (a directory, FIFO or device)",
            "replace it with a regular file or remove it");
        return;
      case FileRead::Status::too_large:
        add(path, Level::problem,
            path + " is larger than " + std::to_string(kConfigSizeLimit >> 20) + " MiB: not read",
            "shrink it; no configuration needs that much");
        return;
      case FileRead::Status::failed:
        add(path, Level::problem, path + " cannot be read: " + describe(read.error),
            "make it readable, or the host cannot read it either");
        return;
      case FileRead::Status::ok:
        break;
    }
    Loaded loaded{&location, path, std::nullopt, {}, false, {}};
    if (!unless.empty() && entry_at(unless) != Entry::absent) {
      loaded.skipped = true;
      loaded.replaced_by = unless;
    }
    if (location.format == Format::executable) {
      loaded.script = read.text;
      files.push_back(std::move(loaded));
      return;
    }
    Document document = parse_document(read.text, location.format);
    if (!document.value) {
      if (document.error.line == 0) {
        add(path, Level::warning, path + ": " + document.error.message,
            "build the hook with toml++ (Debian: libtomlplusplus-dev) to have it checked");
        return;
      }
      const std::string kind = location.format == Format::toml ? "TOML" : "JSON";
      add(path, Level::problem,
          path + ":" + std::to_string(document.error.line) + ":" +
              std::to_string(document.error.column) + ": not valid " + kind + " (" +
              document.error.message + ")",
          "fix the file at that line and column: the host reads none of it");
      return;
    }
    loaded.document = std::move(document.value);
    files.push_back(std::move(loaded));
  }

  // The file and switch that turn every hook of this host off, if any.
  std::optional<std::pair<std::string, std::string>> switched_off() const {
    for (const Loaded& file : files) {
      if (!file.document || file.skipped) continue;
      const json::object* root = file.document->if_object();
      if (root == nullptr) continue;
      for (const Switch& s : host.switches) {
        if (file.location->level > s.widest) continue;
        const json::object* holder = root;
        if (!s.section.empty()) {
          const json::value* section = root->if_contains(s.section);
          holder = section != nullptr ? section->if_object() : nullptr;
        }
        const json::value* value = holder != nullptr ? holder->if_contains(s.key) : nullptr;
        if (value != nullptr && value->is_bool() && value->as_bool() == s.off_when) {
          const std::string name =
              (s.section.empty() ? "" : std::string(s.section) + ".") + std::string(s.key);
          return std::pair{file.path, name + " = " + (s.off_when ? "true" : "false")};
        }
      }
    }
    return std::nullopt;
  }

  // The samples of an event the entry lets through; records them.
  std::vector<const ToolSample*> blocked(const HookEntry& entry, bool& invalid) {
    std::vector<const ToolSample*> missed;
    invalid = false;
    for (const ToolSample& tool : host.tools) {
      if (tool.event != entry.event) continue;
      const MatchResult match = match_tool(host.matcher, entry.matcher, tool.tool);
      if (match == MatchResult::invalid) invalid = true;
      if (match != MatchResult::passes) missed.push_back(&tool);
    }
    return missed;
  }

  // Problems with the command itself; empty when it starts this hook as it should.
  void judge_command(const std::string& file, const std::string& where, const std::string& command,
                     std::vector<Finding>& out) {
    const HookCommand hook = read_hook_command(command, environment.home, environment.variable);
    const auto note = [&](Level level, std::string message, std::string fix) {
      out.push_back({std::string(host.id), file, level,
                     std::string(host.name) + ": " + where + ": " + std::move(message),
                     std::move(fix)});
    };
    if (hook.form == HookCommand::Form::wrapped) {
      note(Level::warning,
           "the hook is started through another command (" + command + "): not followed",
           "name the installed dravix-report-skill-usage itself as the command, so that it can "
           "be checked");
      return;
    }
    const std::optional<std::string> program = find_program(hook.program, environment.variable);
    if (!program || !can_execute(*program)) {
      note(Level::problem, (program ? *program : hook.program) + " does not exist or cannot be run",
           hook.form == HookCommand::Form::native
               ? "point the command at the installed dravix-report-skill-usage (quote a path "
                 "that holds a space)"
               : "point the command at the interpreter the dravix package is installed in");
      return;
    }
    std::vector<std::string> extra;
    bool compound = false;
    for (const std::string& word : hook.extra) {
      if (word == ";" || word == "&&" || word == "||" || word == "|" || word == "&") {
        compound = true;
        break;
      }
      const std::size_t digits = word.find_first_not_of("0123456789");
      if (digits != std::string::npos && (word[digits] == '>' || word[digits] == '<')) continue;
      extra.push_back(word);
    }
    if (!extra.empty()) {
      note(Level::problem,
           "the command passes arguments to the hook (" + extra.front() +
               (extra.size() > 1 ? " ..." : "") + "): as a hook it then reports nothing",
           "remove everything after the program: the hook takes no argument");
      return;
    }
    if (compound) {
      note(Level::warning, "the command runs more than the hook (" + command + ")",
           "let the entry run the hook alone");
    }
  }

  void judge_entry(const Loaded& file, const HookEntry& entry) {
    const std::string where = file.path + ", " + entry.event;
    std::vector<Finding> notes;
    const auto problem = [&](std::string message, std::string fix) {
      notes.push_back({std::string(host.id), file.path, Level::problem,
                       std::string(host.name) + ": " + where + ": " + std::move(message),
                       std::move(fix)});
    };
    const auto warning = [&](std::string message, std::string fix) {
      notes.push_back({std::string(host.id), file.path, Level::warning,
                       std::string(host.name) + ": " + where + ": " + std::move(message),
                       std::move(fix)});
    };
    if (file.skipped) {  // judged once every file is read: harmless if another entry runs
      skipped.push_back({std::string(host.id), file.path, Level::problem,
                         std::string(host.name) + ": " + where +
                             ": not read: " + std::string(host.name) + " reads " +
                             file.replaced_by + " instead while it exists",
                         "move the entry into " + file.replaced_by});
      return;
    }
    if (entry.type != "command") {
      problem("the entry's type is " + entry.type + ", not \"command\"",
              "set \"type\": \"command\"");
    }
    if (!entry.enabled) problem("the entry is turned off (\"enabled\": false)", "set it to true");
    if (!managed_only.empty() && file.location->level != dravix::Level::system) {
      problem(managed_only + " lets only its own hooks run (" + std::string(host.managed_only_key) +
                  "): this one does not",
              "have the hook added to the managed settings, or " +
                  std::string(host.managed_only_key) + " removed");
    }
    for (const std::string* key : {&entry.name, &entry.command}) {
      if (const auto it = disabled.find(*key); !key->empty() && it != disabled.end()) {
        const std::string list =
            std::string(host.disabled_names.section) + "." + std::string(host.disabled_names.key);
        problem("turned off by name in " + list + " of " + it->second,
                "remove \"" + *key + "\" from " + list);
        break;
      }
    }
    bool invalid = false;
    const std::vector<const ToolSample*> missed = blocked(entry, invalid);
    if (invalid) {
      problem("the matcher '" + entry.matcher.value_or("") +
                  "' is no valid pattern for this host: the entry is skipped",
              host.matcher == MatcherRule::regex_anchored
                  ? "use \".*\" to match every tool (the host anchors the pattern; \"*\" alone is "
                    "invalid)"
                  : "use \".*\" to match every tool");
    } else if (!missed.empty()) {
      std::string tools;
      for (const ToolSample* tool : missed)
        tools += (tools.empty() ? "" : ", ") + std::string(tool->tool);
      problem("the matcher '" + entry.matcher.value_or("") + "' keeps the hook from " + tools,
              "match every tool (\".*\"), or name every one of: " + tools);
    } else if (entry.has_matcher && !entry.matcher) {
      problem("the matcher is not a string", "write it as a string, e.g. \".*\"");
    }
    if (entry.has_timeout && !entry.timeout_seconds) {
      problem("the time-out (" + entry.timeout_text + ") is not a number", "write a number");
    }
    const double timeout = entry.timeout_seconds.value_or(host.default_timeout);
    if (timeout > 0 && timeout <= kHookBoundSeconds) {
      problem("the host's time-out (" +
                  (entry.has_timeout ? entry.timeout_text : std::string("its default")) + ", " +
                  seconds_text(timeout) + ") is not above the hook's 10 s bound",
              "raise it to 15 s or more, or the host may kill a slow report");
    } else if (timeout > 0 && timeout <= kTightTimeoutSeconds) {
      warning("the host's time-out (" + seconds_text(timeout) +
                  ") leaves little room above the "
                  "hook's 10 s bound",
              "raise it to 15 s");
    }
    judge_command(file.path, where, entry.command, notes);
    if (file.location->gate != Gate::none) {
      warning(std::string(gate_step(file.location->gate)) + "; the file alone cannot show it", {});
    }
    finish(file.path, where, entry.command, notes);
    bool runs = true;
    for (const Finding& note : notes) runs = runs && note.level != Level::problem;
    if (runs) {
      for (const ToolSample& tool : host.tools) {
        if (tool.event != entry.event) continue;
        if (std::find(missed.begin(), missed.end(), &tool) == missed.end())
          ++covered[{std::string(tool.event), std::string(tool.tool)}];
      }
    }
  }

  // An ok line when nothing is wrong, then the notes.
  void finish(const std::string& file, const std::string& where, const std::string& command,
              std::vector<Finding>& notes) {
    bool problem = false;
    for (const Finding& note : notes) problem = problem || note.level == Level::problem;
    if (!problem) {
      result.runs = true;
      result.findings.push_back({std::string(host.id),
                                 file,
                                 Level::ok,
                                 std::string(host.name) + ": " + where + ": runs " + command,
                                 {}});
    }
    for (Finding& note : notes) result.findings.push_back(std::move(note));
  }

  void judge_script(const Loaded& file) {
    if (!names_this_hook(file.script)) return;
    result.wired = true;
    const std::string where = file.path;
    std::vector<Finding> notes;
    if (!can_execute(file.path)) {
      notes.push_back({std::string(host.id), file.path, Level::problem,
                       std::string(host.name) + ": " + where + " is not executable",
                       "chmod +x it: the host runs it as a program"});
    }
    // The line that starts the hook, judged as a command.
    std::size_t start = 0;
    std::string line;
    while (start < file.script.size()) {
      const std::size_t end = file.script.find('\n', start);
      const std::string_view text =
          std::string_view(file.script).substr(start, end == std::string::npos ? end : end - start);
      if (!text.starts_with("#") && names_this_hook(text)) {
        line = text;
        break;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (!line.empty()) judge_command(file.path, where, line, notes);
    finish(file.path, where, line.empty() ? file.path : line, notes);
    // One script is one run per event, however many routes share that event.
    std::set<std::pair<std::string, std::string>> keys;
    for (const ToolSample& tool : host.tools)
      keys.insert({std::string(tool.event), std::string(tool.tool)});
    for (const auto& key : keys) ++covered[key];
  }

  void run() {
    for (const HostFile& file : host_files(host, environment)) load(file);
    const auto off = switched_off();
    read_policies();
    for (const Loaded& file : files) {
      if (file.location->format == Format::executable) {
        judge_script(file);
        continue;
      }
      for (HookEntry entry : find_entries(host, file.location->layout, *file.document)) {
        // On Windows the host runs the entry's Windows command where it has one.
        if (environment.windows && !entry.windows_command.empty()) {
          entry.command = entry.windows_command;
        }
        if (!names_this_hook(entry.command)) {
          for (const auto& [key, text] : entry.ignored_commands) {
            // A command under a key the host does not read: the entry is not counted.
            if (entry.command.empty() && names_this_hook(text)) {
              result.wired = true;
              add(file.path, Level::problem,
                  file.path + ", " + entry.event + ": the entry gives its command as \"" + key +
                      "\", which " + std::string(host.name) + " does not read: it never runs",
                  "name the command \"" + std::string(host.command_keys.front()) + "\"");
              break;
            }
          }
          continue;
        }
        result.wired = true;
        judge_entry(file, entry);
      }
    }
    if (!result.wired) return;
    for (Finding& finding : skipped) {
      if (result.runs) finding.level = Level::warning;
      result.findings.push_back(std::move(finding));
    }
    if (off) {
      add(off->first, Level::problem,
          off->first + ": " + off->second + " turns every hook off, this one too",
          "remove " + off->second.substr(0, off->second.find(' ')) + " from " + off->first);
      result.runs = false;
      return;
    }
    if (!result.runs) return;
    // Every route reached, each once.
    std::set<Route> reached;
    std::set<Route> all;
    for (const ToolSample& tool : host.tools) {
      all.insert(tool.route);
      const auto it = covered.find({std::string(tool.event), std::string(tool.tool)});
      if (it != covered.end() && it->second > 0) reached.insert(tool.route);
    }
    for (const Route route : all) {
      if (reached.count(route) != 0) continue;
      std::string events;
      for (const ToolSample& tool : host.tools) {
        if (tool.route == route && events.find(tool.event) == std::string::npos)
          events += (events.empty() ? "" : " or ") + std::string(tool.event);
      }
      add({}, Level::problem,
          "no entry runs the hook after " + std::string(route_name(route)) + " calls",
          "wire it for " + events + " with a matcher that lets every tool through");
    }
    for (const auto& [key, count] : covered) {
      if (count > 1) {
        add({}, Level::warning,
            "the hook runs " + std::to_string(count) + " times after each " + key.first +
                (key.second.empty() ? "" : " of " + key.second) +
                " (wired more than once); the repeats are suppressed, but each costs a run",
            "keep one entry");
        break;
      }
    }
  }
};

}  // namespace

HostJudgement judge_host(const HostRow& host, const Environment& environment) {
  Judge judge{host, environment, {}, {}, {}, {}, {}, {}};
  judge.run();
  if (!judge.result.wired && judge.result.findings.empty()) {
    // The files read are named, so that a file the host reads and the check missed would show.
    std::string read;
    for (const Loaded& file : judge.files) read += (read.empty() ? "" : ", ") + file.path;
    judge.result.findings.push_back(
        {std::string(host.id),
         {},
         Level::info,
         std::string(host.name) +
             (read.empty() ? ": not wired (no entry runs the hook)"
                           : ": not wired: " + read + " read, no entry there runs the hook"),
         {}});
  }
  return std::move(judge.result);
}

std::vector<Finding> judge_hosts(const Environment& environment,
                                 std::vector<std::string>& running_hosts) {
  std::vector<Finding> findings;
  std::map<std::string, bool> wired;
  for (const HostRow& host : host_rows()) {
    HostJudgement judgement = judge_host(host, environment);
    wired[std::string(host.id)] = judgement.wired;
    if (judgement.runs) running_hosts.emplace_back(host.id);
    for (Finding& finding : judgement.findings) findings.push_back(std::move(finding));
  }
  for (const HostRow& host : host_rows()) {
    if (!host.also_runs.empty() && wired[std::string(host.id)] &&
        wired[std::string(host.also_runs)]) {
      const HostRow* other = find_host(host.also_runs);
      findings.push_back(
          {std::string(host.id),
           {},
           Level::warning,
           std::string(host.name) + ": also runs " + std::string(other->name) +
               "'s entries when third-party configuration is on: the hook would run twice",
           "turn third-party configuration off in " + std::string(host.name) +
               ", or keep only one of the two wirings"});
    }
  }
  return findings;
}

}  // namespace dravix::native
