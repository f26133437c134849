#include "native/host_configs.h"

namespace dravix::native {
namespace {

constexpr std::string_view kPostToolUse[] = {"PostToolUse"};
constexpr std::string_view kAfterTool[] = {"AfterTool"};
constexpr std::string_view kCursor[] = {"postToolUse", "afterShellExecution", "afterMCPExecution"};
constexpr std::string_view kLowerPostToolUse[] = {"postToolUse"};
constexpr std::string_view kWindsurf[] = {"post_run_command", "post_mcp_tool_use"};

using Form = HostConfig::Form;

constexpr HostConfig kConfigs[] = {
    {"Claude Code (and VS Code)", ".claude/settings.json", Form::matcher_groups, kPostToolUse,
     "command", "timeout", 1},
    {"Codex CLI", ".codex/hooks.json", Form::matcher_groups, kPostToolUse, "command", "timeout", 1},
    {"Gemini CLI", ".gemini/settings.json", Form::matcher_groups, kAfterTool, "command", "timeout",
     0.001},
    {"Cursor", ".cursor/hooks.json", Form::entries, kCursor, "command", "timeout", 1},
    {"GitHub Copilot CLI", "./.github/hooks", Form::entries, kLowerPostToolUse, "bash",
     "timeoutSec", 1, true},
    {"Amazon Q Developer CLI", ".aws/amazonq/cli-agents", Form::entries, kLowerPostToolUse,
     "command", "timeout_ms", 0.001, true},
    {"Cline", "Documents/Cline/Hooks/PostToolUse", Form::executable, {}, "", "", 1},
    {"Windsurf", ".codeium/windsurf/hooks.json", Form::entries, kWindsurf, "command", "", 1},
    {"Factory Droid", ".factory/settings.json", Form::matcher_groups, kPostToolUse, "command",
     "timeout", 1},
};

}  // namespace

std::span<const HostConfig> host_configs() { return kConfigs; }

}  // namespace dravix::native
