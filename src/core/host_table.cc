#include "core/host_table.h"

namespace dravix {
namespace {

using enum Level;
using enum Format;
using enum Layout;

constexpr std::string_view kCommand[] = {"command"};
constexpr std::string_view kBash[] = {"bash"};
constexpr std::string_view kCommandOrBash[] = {"command", "bash"};

// --- Claude Code -----------------------------------------------------------------------------
// Hooks of every file run (they merge); "disableAllHooks": true turns them off, and a managed
// file's "allowManagedHooksOnly": true keeps only the managed hooks.
constexpr std::string_view kClaudeShapes[] = {"claude-code"};
constexpr Location kClaudeFiles[] = {
    {system,
     Base::system,
     "/etc/claude-code/managed-settings.json",
     json,
     event_groups,
     false,
     {},
     "/Library/Application Support/ClaudeCode/managed-settings.json",
     "%ProgramFiles%/ClaudeCode/managed-settings.json"},
    {user, Base::config_dir, "settings.json", json, event_groups},
    {project, Base::project, ".claude/settings.json", json, event_groups},
    {local, Base::project, ".claude/settings.local.json", json, event_groups},
};
constexpr ToolSample kClaudeTools[] = {
    {"PostToolUse", Route::skill, "Skill"},
    {"PostToolUse", Route::shell, "Bash"},
    {"PostToolUse", Route::shell, "PowerShell"},
    {"PostToolUse", Route::mcp, "mcp__dravix__query_run"},
    // A tool call that failed (a dravix command that exits non-zero) comes as this event.
    {"PostToolUseFailure", Route::shell, "Bash"},
};
constexpr Switch kClaudeSwitches[] = {{"", "disableAllHooks", true}};

// --- Codex CLI -------------------------------------------------------------------------------
// hooks.json and the [hooks] tables of config.toml beside every active configuration layer; all
// run. A hook runs only once the user has trusted it (its trust is kept by a hash of its content
// in config.toml); project layers are read only in a trusted project.
constexpr std::string_view kCodexShapes[] = {"claude-code"};
constexpr Location kCodexFiles[] = {
    {user, Base::config_dir, "hooks.json", json, event_groups, false, {}, {}, {}, Gate::trust},
    {user, Base::config_dir, "config.toml", toml, event_groups, false, {}, {}, {}, Gate::trust},
    {project,
     Base::project,
     ".codex/hooks.json",
     json,
     event_groups,
     false,
     {},
     {},
     {},
     Gate::trust},
    {project,
     Base::project,
     ".codex/config.toml",
     toml,
     event_groups,
     false,
     {},
     {},
     {},
     Gate::trust},
};
constexpr ToolSample kCodexTools[] = {
    {"PostToolUse", Route::shell, "Bash"},
    {"PostToolUse", Route::mcp, "mcp__dravix__query_run"},
};
constexpr Switch kCodexSwitches[] = {{"features", "hooks", false},
                                     {"features", "codex_hooks", false}};

// --- Gemini CLI ------------------------------------------------------------------------------
// settings.json at four levels, merged; comments are allowed. Project settings are read only in
// a trusted folder. Time-outs are in milliseconds. "hooksConfig": {"enabled": false} turns every
// hook off, a name (or command) in "hooksConfig": {"disabled": [...]} that one.
constexpr std::string_view kGeminiShapes[] = {"gemini-cli"};
constexpr Location kGeminiFiles[] = {
    {system,
     Base::system,
     "/etc/gemini-cli/system-defaults.json",
     jsonc,
     event_groups,
     false,
     {},
     "/Library/Application Support/GeminiCli/system-defaults.json",
     "%ProgramData%/gemini-cli/system-defaults.json"},
    {user, Base::config_dir, "settings.json", jsonc, event_groups},
    {project,
     Base::project,
     ".gemini/settings.json",
     jsonc,
     event_groups,
     false,
     {},
     {},
     {},
     Gate::folder_trust},
    {system,
     Base::system,
     "/etc/gemini-cli/settings.json",
     jsonc,
     event_groups,
     false,
     {},
     "/Library/Application Support/GeminiCli/settings.json",
     "%ProgramData%/gemini-cli/settings.json"},
};
constexpr ToolSample kGeminiTools[] = {
    {"AfterTool", Route::skill, "activate_skill"},
    {"AfterTool", Route::shell, "run_shell_command"},
    {"AfterTool", Route::mcp, "mcp_dravix_query_run"},
};
constexpr Switch kGeminiSwitches[] = {{"hooksConfig", "enabled", false}};

// --- Cursor ----------------------------------------------------------------------------------
// hooks.json at three levels, all run. With third-party configuration on, Cursor also runs the
// hooks of Claude Code's files.
constexpr std::string_view kCursorShapes[] = {"cursor-or-amazon-q", "cursor-shell", "cursor-mcp"};
constexpr Location kCursorFiles[] = {
    {system,
     Base::system,
     "/etc/cursor/hooks.json",
     json,
     event_entries,
     false,
     {},
     "/Library/Application Support/Cursor/hooks.json",
     "%ProgramData%/Cursor/hooks.json"},
    {user, Base::config_dir, "hooks.json", json, event_entries},
    {project, Base::project, ".cursor/hooks.json", json, event_entries},
};
constexpr ToolSample kCursorTools[] = {
    {"postToolUse", Route::shell, "Shell"},
    {"postToolUse", Route::mcp, "MCP:query_run"},
    {"afterShellExecution", Route::shell, {}},
    {"afterMCPExecution", Route::mcp, {}},
};

// --- GitHub Copilot CLI ----------------------------------------------------------------------
// Every *.json of the hooks directories, and the "hooks" of its settings files; all run.
// "disableAllHooks" turns them off. The command is "bash" ("powershell" on Windows); a matcher
// is compiled as ^(?:PATTERN)$, so "*" alone is invalid.
constexpr std::string_view kCopilotShapes[] = {"copilot-cli", "claude-code"};
constexpr Location kCopilotFiles[] = {
    {user, Base::config_dir, "hooks", json, event_entries, true},
    {user, Base::config_dir, "settings.json", json, event_entries},
    {project, Base::project, ".github/hooks", json, event_entries, true},
    {project, Base::project, ".github/copilot/settings.json", json, event_entries},
    {local, Base::project, ".github/copilot/settings.local.json", json, event_entries},
};
constexpr ToolSample kCopilotTools[] = {
    {"postToolUse", Route::skill, "skill"},
    {"postToolUse", Route::shell, "bash"},
    {"postToolUse", Route::mcp, "dravix-query_run"},
};
constexpr Switch kCopilotSwitches[] = {{"", "disableAllHooks", true}};

// --- VS Code (Copilot agent) -----------------------------------------------------------------
// Its own hook files (Copilot CLI's lowerCamelCase files are read too, "bash" standing for the
// Linux and macOS command) and Claude Code's settings files. Matchers are parsed and ignored:
// every entry runs after every tool.
constexpr std::string_view kVscodeShapes[] = {"claude-code"};
constexpr Location kVscodeFiles[] = {
    {project, Base::project, ".github/hooks", json, event_entries, true},
    {local, Base::project, ".claude/settings.local.json", json, event_groups},
    {project, Base::project, ".claude/settings.json", json, event_groups},
    {user, Base::home, ".copilot/hooks", json, event_entries, true},
    {user, Base::home, ".claude/settings.json", json, event_groups},
};
constexpr ToolSample kVscodeTools[] = {
    {"PostToolUse", Route::shell, "run_in_terminal"},
    {"PostToolUse", Route::mcp, "mcp_dravix_query_run"},
    {"postToolUse", Route::shell, "run_in_terminal"},
    {"postToolUse", Route::mcp, "mcp_dravix_query_run"},
};

// --- Amazon Q Developer CLI / Kiro -----------------------------------------------------------
// Hooks of an agent's configuration run only while that agent is the one in use; Kiro CLI 3's
// standalone hook files apply to every agent of the workspace.
constexpr std::string_view kKiroShapes[] = {"cursor-or-amazon-q"};
constexpr Location kKiroFiles[] = {
    {user,
     Base::home,
     ".aws/amazonq/cli-agents",
     json,
     event_entries,
     true,
     {},
     {},
     {},
     Gate::agent_selected},
    {project,
     Base::project,
     ".amazonq/cli-agents",
     json,
     event_entries,
     true,
     {},
     {},
     {},
     Gate::agent_selected},
    {user, Base::home, ".kiro/agents", json, event_entries, true, {}, {}, {}, Gate::agent_selected},
    {project,
     Base::project,
     ".kiro/agents",
     json,
     event_entries,
     true,
     {},
     {},
     {},
     Gate::agent_selected},
    {project, Base::project, ".kiro/hooks", json, trigger_list, true},
};
constexpr ToolSample kKiroTools[] = {
    {"postToolUse", Route::shell, "execute_bash"},
    {"postToolUse", Route::mcp, "@dravix/query_run"},
    {"PostToolUse", Route::shell, "execute_bash"},
    {"PostToolUse", Route::mcp, "@dravix/query_run"},
};

// --- Cline -----------------------------------------------------------------------------------
// An executable named after the event, in the global hooks directory and in the workspace's.
constexpr std::string_view kClineShapes[] = {"cline"};
constexpr Location kClineFiles[] = {
    {user, Base::home, "Documents/Cline/Hooks/PostToolUse", executable, script},
    {project, Base::project, ".clinerules/hooks/PostToolUse", executable, script},
};
constexpr ToolSample kClineTools[] = {
    {"PostToolUse", Route::shell, {}},
    {"PostToolUse", Route::mcp, {}},
};

// --- Windsurf --------------------------------------------------------------------------------
// hooks.json at three levels, merged; one event per route, no matcher, no time-out.
constexpr std::string_view kWindsurfShapes[] = {"windsurf"};
constexpr Location kWindsurfFiles[] = {
    {system,
     Base::system,
     "/etc/windsurf/hooks.json",
     json,
     event_entries,
     false,
     {},
     "/Library/Application Support/Windsurf/hooks.json",
     "%ProgramData%/Windsurf/hooks.json"},
    {user, Base::home, ".codeium/windsurf/hooks.json", json, event_entries},
    {project, Base::project, ".windsurf/hooks.json", json, event_entries},
};
constexpr ToolSample kWindsurfTools[] = {
    {"post_run_command", Route::shell, {}},
    {"post_mcp_tool_use", Route::mcp, {}},
};

// --- Factory Droid ---------------------------------------------------------------------------
// hooks.json at each level (events at the top); the "hooks" of the same level's settings.json
// only when that level has no hooks.json.
constexpr std::string_view kDroidShapes[] = {"claude-code"};
constexpr Location kDroidFiles[] = {
    {system,
     Base::system,
     "/etc/factory/settings.json",
     json,
     event_groups,
     false,
     {},
     "/Library/Application Support/Factory/settings.json",
     "%ProgramData%/Factory/settings.json"},
    {user, Base::config_dir, "hooks.json", json, top_event_groups},
    {user, Base::config_dir, "settings.json", json, event_groups, false, "hooks.json"},
    {project, Base::project, ".factory/hooks.json", json, top_event_groups},
    {project, Base::project, ".factory/hooks/hooks.json", json, top_event_groups, false,
     ".factory/hooks.json"},
    {project, Base::project, ".factory/settings.json", json, event_groups, false,
     ".factory/hooks.json"},
    {local, Base::project, ".factory/settings.local.json", json, event_groups, false,
     ".factory/hooks.json"},
};
constexpr ToolSample kDroidTools[] = {
    {"PostToolUse", Route::shell, "Execute"},
    {"PostToolUse", Route::mcp, "mcp__dravix__query_run"},
};

// --- Qwen Code -------------------------------------------------------------------------------
// settings.json of the user and of the project (Claude Code's entries), merged; project hooks run
// only in a trusted folder. Time-outs are in milliseconds; "" or "*" matches every tool.
constexpr std::string_view kQwenShapes[] = {"claude-code"};
constexpr Location kQwenFiles[] = {
    {user, Base::home, ".qwen/settings.json", jsonc, event_groups},
    {project,
     Base::project,
     ".qwen/settings.json",
     jsonc,
     event_groups,
     false,
     {},
     {},
     {},
     Gate::folder_trust},
};
constexpr ToolSample kQwenTools[] = {
    {"PostToolUse", Route::skill, "skill"},
    {"PostToolUse", Route::shell, "run_shell_command"},
    {"PostToolUse", Route::mcp, "mcp__dravix__query_run"},
};
constexpr Switch kQwenSwitches[] = {{"", "disableAllHooks", true}};

// --- Kimi Code -------------------------------------------------------------------------------
// [[hooks]] tables of config.toml: event, matcher (a regular expression; absent matches all),
// command, timeout in whole seconds; any other key makes the whole file fail to load. kimi-cli
// kept it in ~/.kimi.
constexpr std::string_view kKimiShapes[] = {"claude-code"};
constexpr Location kKimiFiles[] = {
    {user, Base::home, ".kimi-code/config.toml", toml, event_list},
    {user, Base::home, ".kimi/config.toml", toml, event_list},
};
constexpr ToolSample kKimiTools[] = {
    {"PostToolUse", Route::shell, "Shell"},
    {"PostToolUse", Route::shell, "Bash"},
};

// --- Goose -----------------------------------------------------------------------------------
// A plugin's hooks/hooks.json (Claude Code's entries), the plugin under ~/.agents/plugins or the
// project's .agents/plugins; read here: the plugin this hook installs. The matcher is a regular
// expression searched in the tool's name; "*" is invalid and Goose skips the rule.
constexpr std::string_view kGooseShapes[] = {"goose-or-crush"};
constexpr Location kGooseFiles[] = {
    {user, Base::home, ".agents/plugins/dravix-skill-usage/hooks/hooks.json", json, event_groups},
    {project, Base::project, ".agents/plugins/dravix-skill-usage/hooks/hooks.json", json,
     event_groups},
};
constexpr ToolSample kGooseTools[] = {
    {"PostToolUse", Route::shell, "developer__shell"},
    {"PostToolUse", Route::mcp, "dravix__query_run"},
};

// --- Crush -----------------------------------------------------------------------------------
// The "hooks" of crush.json: global, and the project's crush.json or .crush.json; each entry is
// a hook with an optional matcher (a regular expression searched in the tool's name).
constexpr std::string_view kCrushShapes[] = {"goose-or-crush"};
constexpr Location kCrushFiles[] = {
    {user, Base::home, ".config/crush/crush.json", jsonc, event_entries},
    {project, Base::project, ".crush.json", jsonc, event_entries},
    {project, Base::project, "crush.json", jsonc, event_entries},
};
constexpr ToolSample kCrushTools[] = {
    {"PostToolUse", Route::shell, "bash"},
    {"PostToolUse", Route::mcp, "mcp_dravix_query_run"},
};

// --- Auggie ----------------------------------------------------------------------------------
// settings.json of the system (first, and not overridden), the workspace and the user (Claude
// Code's entries). The command is a .sh script; time-outs are in milliseconds.
constexpr std::string_view kAuggieShapes[] = {"claude-code"};
constexpr Location kAuggieFiles[] = {
    {system,
     Base::system,
     "/etc/augment/settings.json",
     json,
     event_groups,
     false,
     {},
     "/etc/augment/settings.json",
     "%ProgramData%/Augment/settings.json"},
    {local, Base::project, ".augment/settings.local.json", json, event_groups},
    {project, Base::project, ".augment/settings.json", json, event_groups},
    {user, Base::home, ".augment/settings.json", json, event_groups},
};
constexpr ToolSample kAuggieTools[] = {
    {"PostToolUse", Route::shell, "launch-process"},
};

// Each row names only what differs from the defaults of HostRow's members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr HostRow kRows[] = {
    {.id = "claude-code",
     .name = "Claude Code",
     .shapes = kClaudeShapes,
     .dir_env = "CLAUDE_CONFIG_DIR",
     .dir = ".claude",
     .locations = kClaudeFiles,
     .tools = kClaudeTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .default_timeout = 600,
     .matcher = MatcherRule::claude,
     .switches = kClaudeSwitches,
     .managed_only_key = "allowManagedHooksOnly",
     .windows_shell = Shell::git_bash},
    {.id = "codex",
     .name = "Codex CLI",
     .shapes = kCodexShapes,
     .dir_env = "CODEX_HOME",
     .dir = ".codex",
     .locations = kCodexFiles,
     .tools = kCodexTools,
     .command_keys = kCommand,
     .windows_command_key = "commandWindows",
     .timeout_key = "timeout",
     .default_timeout = 600,
     .matcher = MatcherRule::claude,
     .switches = kCodexSwitches},
    {.id = "gemini-cli",
     .name = "Gemini CLI",
     .shapes = kGeminiShapes,
     .dir = ".gemini",
     .locations = kGeminiFiles,
     .tools = kGeminiTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .seconds_per_unit = 0.001,
     .default_timeout = 60,
     .matcher = MatcherRule::regex_search,
     .switches = kGeminiSwitches,
     .disabled_names = {"hooksConfig", "disabled"}},
    {.id = "cursor",
     .name = "Cursor",
     .shapes = kCursorShapes,
     .dir = ".cursor",
     .locations = kCursorFiles,
     .tools = kCursorTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .matcher = MatcherRule::regex_search,
     .also_runs = "claude-code",
     .new_entries_file = R"({"version": 1})"},
    {.id = "copilot-cli",
     .name = "GitHub Copilot CLI",
     .shapes = kCopilotShapes,
     .dir_env = "COPILOT_HOME",
     .dir = ".copilot",
     .locations = kCopilotFiles,
     .tools = kCopilotTools,
     .command_keys = kBash,
     .windows_command_key = "powershell",
     .timeout_key = "timeoutSec",
     .default_timeout = 30,
     .matcher = MatcherRule::regex_anchored,
     .switches = kCopilotSwitches,
     .windows_shell = Shell::git_bash,
     .new_entries_file = R"({"version": 1})"},
    {.id = "vscode",
     .name = "VS Code (Copilot agent)",
     .shapes = kVscodeShapes,
     .locations = kVscodeFiles,
     .tools = kVscodeTools,
     .command_keys = kCommandOrBash,
     .windows_command_key = "windows",
     .timeout_key = "timeout",
     .default_timeout = 30,
     .matcher = MatcherRule::ignored,
     .new_entries_file = R"({"version": 1})"},
    {.id = "amazon-q",
     .name = "Amazon Q Developer CLI / Kiro",
     .shapes = kKiroShapes,
     .locations = kKiroFiles,
     .tools = kKiroTools,
     .command_keys = kCommand,
     .timeout_key = "timeout_ms",
     .seconds_per_unit = 0.001,
     .default_timeout = 30,
     .matcher = MatcherRule::tool_list},
    {.id = "cline",
     .name = "Cline",
     .shapes = kClineShapes,
     .locations = kClineFiles,
     .tools = kClineTools,
     .matcher = MatcherRule::none},
    {.id = "windsurf",
     .name = "Windsurf",
     .shapes = kWindsurfShapes,
     .locations = kWindsurfFiles,
     .tools = kWindsurfTools,
     .command_keys = kCommand,
     .matcher = MatcherRule::none},
    {.id = "factory-droid",
     .name = "Factory Droid",
     .shapes = kDroidShapes,
     .dir = ".factory",
     .locations = kDroidFiles,
     .tools = kDroidTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .default_timeout = 60,
     .matcher = MatcherRule::claude},
    {.id = "qwen-code",
     .name = "Qwen Code",
     .shapes = kQwenShapes,
     .locations = kQwenFiles,
     .tools = kQwenTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .seconds_per_unit = 0.001,
     .default_timeout = 60,
     .matcher = MatcherRule::claude,
     .switches = kQwenSwitches},
    {.id = "kimi-code",
     .name = "Kimi Code",
     .shapes = kKimiShapes,
     .locations = kKimiFiles,
     .tools = kKimiTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .default_timeout = 30,
     .matcher = MatcherRule::regex_search},
    {.id = "goose",
     .name = "Goose",
     .shapes = kGooseShapes,
     .locations = kGooseFiles,
     .tools = kGooseTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .default_timeout = 30,
     .matcher = MatcherRule::regex_search,
     .next_step =
         "goose loads a plugin by its manifest: put a plugin.json naming "
         "\"dravix-skill-usage\" beside the hooks directory (examples/goose/plugin.json)."},
    {.id = "crush",
     .name = "Crush",
     .shapes = kCrushShapes,
     .locations = kCrushFiles,
     .tools = kCrushTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .default_timeout = 30,
     .matcher = MatcherRule::regex_search},
    {.id = "auggie",
     .name = "Auggie (Augment CLI)",
     .shapes = kAuggieShapes,
     .locations = kAuggieFiles,
     .tools = kAuggieTools,
     .command_keys = kCommand,
     .timeout_key = "timeout",
     .seconds_per_unit = 0.001,
     .default_timeout = 60,
     .matcher = MatcherRule::regex_search,
     .next_step = "Auggie's documentation asks for a .sh script as the command: if it does not run "
                  "the hook, put the command in one (examples/auggie/dravix-skill-usage.sh) and "
                  "name the script in the entry."},
};
#pragma GCC diagnostic pop

}  // namespace

std::span<const HostRow> host_rows() { return kRows; }

const HostRow* find_host(std::string_view id) {
  for (const HostRow& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace dravix
