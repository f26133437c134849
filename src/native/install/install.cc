#include "native/install/install.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cctype>
#include <cmath>

#include "core/host_table.h"
#include "core/paths.h"
#include "core/system_error.h"
#include "native/install/json_text.h"
#include "native/install/replace_file.h"
#include "native/install/unified_diff.h"
#include "native/process.h"
#include "native/wiring/command_line.h"
#include "native/wiring/config_file.h"
#include "native/wiring/document.h"
#include "native/wiring/findings.h"
#include "native/wiring/judge.h"
#include "native/wiring/os_error.h"
#include "native/wiring/walker.h"

namespace dravix::native {
namespace {

namespace json = boost::json;

// The host's time-out written with the entry: above the hook's own 10 s bound on a report.
constexpr double kTimeoutSeconds = 15;
// The name of a file of the hook's own in a directory of hook files, and of an agent.
constexpr std::string_view kOwnFile = "dravix.json";
constexpr std::string_view kAgent = "dravix-agent";

void say(const std::string& line) { write_all(1, line + "\n"); }

// One of the host's files at the level asked for.
struct Target {
  const Location* location;
  std::string path;  // for a directory of hook files, the hook's own file in it
  bool own_file;     // the whole file is the hook's
};

bool exists(const std::string& path) { return entry_at(path) != Entry::absent; }

std::string own_file_name(const Location& location) {
  return location.gate == Gate::agent_selected ? std::string(kAgent) + ".json"
                                               : std::string(kOwnFile);
}

// The host's files at the user level, or in the project directory `project`, in the order the
// host reads them; TOML files (read, never written) and system files left out.
std::vector<Target> level_files(const HostRow& host, const Environment& environment,
                                const std::optional<std::string>& project) {
  Environment where = environment;
  if (project) where.cwd = *project;
  std::vector<Target> targets;
  for (const HostFile& file : host_files(host, where)) {
    const Location& location = *file.location;
    if (location.base == Base::system) continue;
    if (project ? location.base != Base::project || !file.path.starts_with(*project)
                : location.level != dravix::Level::user) {
      continue;
    }
    if (project && file.path.size() > project->size() &&
        file.path.find_first_of("/\\", project->size()) != project->size()) {
      continue;
    }
    if (location.directory) {
      targets.push_back({&location, join_path(file.path, own_file_name(location)), true});
    } else {
      targets.push_back({&location, file.path, location.layout == Layout::script});
    }
  }
  return targets;
}

// Where the hook is written, among the locations a host reads without asking anything first
// (else those it gates): a directory of hook files that exists (the hook gets a file of its own;
// nothing of the user's is touched), else the first file that exists, else the first location
// whose directory exists, else the first location.
std::optional<Target> pick_target(const std::vector<Target>& files) {
  for (const Gate gate : {Gate::none, Gate::folder_trust, Gate::trust, Gate::agent_selected}) {
    std::vector<const Target*> candidates;
    for (const Target& file : files) {
      if (file.location->format != Format::toml && file.location->gate == gate) {
        candidates.push_back(&file);
      }
    }
    if (candidates.empty()) continue;
    const auto first = [&](auto&& fits) -> const Target* {
      for (const Target* file : candidates) {
        if (fits(*file)) return file;
      }
      return nullptr;
    };
    const Target* found = first([](const Target& f) {
      return f.location->directory && entry_at(parent_path(f.path)) == Entry::directory;
    });
    if (found == nullptr) {
      found = first([](const Target& f) { return !f.location->directory && exists(f.path); });
    }
    if (found == nullptr) {
      found = first([](const Target& f) {
        std::string dir = parent_path(f.path);
        if (f.location->directory) dir = parent_path(dir);
        return entry_at(dir) == Entry::directory;
      });
    }
    return found != nullptr ? *found : *candidates.front();
  }
  return std::nullopt;
}

// The events that run after tool calls, as a file of this layout names them. A host that takes
// them in two spellings (Kiro and VS Code: "postToolUse" in lists of entries, "PostToolUse" in
// Claude Code's matcher groups and in trigger lists) gets the one of the file's kind.
std::vector<std::string> events_for(const HostRow& host, Layout layout) {
  std::vector<std::string> events;
  for (const ToolSample& tool : host.tools) {
    const std::string event(tool.event);
    if (std::find(events.begin(), events.end(), event) != events.end()) continue;
    bool twin = false;
    for (const ToolSample& other : host.tools) {
      twin =
          twin || (other.event != tool.event && other.event.size() == event.size() &&
                   std::equal(event.begin(), event.end(), other.event.begin(), [](char a, char b) {
                     return std::tolower(static_cast<unsigned char>(a)) ==
                            std::tolower(static_cast<unsigned char>(b));
                   }));
    }
    const bool capital = std::isupper(static_cast<unsigned char>(event.front())) != 0;
    if (twin && capital == (layout == Layout::event_entries)) continue;
    events.push_back(event);
  }
  return events;
}

// The key the command is written under: the host's first, unless another host reads the same
// file and not that key (VS Code and Copilot CLI share ~/.copilot/hooks): then the first of the
// host's keys that every host reading the file reads too.
std::string_view command_key_for(const HostRow& host, const Target& target,
                                 const Environment& environment,
                                 const std::optional<std::string>& project) {
  std::vector<const HostRow*> sharing;
  for (const HostRow& other : host_rows()) {
    if (&other == &host) continue;
    for (const Target& file : level_files(other, environment, project)) {
      if (file.path == target.path && file.location->layout == target.location->layout) {
        sharing.push_back(&other);
      }
    }
  }
  for (const std::string_view key : host.command_keys) {
    bool read_by_all = true;
    for (const HostRow* other : sharing) {
      read_by_all = read_by_all && std::find(other->command_keys.begin(), other->command_keys.end(),
                                             key) != other->command_keys.end();
    }
    if (read_by_all) return key;
  }
  return host.command_keys.empty() ? std::string_view() : host.command_keys.front();
}

// The matcher written: only where an absent matcher would not already let every tool through.
std::string matcher_for(const HostRow& host) {
  return host.matcher == MatcherRule::claude ? ".*" : "";
}

// What a new file holds before the hook's entries.
json::value skeleton(const HostRow& host, const Target& target) {
  if (target.location->layout == Layout::trigger_list) return json::object{{"version", "v1"}};
  if (target.location->gate == Gate::agent_selected) {
    return json::object{{"name", kAgent},
                        {"description", "Counts the uses of dravix skills after each tool call"},
                        {"tools", json::array{"*"}}};
  }
  if (target.location->layout == Layout::event_entries && !host.new_entries_file.empty()) {
    boost::system::error_code ec;
    json::value start = json::parse(host.new_entries_file, ec);
    if (!ec) return start;
  }
  return json::object();
}

// The command lines of the hook for this host on this system: the one under the row's command
// key, and the one under its Windows key (empty when none is written).
struct Commands {
  std::string main;
  std::string windows;
};

std::optional<Commands> commands_for(const HostRow& host, const Environment& environment,
                                     const Invocation& invocation, std::string& why) {
  const Shell shell = environment.windows ? host.windows_shell : Shell::sh;
  const std::optional<std::string> main = command_line(shell, invocation);
  if (!main) {
    why = std::string(shell_name(shell)) + " cannot run " + invocation.program +
          " safely (the path holds a character that shell would expand)";
    return std::nullopt;
  }
  Commands commands{*main, {}};
  if (environment.windows && !host.windows_command_key.empty()) {
    const std::optional<std::string> windows = command_line(Shell::powershell, invocation);
    if (!windows) {
      why = "PowerShell cannot run " + invocation.program;
      return std::nullopt;
    }
    commands.windows = *windows;
  }
  return commands;
}

// Every command line --install writes for this host, of both forms.
std::vector<std::string> our_commands(const HostRow& host, const Environment& environment,
                                      const std::string& directory) {
  std::vector<Invocation> invocations;
  std::string unused;
  if (auto native = hook_invocation(Form::native, directory, environment.windows, unused)) {
    invocations.push_back(*native);
  }
  for (const char* python : {"python", "python3", "python3.11", "python.exe"}) {
    invocations.push_back(
        {join_path(directory, python), {"-I", "-c", std::string(kModuleStatement)}});
  }
  std::vector<std::string> lines;
  for (const Invocation& invocation : invocations) {
    if (auto commands = commands_for(host, environment, invocation, unused)) {
      lines.push_back(commands->main);
    }
  }
  return lines;
}

std::string script_text(const std::string& line) {
  return "#!/bin/sh\n# The dravix skill-usage hook; the event arrives on standard input.\nexec " +
         line + "\n";
}

// The entries to add, as a fragment of a new file of this kind, for the user to add by hand.
std::string by_hand(const HostRow& host, const Target& target, const Commands& commands) {
  if (target.location->layout == Layout::script) return script_text(commands.main);
  json::value fragment = json::object();
  for (const std::string& event : events_for(host, target.location->layout)) {
    add_entry(host, target.location->layout, fragment,
              {event, commands.main, matcher_for(host), kTimeoutSeconds, commands.windows});
  }
  return JsonText::render_new(fragment);
}

class Installer {
 public:
  Installer(const InstallRequest& request, const Environment& environment, std::string directory)
      : request_(request), environment_(environment), directory_(std::move(directory)) {}

