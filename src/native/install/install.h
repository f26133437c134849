// --install and --uninstall: the hook's entries written into (or removed from) the very files
// --check reads, for each host as its row describes it, changing nothing else of the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "native/install/hook_command.h"
#include "native/wiring/locations.h"

namespace dravix::native {

struct InstallRequest {
  bool uninstall = false;
  std::vector<std::string> hosts;      // host ids; "all": every host whose directory exists
  std::optional<std::string> project;  // --project DIR: the project's file, not the user's
  bool dry_run = false;                // print the change as a unified diff, write nothing
  Form form = Form::native;
};

// Does what was asked and prints what it did (or, with dry_run, would do); 0 when every host's
// file was written or needed no change, 1 when one was refused or could not be written, 2 for a
// request that names no known host.
int install(const InstallRequest& request, const Environment& environment);

}  // namespace dravix::native
