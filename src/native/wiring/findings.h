// What --check found, as data, and the one place that prints it.
#pragma once

#include <string>
#include <vector>

namespace dravix::native {

enum class Level : unsigned char { info, ok, warning, problem };

struct Finding {
  std::string host;  // the host's id; empty for the installation itself
  std::string file;  // the full path the finding is about; empty when none
  Level level = Level::info;
  std::string message;
  std::string fix;  // what to change (every PROBLEM has one)
};

struct Verdict {
  int status = 0;       // 0: the hook will run and nothing is a PROBLEM; 1 otherwise
  std::string summary;  // the last line: why
};

// The status and last line for these findings: 0 only when at least one host runs the hook
// (`running_hosts` names them) and no finding is a PROBLEM.
Verdict verdict(const std::vector<Finding>& findings,
                const std::vector<std::string>& running_hosts);

// Text, one line a finding then the summary; or, with `as_json`, one JSON document.
std::string render(const std::vector<Finding>& findings, const Verdict& verdict, bool as_json);

}  // namespace dravix::native
