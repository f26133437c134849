// The duplicate window: one empty marker file per skill under ~/.dravix/hooks/, whose modification
// time is the time of the last use of that skill that was let through.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/system_error.h"

namespace dravix {

inline constexpr int kDedupSeconds = 30;

// How long a check waits for another process's lock on the hooks directory before it goes on
// without it. A check holds the lock for a few system calls; anything longer is a stuck or
// hostile holder.
inline constexpr std::chrono::milliseconds kLockPatience{1000};

struct MarkerPaths {
  std::string hooks_dir;  // <home>/.dravix/hooks
  std::string relative;   // .dedup_<skill>, normalised, below hooks_dir
  std::string marker;     // the two joined
};

// Whether a marker of this age (seconds) lies inside the window.
inline bool within_dedup_window(double elapsed) { return elapsed < kDedupSeconds; }

// Where a skill's marker lives. nullopt when the name can be no marker inside the hooks
// directory: it holds a NUL character, or a ".." component would lead out of the directory. On
// Windows the name is written as windows_file_name() writes it (windows_rules.h), so that names
// Windows cannot hold as they are get a marker too.
std::optional<MarkerPaths> marker_paths(std::string_view home, std::string_view skill);

// Whether a marker of this age (seconds, negative for a time in the future) lies inside the
// window. May throw: a failure counts like any other failure of the check.
using WindowTest = std::function<bool(double elapsed)>;

// True when the skill was let through within the window; otherwise stamps the marker with the
// current time and answers false. Fails open: any failure of the file-system work answers false.
// Checking and stamping are serialised across processes by a lock on the hooks directory, waited
// for at most kLockPatience; past that, or when it cannot be taken, the check goes on unlocked.
// Only Interrupted passes through.
bool is_duplicate(const MarkerPaths& paths, const WindowTest& within_window,
                  const InterruptCheck& interrupted);

// The marker's age in seconds as the check would read it, changing nothing (no directory is
// created, no lock taken). nullopt when there is no marker; throws SystemError when it cannot be
// read.
std::optional<double> marker_age(const MarkerPaths& paths);

}  // namespace dravix
