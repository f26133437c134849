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
// Droid. Claude Code on Windows runs PowerShell.
constexpr ToolRow kClaudeCode[] = {
    {"Skill", false, Route::skill, kCommandThenSkill, McpName::none, 0, true},
    {kMcpToolPrefix, true, Route::mcp, {}, McpName::last_piece, 0, true},
    {"Bash", false, Route::shell, kCommand, McpName::none, 0, true},
    {"PowerShell", false, Route::shell, kCommand},
    {"run_in_terminal", false, Route::shell, kCommand},    // VS Code
    {"Execute", false, Route::shell, kCommand},            // Factory Droid
    {"mcp_", true, Route::mcp, {}, McpName::suffix, '_'},  // VS Code: mcp_<server>_<tool>
};

constexpr ToolRow kGemini[] = {
    {"activate_skill", false, Route::skill, kName},
    {"run_shell_command", false, Route::shell, kCommand},
    {"mcp_", true, Route::mcp, {}, McpName::suffix, '_'},  // mcp_<server>_<tool>
    {"", true, Route::mcp, {}, McpName::cut_piece},        // older builds: <server>__<tool>
};

// Cursor's postToolUse and Amazon Q Developer CLI / Kiro share the event name and the shape.
constexpr ToolRow kPostToolUse[] = {
    {"Shell", false, Route::shell, kCommand},              // Cursor
    {"execute_bash", false, Route::shell, kCommand},       // Amazon Q
    {"MCP:", true, Route::mcp, {}, McpName::suffix, ':'},  // Cursor: MCP:<tool>
    {"@", true, Route::mcp, {}, McpName::suffix, '/'},     // Amazon Q: @<server>/<tool>
};

constexpr ToolRow kCursorShell[] = {{"", true, Route::shell, kCommand}};
constexpr ToolRow kCursorMcp[] = {{"", true, Route::mcp, {}, McpName::whole}};

constexpr ToolRow kCopilot[] = {
    {"skill", false, Route::skill, kSkill},
    {"bash", false, Route::shell, kCommand},
    {"", true, Route::mcp, {}, McpName::suffix, '-'},  // <server>-<tool>
};

constexpr ToolRow kCline[] = {
    {"execute_command", false, Route::shell, kCommand},
    {"use_mcp_tool", false, Route::mcp, kToolName, McpName::member},
};

constexpr ToolRow kWindsurf[] = {
    {"post_run_command", false, Route::shell, kCommandLine},
    {"post_mcp_tool_use", false, Route::mcp, kMcpToolName, McpName::member},
};

const Shape kShapes[] = {
    {"cline",
     {"hookName"},
     "PostToolUse",
     {"postToolUse", "toolName"},
     {"postToolUse", "parameters"},
     false,
     kCline},
    {"windsurf", {"agent_action_name"}, "", {"agent_action_name"}, {"tool_info"}, false, kWindsurf},
    {"copilot-cli", {"toolName"}, "", {"toolName"}, {"toolArgs"}, true, kCopilot},
    {"gemini-cli", {"hook_event_name"}, "AfterTool", {"tool_name"}, {"tool_input"}, false, kGemini},
    {"cursor-shell", {"hook_event_name"}, "afterShellExecution", {}, {}, false, kCursorShell},
    {"cursor-mcp", {"hook_event_name"}, "afterMCPExecution", {"tool_name"}, {}, false, kCursorMcp},
    {"cursor-or-amazon-q",
     {"hook_event_name"},
     "postToolUse",
     {"tool_name"},
     {"tool_input"},
     false,
     kPostToolUse},
    {"claude-code", {}, "", {"tool_name"}, {"tool_input"}, false, kClaudeCode},
};

}  // namespace

std::span<const Shape> host_shapes() { return kShapes; }

}  // namespace dravix
