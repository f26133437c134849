// The change of a file as `diff -u` shows it, for --dry-run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravix::native {

// The unified diff (three lines of context) from `before` to `after`, labelled with `path`;
// nullopt for a file that does not exist (before) or will not (after). Empty when both are
// the same.
std::string unified_diff(std::string_view path, const std::optional<std::string>& before,
                         const std::optional<std::string>& after);

}  // namespace dravix::native
