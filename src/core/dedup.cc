#include "core/dedup.h"

#include <thread>

#include "core/marker_store.h"
#include "core/paths.h"
#include "core/windows_rules.h"

namespace dravix {
namespace {

constexpr std::string_view kMarkerPrefix = ".dedup_";

// Takes the directory's lock if it comes free within kLockPatience. Retries often at first, since
// a legitimate holder lets go within microseconds, then less often.
void lock_for_a_while(HooksDirectory& dir, const InterruptCheck& interrupted) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kLockPatience;
  std::chrono::microseconds pause{100};
  try {
    while (!dir.try_lock()) {
      if (Clock::now() >= deadline) return;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds{20000});
      if (interrupted && interrupted()) throw Interrupted();
    }
  } catch (const SystemError&) {
    // No lock can be had here (a file system without locks, a directory the user cannot read).
  }
}

}  // namespace

double seconds_between(FileTime then, FileTime now) {
  // Whole seconds as doubles: exact for every time a clock will show, and no overflow for any
  // 64-bit value a file system may hold.
  return (static_cast<double>(now.seconds) - static_cast<double>(then.seconds)) +
         static_cast<double>(now.nanoseconds - then.nanoseconds) / 1e9;
}

std::optional<MarkerPaths> marker_paths(std::string_view home, std::string_view skill) {
  if (skill.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(kMarkerPrefix);
  name.append(skill);
  if (has_parent_component(name)) return std::nullopt;
#ifdef _WIN32
  // Windows cannot hold every name as it is; the same skill always gets the same marker.
  name = windows_file_name(name);
#endif
  MarkerPaths paths;
  paths.hooks_dir = join_path(home, ".dravix/hooks");
  paths.relative = join_path("", name);
  paths.marker = join_path(paths.hooks_dir, paths.relative);
  return paths;
}

std::optional<double> marker_age(const MarkerPaths& paths) {
  const std::unique_ptr<HooksDirectory> dir = HooksDirectory::existing(paths.hooks_dir);
  if (!dir) return std::nullopt;
  const std::optional<FileTime> stamped = dir->marker_time(paths.relative);
  if (!stamped) return std::nullopt;
  return seconds_between(*stamped, wall_clock_now());
}

bool is_duplicate(const MarkerPaths& paths, const WindowTest& within_window,
                  const InterruptCheck& interrupted) {
  try {
    HooksDirectory dir(paths.hooks_dir);
    lock_for_a_while(dir, interrupted);
    if (const std::optional<FileTime> stamped = dir.marker_time(paths.relative)) {
      if (within_window(seconds_between(*stamped, wall_clock_now()))) return true;
    }
    dir.stamp(paths.relative);
    return false;
  } catch (const Interrupted&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace dravix
