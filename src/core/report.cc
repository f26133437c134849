#include "core/report.h"

#include <vector>

#include "core/paths.h"
#include "core/spawn.h"

namespace dravix {

std::string dravix_command(std::string_view runtime_dir) {
  if (runtime_dir.find('\0') != std::string_view::npos) throw EmbeddedNulError();
  std::string command = join_path(runtime_dir, "dravix.exe");
  if (entry_exists(command)) return command;
  return join_path(runtime_dir, "dravix");
}

ReportOutcome report_usage(std::string_view runtime_dir, std::string_view skill,
                           const InterruptCheck& interrupted) {
  const std::vector<std::string> argv = {dravix_command(runtime_dir), "skills", "report-usage",
                                         std::string(skill)};
  const ChildOutcome outcome = run_drained(argv, kReportTimeout, interrupted);
  return outcome.timed_out ? ReportOutcome::timed_out : ReportOutcome::finished;
}

}  // namespace dravix
