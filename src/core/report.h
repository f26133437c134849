// The usage report: "dravix skills report-usage <skill>", run from the runtime directory.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/system_error.h"

namespace dravix {

inline constexpr std::chrono::seconds kReportTimeout{10};

// The program to run: "dravix.exe" in the runtime directory when any entry exists there (links
// followed), else "dravix" there, untested. Throws SystemError when the test itself fails.
std::string dravix_command(std::string_view runtime_dir);

enum class ReportOutcome { finished, timed_out };

// Runs the report and waits for it (kReportTimeout at most); its output and exit status are
// dropped. Throws as run_drained() does, and SystemError from dravix_command().
ReportOutcome report_usage(std::string_view runtime_dir, std::string_view skill,
                           const InterruptCheck& interrupted);

}  // namespace dravix
