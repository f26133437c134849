// Where a host's files are on this machine: the row's locations resolved against the home
// directory, the configuration directory's variable, the working directory and the repository
// root above it, and the platform's system directories.
#pragma once

#include <string>
#include <vector>

#include "core/host_table.h"
#include "native/wiring/command_line.h"

namespace dravix::native {

struct Environment {
  std::string home;
  std::string cwd;
  Lookup variable;
  bool windows = false;
};

// This process's: the home directory given, the working directory, the environment's variables,
// the platform.
Environment current_environment(const std::string& home);

struct HostFile {
  const Location* location;
  std::string path;         // a file, or a directory of *.json files when location->directory
  std::string unless_path;  // when set: the host reads `path` only if this is absent
};

// In the order the host reads them; the working directory's files before the repository
// root's, each directory once.
std::vector<HostFile> host_files(const HostRow& host, const Environment& environment);

// The working directory and each directory above it up to the repository root (the first
// holding .git); the working directory alone when it is in no repository.
std::vector<std::string> project_directories(const std::string& cwd);

}  // namespace dravix::native