  int status() const { return status_; }

  void install(const HostRow& host) {
    const std::vector<Target> files = level_files(host, environment_, request_.project);
    const std::optional<Target> target = pick_target(files);
    if (!target) {
      // No file at this level, or only TOML files, which are read but never written.
      refuse(host, "",
             files.empty() ? std::string("it reads no file at this level")
                           : "it reads its hooks at this level only from TOML, which --install "
                             "does not write: add the entry of examples/" +
                                 std::string(host.id) + "/ by hand",
             "");
      return;
    }
    const std::string_view keys[] = {
        command_key_for(host, *target, environment_, request_.project)};
    HostRow writer = host;  // the host as the entry is written for it
    if (!host.command_keys.empty()) writer.command_keys = keys;
    std::string why;
    const std::optional<Invocation> invocation =
        hook_invocation(request_.form, directory_, environment_.windows, why);
    const std::optional<Commands> commands =
        invocation ? commands_for(host, environment_, *invocation, why) : std::nullopt;
    if (!commands) {
      refuse(host, target->path, why, "");
      return;
    }
    const std::optional<FileBefore> before = read_for_rewrite(target->path, why);
    if (!before) {
      refuse(host, target->path, why, by_hand(writer, *target, *commands));
      return;
    }
    std::optional<std::string> after;
    if (target->location->layout == Layout::script) {
      if (before->text && names_this_hook(*before->text)) {
        unchanged(host, target->path);
        return;
      }
      if (before->text) {
        refuse(host, target->path,
               "a hook of your own is there; add a line that runs this one, before anything of "
               "your script reads its standard input (the event)",
               commands->main + "\n");
        return;
      }
      after = script_text(commands->main);
    } else {
      JsonSyntaxError error;
      std::optional<JsonText> text;
      // An empty file holds nothing to keep: it is written as a new one.
      const bool blank =
          !before->text || before->text->find_first_not_of(" \t\r\n") == std::string::npos;
      if (!blank) {
        text = JsonText::parse(*before->text, target->location->format == Format::jsonc, error);
        if (!text) {
          refuse(host, target->path,
                 "it is not valid JSON (line " + std::to_string(error.line) + ", column " +
                     std::to_string(error.column) + ": " + error.message + ")",
                 by_hand(writer, *target, *commands));
          return;
        }
      }
      json::value value = text ? text->value() : skeleton(host, *target);
      const std::vector<std::string> wired = wired_events(host, files);
      bool added = false;
      for (const std::string& event : events_for(host, target->location->layout)) {
        if (std::find(wired.begin(), wired.end(), event) != wired.end()) continue;
        if (!add_entry(
                writer, target->location->layout, value,
                {event, commands->main, matcher_for(host), kTimeoutSeconds, commands->windows})) {
          refuse(host, target->path,
                 std::string("its hooks are not where ") + std::string(host.name) +
                     " reads them (a member of another kind is in the way)",
                 by_hand(writer, *target, *commands));
          return;
        }
        added = true;
      }
      if (!added) {
        unchanged(host, target->path);
        return;
      }
      after = text ? text->rewrite(value) : JsonText::render_new(value);
    }
    if (!write(host, target->path, before->text, after,
               target->location->layout == Layout::script)) {
      return;
    }
    if (!request_.dry_run) {
      say(std::string(host.name) + ": wrote " + target->path + ": runs " + commands->main +
          (before->text ? " (the previous version is in " + target->path + ".bak)" : ""));
      after_writing(host, *target);
    }
  }

