// The hooks directory and the marker files in it, as the operating system keeps them. The policy
// (the window, the lock's bound, failing open) lives in dedup.cc; this is what each platform
// provides: marker_store_posix.cc, marker_store_win32.cc.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dravix {

// A wall-clock time as a file system keeps it: seconds since the epoch (any 64-bit value) and
// nanoseconds.
struct FileTime {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
};

FileTime wall_clock_now();

// The seconds from `then` to `now`, negative when `then` lies later. Exact to the nanosecond for
// any two times; never overflows.
double seconds_between(FileTime then, FileTime now);

class HooksDirectory {
 public:
  // Opens the directory, creating it and its missing ancestors first; every directory created is
  // private to the user. Throws SystemError.
  explicit HooksDirectory(const std::string& path);
  // The directory if it exists, opened as it stands; nullptr when it does not. Throws SystemError
  // for anything else.
  static std::unique_ptr<HooksDirectory> existing(const std::string& path);
  ~HooksDirectory();
  HooksDirectory(const HooksDirectory&) = delete;
  HooksDirectory& operator=(const HooksDirectory&) = delete;

  // One attempt at the exclusive lock of the directory, held until this object is gone. False
  // when another holds it; throws SystemError when it cannot be taken at all.
  bool try_lock();

  // The modification time of the entry at `relative` (slash-separated, below the directory): the
  // entry's own, a symbolic link's included. nullopt when there is no entry; throws SystemError
  // when the test itself fails.
  std::optional<FileTime> marker_time(std::string_view relative);

  // Sets the entry's own times to now, or creates it as an empty file, creating the directories
  // of `relative` first. Never follows a symbolic link at or below the directory, never blocks on
  // a special file, never truncates or writes. Throws SystemError.
  void stamp(std::string_view relative);

  struct Impl;

 private:
  explicit HooksDirectory(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravix
