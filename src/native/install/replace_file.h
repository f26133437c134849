// Rewriting a user's configuration file without ever leaving it half written: the new version
// is written beside it, flushed to the disk and renamed over it, with the old one's mode (and,
// where allowed, owner); the version it replaces is kept as "<file>.bak".
#pragma once

#include <optional>
#include <string>

namespace dravix::native {

// A file as found before it is rewritten: its text, or nothing when it does not exist yet.
struct FileBefore {
  std::optional<std::string> text;
};

// Reads the file at `path` to rewrite it. nullopt, with `why` in a few words, when it must not be
// rewritten: a symbolic link (the link would become a file), anything but a regular file, a file
// or directory this user cannot write, or one too large to be a configuration file. A missing
// file is fine when its directory can be made and written.
std::optional<FileBefore> read_for_rewrite(const std::string& path, std::string& why);

// Replaces the file at `path` by `text` (or removes it for nullopt), making its missing
// directories; the previous version, if any, is kept as "<path>.bak" (replacing an older one).
// A new file is made executable when asked (a hook that is a script); a replaced one keeps its
// mode. Throws SystemError.
void replace_file(const std::string& path, const std::optional<std::string>& text,
                  bool executable = false);

}  // namespace dravix::native