  void uninstall(const HostRow& host) {
    const std::vector<std::string> ours = our_commands(host, environment_, directory_);
    const auto is_ours = [&](const HookEntry& entry) {
      return std::find(ours.begin(), ours.end(), entry.command) != ours.end();
    };
    bool any = false;
    for (const Target& target : level_files(host, environment_, request_.project)) {
      if (target.location->format == Format::toml || !exists(target.path)) continue;
      std::string why;
      const std::optional<FileBefore> before = read_for_rewrite(target.path, why);
      if (!before || !before->text) {
        refuse(host, target.path, why, "");
        continue;
      }
      if (target.location->layout == Layout::script) {
        bool mine = false;
        for (const std::string& line : ours) mine = mine || *before->text == script_text(line);
        if (mine) {
          any = true;
          write(host, target.path, before->text, std::nullopt, true);
          if (!request_.dry_run) say(std::string(host.name) + ": removed " + target.path);
        }
        continue;
      }
      JsonSyntaxError error;
      const std::optional<JsonText> text =
          JsonText::parse(*before->text, target.location->format == Format::jsonc, error);
      if (!text) continue;  // --check reports it; nothing of ours can be told apart in it
      json::value value = text->value();
      const std::size_t removed = remove_entries(host, target.location->layout, value, is_ours);
      if (removed == 0) continue;
      any = true;
      // A "hooks" member the removal emptied goes too; a file left as a new one would be is
      // removed.
      if (json::object* root = value.if_object()) {
        const json::value* hooks = root->if_contains("hooks");
        const json::value* had = text->value().as_object().if_contains("hooks");
        if (hooks != nullptr && had != nullptr && *hooks != *had &&
            ((hooks->is_object() && hooks->as_object().empty()) ||
             (hooks->is_array() && hooks->as_array().empty()))) {
          root->erase("hooks");
        }
      }
      const bool empty = value == skeleton(host, target) || value == json::value(json::object());
      const std::optional<std::string> after =
          empty ? std::nullopt : std::optional<std::string>(text->rewrite(value));
      if (write(host, target.path, before->text, after, false) && !request_.dry_run) {
        say(std::string(host.name) + ": removed " + std::to_string(removed) +
            (removed == 1 ? " entry" : " entries") + " from " + target.path +
            (after ? "" : ", which held nothing else and is removed") +
            " (the previous version is in " + target.path + ".bak)");
      }
    }
    if (!any) say(std::string(host.name) + ": no entry written by --install; nothing changed");
  }

