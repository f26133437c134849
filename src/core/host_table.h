// The agent hosts as one table: one row per host, under the one id used on the command line, in
// examples/<id>/ and in the tests. A row holds the event shapes the host sends (rows of
// host_shapes(), the unit of recognition) and its wiring: every file it reads hooks from, in the
// order it reads them, how a hook entry is spelled there, how its matcher is read and what turns
// a hook off. Both --check and --install read these rows; nothing else knows a host's files.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/hosts.h"

namespace dravix {

// Who a file belongs to, from the widest to the narrowest.
enum class Level : unsigned char { system, user, project, local };

// Where a location's path starts.
enum class Base : unsigned char {
  config_dir,  // the host's configuration directory: $<dir_env> when set, else <home>/<dir>
  home,        // the home directory
  project,     // the working directory, and each directory above it up to the repository root
  system,      // an absolute path, one per platform
};

enum class Format : unsigned char {
  json,        // strict JSON
  jsonc,       // JSON with // and /* */ comments
  toml,        // TOML
  executable,  // the file itself is the hook: a program the host runs
};

// How hook entries stand in a parsed file.
enum class Layout : unsigned char {
  // hooks.<event>: [{matcher, hooks: [{type, <command>, <timeout>}]}]
  event_groups,
  // <event>: [{matcher, hooks: [...]}] at the top level, no "hooks" member
  top_event_groups,
  // hooks.<event>: [{matcher?, <command>, <timeout>}]
  event_entries,
  // hooks: [{trigger: <event>, matcher, action: {type: "command", command}, <timeout>}]
  trigger_list,
  // hooks: [{event: <event>, matcher?, <command>, <timeout>}] (TOML's [[hooks]] tables); no other
  // member is written, a host may refuse one it does not know
  event_list,
  // no entries: the file is run as a program when it is named after an event
  script,
};

// How a host reads an entry's matcher against a tool's name.
enum class MatcherRule : unsigned char {
  none,     // there is no matcher: every call of the event runs the hook
  ignored,  // a matcher may be written, the host ignores it
  // absent, "" or "*": every tool; only letters, digits, '_' and '|': exact names; otherwise a
  // regular expression searched anywhere in the name
  claude,
  regex_search,    // absent or "": every tool; otherwise a regular expression searched in the name
  regex_anchored,  // compiled as ^(?:PATTERN)$; "*" is an invalid pattern and the entry is skipped
  // absent or "*": every tool; "@builtin": every built-in tool; "@<server>": every tool of that
  // MCP server; otherwise an exact tool name, or a glob with '*' ("@server/tool_*")
  tool_list,
};

// What can keep a wired hook from running that the file alone cannot settle.
enum class Gate : unsigned char {
  none,
  trust,           // the user must trust the hook in the host before it runs
  agent_selected,  // the hooks belong to an agent that must be the one in use
  folder_trust,    // project files are read only in a folder the user trusted
};

// One place a host reads hooks from. Paths use '/'; the reader turns them into the platform's.
struct Location {
  Level level;
  Base base;
  std::string_view path;  // relative to the base; for Base::system the Linux path
  Format format;
  Layout layout;
  bool directory = false;  // a directory: each *.json file in it is one file of this kind
  // The host reads this file only when the named sibling (same base, relative path) is absent.
  std::string_view unless_present = {};
  std::string_view macos_path = {};    // Base::system on macOS
  std::string_view windows_path = {};  // Base::system on Windows (may start with %ProgramData%)
  Gate gate = Gate::none;              // what the host asks before it runs hooks from here
};

// A tool the hook reads for this host, as the host names it in the event that carries it: a
// matcher that lets each one through lets every route through.
struct ToolSample {
  std::string_view event;
  Route route;
  std::string_view tool;
};

// A switch in a host's file that turns hooks off.
struct Switch {
  std::string_view section;  // the object that holds it ("" for the top level)
  std::string_view key;
  bool off_when;  // the value that turns the hooks off
  // Only in files of this level or wider does the switch count (Level::local: any file).
  Level widest = Level::local;
};

// The shells hosts run a hook's command line with: a POSIX sh; Git Bash on Windows (POSIX rules,
// a Windows path with forward slashes); PowerShell; cmd.exe.
enum class Shell : unsigned char { sh, git_bash, powershell, cmd };

// A list of hook names (or commands) that are not run.
struct NameList {
  std::string_view section;  // the object that holds it
  std::string_view key;
};

struct HostRow {
  std::string_view id;                       // command-line name, examples/<id>/, test id
  std::string_view name;                     // display name
  std::span<const std::string_view> shapes;  // names of host_shapes() rows this host sends
  std::string_view dir_env;  // the environment variable that moves the configuration directory
  std::string_view dir;      // the configuration directory below the home directory
  // In the order the host reads them. The hooks of every file run (they add up); a file that
  // another replaces says so (Location::unless_present).
  std::span<const Location> locations;
  std::span<const ToolSample> tools;  // events that run after tool calls, with their tools
  // Where the command line stands in an entry: the first of these present.
  std::span<const std::string_view> command_keys;
  std::string_view windows_command_key;  // the command used on Windows instead, if any (run
                                         // by PowerShell)
  std::string_view timeout_key;
  double seconds_per_unit = 1;  // 1 for seconds, 0.001 for milliseconds
  double default_timeout = 0;   // seconds allowed when the entry names none; 0: no limit known
  MatcherRule matcher = MatcherRule::none;
  std::span<const Switch> switches;
  // true in a system file: only the system files' hooks run
  std::string_view managed_only_key;
  NameList disabled_names;     // hooks named there do not run
  std::string_view also_runs;  // the id of another host whose entries this host runs too
  // The shell that runs the command under command_keys on Windows (elsewhere: sh).
  Shell windows_shell = Shell::cmd;
  // What a new file of hook entries (Layout::event_entries) holds besides them, as JSON text:
  // {"version": 1} where the host asks for it.
  std::string_view new_entries_file = {};
  // A step the hook's entry alone does not make, told after --install writes it.
  std::string_view next_step = {};
};

std::span<const HostRow> host_rows();

// The row with that id, or nullptr.
const HostRow* find_host(std::string_view id);

// The hook's own bound on a report, in seconds: a host time-out must be above it.
inline constexpr double kHookBoundSeconds = 10;
// A time-out at or below this many seconds works, but leaves little room.
inline constexpr double kTightTimeoutSeconds = 12;

}  // namespace dravix
