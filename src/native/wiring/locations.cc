#include "native/wiring/locations.h"

#include "core/paths.h"
#include "native/process.h"
#include "native/wiring/config_file.h"

namespace dravix::native {
namespace {

// A '/'-separated path in the platform's spelling.
std::string native_path(std::string path, bool windows) {
  if (windows) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

std::string under(const std::string& base, std::string_view relative, bool windows) {
  return native_path(join_path(base, relative), windows);  // joined with '/', shown as the host's
}

// %ProgramData% and %ProgramFiles% in a system path, from the environment or their defaults.
std::string system_path(const Location& location, const Environment& environment) {
#ifdef __APPLE__
  if (!location.macos_path.empty()) return std::string(location.macos_path);
#endif
  if (!environment.windows) return std::string(location.path);
  std::string path(location.windows_path);
  for (const auto& [name, fallback] :
       {std::pair{"ProgramData", "C:\\ProgramData"}, {"ProgramFiles", "C:\\Program Files"}}) {
    const std::string token = std::string("%") + name + "%";
    if (path.starts_with(token)) {
      path = environment.variable(name).value_or(fallback) + path.substr(token.size());
    }
  }
  return native_path(path, true);
}

}  // namespace

Environment current_environment(const std::string& home) {
  Environment result;
  result.home = home;
  result.cwd = working_directory().value_or("");
  result.variable = [](std::string_view name) { return environment_variable(name); };
#ifdef _WIN32
  result.windows = true;
#endif
  return result;
}

std::vector<std::string> project_directories(const std::string& cwd) {
  std::vector<std::string> dirs;
  std::string dir = cwd;
  while (true) {
    dirs.push_back(dir);
    if (entry_at(join_path(dir, ".git")) != Entry::absent) return dirs;
    const std::string parent = parent_path(dir);
    if (parent.empty() || parent == dir) break;
    dir = parent;
  }
  return {cwd};  // in no repository: the working directory alone
}

std::vector<HostFile> host_files(const HostRow& host, const Environment& environment) {
  std::vector<HostFile> files;
  const bool windows = environment.windows;
  std::string config_dir;
  if (!host.dir_env.empty()) {
    if (const auto moved = environment.variable(host.dir_env); moved && !moved->empty())
      config_dir = *moved;
  }
  if (config_dir.empty() && !host.dir.empty())
    config_dir = under(environment.home, host.dir, windows);
  const std::vector<std::string> projects =
      environment.cwd.empty() ? std::vector<std::string>{} : project_directories(environment.cwd);
  for (const Location& location : host.locations) {
    std::vector<std::string> bases;
    switch (location.base) {
      case Base::config_dir:
        bases.push_back(config_dir);
        break;
      case Base::home:
        bases.push_back(environment.home);
        break;
      case Base::project:
        bases = projects;
        break;
      case Base::system:
        files.push_back({&location, system_path(location, environment), {}});
        continue;
    }
    for (const std::string& base : bases) {
      if (base.empty()) continue;
      HostFile file{&location, under(base, location.path, windows), {}};
      if (!location.unless_present.empty())
        file.unless_path = under(base, location.unless_present, windows);
      bool seen = false;
      for (const HostFile& other : files) seen = seen || other.path == file.path;
      if (!seen) files.push_back(std::move(file));
    }
  }
  return files;
}

}  // namespace dravix::native
