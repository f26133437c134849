#include "core/hosts.h"

#include "core/tables.h"

namespace dravix {
namespace {

constexpr std::string_view kCommand[] = {"command"};
constexpr std::string_view kCommandThenSkill[] = {"command", "skill"};
constexpr std::string_view kSkill[] = {"skill"};
constexpr std::string_view kName[] = {"name"};
constexpr std::string_view kToolName[] = {"tool_name"};
constexpr std::string_view kCommandLine[] = {"command_line"};
constexpr std::string_view kMcpToolName[] = {"mcp_tool_name"};

// Claude Code and Codex CLI, and the hosts that send their shape: GitHub Copilot CLI's
// "PostToolUse" hooks, VS Code's agent (it runs the hooks of ~/.claude/settings.json), Factory
// Droid, Qwen Code, Kimi Code and Auggie. Their shell tools are the rows of kShellTools.
constexpr ToolRow kClaudeCode[] = {
    {"Skill", false, Route::skill, kCommandThenSkill, McpName::none, 0, true},
    {kMcpToolPrefix, true, Route::mcp, {}, McpName::last_piece, 0, true},
    {"Bash", false, Route::shell, kCommand, McpName::none, 0, true},
    {"skill", false, Route::skill, kSkill},                // Qwen Code
    {"mcp_", true, Route::mcp, {}, McpName::suffix, '_'},  // VS Code: mcp_<server>_<tool>
};

// Each name is a shell tool of the hosts named and nothing else anywhere; the command line stands
// in the arguments' "command".
constexpr ToolRow kShellTools[] = {
    {"Bash", false, Route::shell, kCommand},        // Kimi Code; Claude Code's own row comes first
    {"PowerShell", false, Route::shell, kCommand},  // Claude Code on Windows
    {"run_in_terminal", false, Route::shell, kCommand},    // VS Code
    {"Execute", false, Route::shell, kCommand},            // Factory Droid
    {"run_shell_command", false, Route::shell, kCommand},  // Gemini CLI, Qwen Code
    {"Shell", false, Route::shell, kCommand},              // Cursor, Kimi Code
    {"execute_bash", false, Route::shell, kCommand},       // Amazon Q Developer CLI / Kiro
    {"bash", false, Route::shell, kCommand},               // GitHub Copilot CLI, Crush
    {"execute_command", false, Route::shell, kCommand},    // Cline
    {"developer__shell", false, Route::shell, kCommand},   // Goose
    {"launch-process", false, Route::shell, kCommand},     // Auggie
};

constexpr ToolRow kGemini[] = {
    {"activate_skill", false, Route::skill, kName},
    {"mcp_", true, Route::mcp, {}, McpName::suffix, '_'},  // mcp_<server>_<tool>
    {"", true, Route::mcp, {}, McpName::cut_piece},        // older builds: <server>__<tool>
};

// Cursor's postToolUse and Amazon Q Developer CLI / Kiro share the event name and the shape.
constexpr ToolRow kPostToolUse[] = {
    {"MCP:", true, Route::mcp, {}, McpName::suffix, ':'},  // Cursor: MCP:<tool>
    {"@", true, Route::mcp, {}, McpName::suffix, '/'},     // Amazon Q: @<server>/<tool>
};

constexpr ToolRow kCursorShell[] = {{"", true, Route::shell, kCommand}};
constexpr ToolRow kCursorMcp[] = {{"", true, Route::mcp, {}, McpName::whole}};

constexpr ToolRow kCopilot[] = {
    {"skill", false, Route::skill, kSkill},
    {"", true, Route::mcp, {}, McpName::suffix, '-'},  // <server>-<tool>
};

constexpr ToolRow kCline[] = {
    {"use_mcp_tool", false, Route::mcp, kToolName, McpName::member},
};

constexpr ToolRow kWindsurf[] = {
    {"post_run_command", false, Route::shell, kCommandLine},
    {"post_mcp_tool_use", false, Route::mcp, kMcpToolName, McpName::member},
};

// Goose and Crush name the event in "event". Crush names an MCP tool mcp_<server>_<tool>, Goose
// <extension>__<tool>.
constexpr ToolRow kEventMember[] = {
    {"mcp_", true, Route::mcp, {}, McpName::suffix, '_'},
    {"", true, Route::mcp, {}, McpName::cut_piece},
};

const Shape kShapes[] = {
    {"cline",
     {"hookName"},
     "PostToolUse",
     {"postToolUse", "toolName"},
     {"postToolUse", "parameters"},
     false,
     kCline},
    {"windsurf",
     {"agent_action_name"},
     "",
     {"agent_action_name"},
     {"tool_info"},
     false,
     kWindsurf,
     false},
    {"copilot-cli", {"toolName"}, "", {"toolName"}, {"toolArgs"}, true, kCopilot},
    {"gemini-cli", {"hook_event_name"}, "AfterTool", {"tool_name"}, {"tool_input"}, false, kGemini},
    {"cursor-shell", {"hook_event_name"}, "afterShellExecution", {}, {}, false, kCursorShell},
    {"cursor-mcp",
     {"hook_event_name"},
     "afterMCPExecution",
     {"tool_name"},
     {},
     false,
     kCursorMcp,
     false},
    {"cursor-or-amazon-q",
     {"hook_event_name"},
     "postToolUse",
     {"tool_name"},
     {"tool_input"},
     false,
     kPostToolUse},
    {"goose-or-crush", {"event"}, "", {"tool_name"}, {"tool_input"}, false, kEventMember},
    {"claude-code", {}, "", {"tool_name"}, {"tool_input"}, false, kClaudeCode},
};

}  // namespace

std::span<const Shape> host_shapes() { return kShapes; }

std::span<const ToolRow> shell_tools() { return kShellTools; }

}  // namespace dravix