 private:
  // The events for which a file of this level already holds an entry that runs this hook: they
  // are left as they are.
  std::vector<std::string> wired_events(const HostRow& host, const std::vector<Target>& files) {
    std::vector<std::string> events;
    for (const Target& file : files) {
      if (file.location->layout == Layout::script) continue;
      const FileRead read = read_config_file(file.path);
      if (read.status != FileRead::Status::ok) continue;
      const Document document = parse_document(read.text, file.location->format);
      if (!document.value) continue;
      for (const HookEntry& entry : find_entries(host, file.location->layout, *document.value)) {
        if (names_this_hook(entry.command)) events.push_back(entry.event);
      }
    }
    return events;
  }

  // Writes the change, or prints it for a dry run; false when it could not be written.
  bool write(const HostRow& host, const std::string& path, const std::optional<std::string>& before,
             const std::optional<std::string>& after, bool executable) {
    if (request_.dry_run) {
      write_all(1, unified_diff(path, before, after));
      return true;
    }
    try {
      replace_file(path, after, executable);
      return true;
    } catch (const SystemError& error) {
      // The core reports errno on POSIX systems, a Windows error code on Windows.
#ifdef _WIN32
      constexpr OsError::Space kSpace = OsError::Space::windows;
#else
      constexpr OsError::Space kSpace = OsError::Space::posix;
#endif
      say(std::string(host.name) + ": " + path + " could not be written: " +
          describe({kSpace, error.error(), "replacing the file", error.path()}));
      status_ = 1;
      return false;
    }
  }

  void unchanged(const HostRow& host, const std::string& path) {
    say(std::string(host.name) + ": " + path + " already runs the hook; nothing changed");
    if (!request_.dry_run) after_writing(host, {});
  }

