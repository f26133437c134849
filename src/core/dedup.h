// The duplicate window: one empty marker file per skill under ~/.dravix/hooks/, whose modification
// time is the time of the last use of that skill that was let through.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/system_error.h"

namespace dravix {

inline constexpr int kDedupSeconds = 30;

struct MarkerPaths {
  std::string hooks_dir;  // <home>/.dravix/hooks
  std::string marker;     // <hooks_dir>/.dedup_<skill>
};

// Where a skill's marker lives. nullopt when the name can be no marker inside the hooks
// directory: it holds a NUL character, or a ".." component would lead out of the directory.
std::optional<MarkerPaths> marker_paths(std::string_view home, std::string_view skill);

// Whether a marker of this age (seconds, negative for a time in the future) lies inside the
// window. May throw: a failure counts like any other failure of the check.
using WindowTest = std::function<bool(double elapsed)>;

// True when the skill was let through within the window; otherwise stamps the marker with the
// current time and answers false. Fails open: any failure of the file-system work answers false.
// Checking and stamping are serialised across processes by an advisory lock on the hooks
// directory when it can be taken. Only Interrupted passes through.
bool is_duplicate(const MarkerPaths& paths, const WindowTest& within_window,
                  const InterruptCheck& interrupted);

}  // namespace dravix
