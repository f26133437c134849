// A host's files read and judged: each entry that runs this hook becomes findings.
#pragma once

#include <string>
#include <vector>

#include "core/host_table.h"
#include "native/wiring/findings.h"
#include "native/wiring/locations.h"

namespace dravix::native {

struct HostJudgement {
  std::vector<Finding> findings;
  bool runs = false;   // at least one entry runs the hook (perhaps with warnings)
  bool wired = false;  // at least one entry names the hook
};

HostJudgement judge_host(const HostRow& host, const Environment& environment);

// Every host, and what holds across hosts (Cursor also running Claude Code's entries).
std::vector<Finding> judge_hosts(const Environment& environment,
                                 std::vector<std::string>& running_hosts);

}  // namespace dravix::native