  void refuse(const HostRow& host, const std::string& path, const std::string& why,
              const std::string& entry) {
    say(std::string(host.name) + ": " +
        (path.empty() ? std::string("nothing changed") : path + " is not changed") + ": " + why +
        ".");
    if (!entry.empty()) write_all(1, "Add this by hand:\n" + entry);
    status_ = 1;
  }

  // What --check says of this host now, then each step the file alone cannot do.
  void after_writing(const HostRow& host, const std::optional<Target>& target) {
    const HostJudgement judgement = judge_host(host, environment_);
    std::vector<std::string> running;
    if (judgement.runs) running.emplace_back(host.name);
    write_all(1, render(judgement.findings, verdict(judgement.findings, running), false));
    std::vector<Gate> gates;
    if (target) {
      gates.push_back(target->location->gate);
    } else {
      for (const Target& file : level_files(host, environment_, request_.project))
        gates.push_back(file.location->gate);
    }
    for (const Gate gate : {Gate::trust, Gate::agent_selected, Gate::folder_trust}) {
      if (std::find(gates.begin(), gates.end(), gate) == gates.end()) continue;
      say(std::string("Next, ") + follow_up(host, gate));
    }
    if (!host.next_step.empty())
      say("Next, " + std::string(host.name) + ": " + std::string(host.next_step));
  }

  static std::string follow_up(const HostRow& host, Gate gate) {
    const std::string name(host.name);
    switch (gate) {
      case Gate::trust:
        return name + ": open `/hooks` in it and trust the new hook (or start it and choose " +
               "\"Trust all and continue\"); until then it skips the hook without a word, and a " +
               "hook changed later needs trusting again.";
      case Gate::agent_selected:
        return name + ": select the agent " + std::string(kAgent) + " (`kiro-cli chat --agent " +
               std::string(kAgent) + "`, or `/agent swap " + std::string(kAgent) +
               "` in a session): its hooks run only while it is the agent in use.";
      case Gate::folder_trust:
        return name + ": trust this folder when it asks: a project's settings are read only in a " +
               "trusted folder.";
      case Gate::none:
        break;
    }
    return "";
  }

  const InstallRequest& request_;
  const Environment& environment_;
  std::string directory_;
  int status_ = 0;
};

// A host counts for "all" when the directory of one of its files at that level exists.
bool present(const HostRow& host, const Environment& environment,
             const std::optional<std::string>& project) {
  for (const Target& file : level_files(host, environment, project)) {
    std::string dir = parent_path(file.path);
    if (file.location->directory || file.location->layout == Layout::script) dir = parent_path(dir);
    if (entry_at(dir) == Entry::directory) return true;
  }
  return false;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

int install(const InstallRequest& request, const Environment& environment) {
  std::vector<const HostRow*> hosts;
  for (const std::string& id : request.hosts) {
    if (id == "all") {
      for (const HostRow& host : host_rows()) {
        if (present(host, environment, request.project)) hosts.push_back(&host);
      }
      if (hosts.empty()) {
        say("No host's configuration directory was found, so nothing was wired: name the host "
            "(--install HOST).");
        return 1;
      }
      continue;
    }
    const HostRow* host = find_host(id);
    for (const HostRow& row : host_rows()) {
      if (host == nullptr && same_name(row.name, id)) host = &row;  // as --check's lines name it
    }
    if (host == nullptr) {
      std::string known;
      for (const HostRow& row : host_rows()) {
        known.push_back(' ');
        known.append(row.id);
      }
      write_all(2, "dravix-report-skill-usage: unknown host '" + id + "' (hosts:" + known +
                       ", all)\nTry '--help'.\n");
      return 2;
    }
    hosts.push_back(host);
  }
  const std::optional<RuntimeDirectory> directory = runtime_directory();
  if (!directory) {
    write_all(2, "dravix-report-skill-usage: this program's own directory cannot be found\n");
    return 1;
  }
  Installer installer(request, environment, directory->path);
  for (const HostRow* host : hosts) {
    if (request.uninstall) {
      installer.uninstall(*host);
    } else {
      installer.install(*host);
    }
  }
  if (request.dry_run) say("(dry run: nothing was written)");
  return installer.status();
}

}  // namespace dravix::native
