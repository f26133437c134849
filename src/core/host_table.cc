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
// file's "allowManagedHooksOnly" keeps only its own.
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
// a trusted folder. Time-outs are in milliseconds.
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
// Every *.json of the hooks directories, and the "hooks" of its settings files; all run. The
// command is "bash" ("powershell" on Windows); a matcher is compiled as ^(?:PATTERN)$.
constexpr std::string_view kCopilotShapes[] = {"copilot-cli", "claude-code"};
constexpr Location kCopilotFiles[] = {
    {user, Base::config_dir, "hooks", json, event_entries, true},
    {user, Base::config_dir, "config.json", json, event_entries},
    {project, Base::project, ".github/hooks", json, event_entries, true},
    {project, Base::project, ".github/copilot/settings.json", json, event_entries},
    {local, Base::project, ".github/copilot/settings.local.json", json, event_entries},
};
constexpr ToolSample kCopilotTools[] = {
    {"postToolUse", Route::skill, "skill"},
    {"postToolUse", Route::shell, "bash"},
    {"postToolUse", Route::mcp, "dravix-query_run"},
};

// --- VS Code (Copilot agent) -----------------------------------------------------------------
// Reads its own hook files and Claude Code's settings files; it ignores matchers.
constexpr std::string_view kVscodeShapes[] = {"claude-code"};
constexpr Location kVscodeFiles[] = {
    {project, Base::project, ".github/hooks", json, event_entries, true},
    {local, Base::project, ".claude/settings.local.json", json, event_groups},
    {project, Base::project, ".claude/settings.json", json, event_groups},
    {user, Base::home, ".claude/settings.json", json, event_groups},
};
constexpr ToolSample kVscodeTools[] = {
    {"PostToolUse", Route::shell, "run_in_terminal"},
    {"PostToolUse", Route::mcp, "mcp_dravix_query_run"},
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

constexpr HostRow kRows[] = {
    {"claude-code",
     "Claude Code",
     kClaudeShapes,
     "CLAUDE_CONFIG_DIR",
     ".claude",
     kClaudeFiles,
     true,
     kClaudeTools,
     kCommand,
     {},
     "timeout",
     1,
     600,
     MatcherRule::claude,
     kClaudeSwitches,
     {},
     Shell::git_bash},
    {"codex",
     "Codex CLI",
     kCodexShapes,
     "CODEX_HOME",
     ".codex",
     kCodexFiles,
     true,
     kCodexTools,
     kCommand,
     "commandWindows",
     "timeout",
     1,
     600,
     MatcherRule::claude,
     kCodexSwitches,
     {}},
    {"gemini-cli",
     "Gemini CLI",
     kGeminiShapes,
     {},
     ".gemini",
     kGeminiFiles,
     true,
     kGeminiTools,
     kCommand,
     {},
     "timeout",
     0.001,
     60,
     MatcherRule::regex_search,
     kGeminiSwitches,
     {}},
    {"cursor",
     "Cursor",
     kCursorShapes,
     {},
     ".cursor",
     kCursorFiles,
     true,
     kCursorTools,
     kCommand,
     {},
     "timeout",
     1,
     0,
     MatcherRule::regex_search,
     {},
     "claude-code"},
    {"copilot-cli",
     "GitHub Copilot CLI",
     kCopilotShapes,
     "COPILOT_HOME",
     ".copilot",
     kCopilotFiles,
     true,
     kCopilotTools,
     kBash,
     "powershell",
     "timeoutSec",
     1,
     30,
     MatcherRule::regex_anchored,
     {},
     {},
     Shell::git_bash},
    {"vscode",
     "VS Code (Copilot agent)",
     kVscodeShapes,
     {},
     {},
     kVscodeFiles,
     true,
     kVscodeTools,
     kCommandOrBash,
     {},
     "timeout",
     1,
     30,
     MatcherRule::ignored,
     {},
     {}},
    {"amazon-q",
     "Amazon Q Developer CLI / Kiro",
     kKiroShapes,
     {},
     {},
     kKiroFiles,
     true,
     kKiroTools,
     kCommand,
     {},
     "timeout_ms",
     0.001,
     30,
     MatcherRule::tool_list,
     {},
     {}},
    {"cline",
     "Cline",
     kClineShapes,
     {},
     {},
     kClineFiles,
     true,
     kClineTools,
     {},
     {},
     {},
     1,
     0,
     MatcherRule::none,
     {},
     {}},
    {"windsurf",
     "Windsurf",
     kWindsurfShapes,
     {},
     {},
     kWindsurfFiles,
     true,
     kWindsurfTools,
     kCommand,
     {},
     {},
     1,
     0,
     MatcherRule::none,
     {},
     {}},
    {"factory-droid",
     "Factory Droid",
     kDroidShapes,
     {},
     ".factory",
     kDroidFiles,
     true,
     kDroidTools,
     kCommand,
     {},
     "timeout",
     1,
     60,
     MatcherRule::claude,
     {},
     {}},
};

}  // namespace

std::span<const HostRow> host_rows() { return kRows; }

const HostRow* find_host(std::string_view id) {
  for (const HostRow& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace dravix
