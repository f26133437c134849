// Running a child process whose output is read and dropped, with a bounded wait.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/system_error.h"

namespace dravix {

struct ChildOutcome {
  bool timed_out = false;
  int wait_status = 0;  // as waitpid() reports it; meaningless after a time-out
};

// Starts argv[0] with the arguments argv (looked up on PATH when it holds no slash), with the
// caller's environment, working directory and standard input, and nothing else of the caller's
// descriptors. The child's standard output and standard error go to pipes that are read to their
// end and dropped (standard output is kept in `output` when one is given). The child starts a
// process group of its own (on Windows, a job object). Waits until both pipes are closed and the
// child has exited, at most `limit` from the start of the wait; past it the whole group (the job)
// is killed and the child reaped. What the child leaves behind when it ends in time is not
// touched.
// Throws SystemError when the child cannot be started, EmbeddedNulError for an argument holding
// NUL, Interrupted when `interrupted` says so (the child is then killed and reaped).
// Whether any entry (a directory included) exists at a program's path, links followed. Throws
// SystemError when the test fails for another reason than absence.
bool entry_exists(const std::string& path);

ChildOutcome run_drained(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const InterruptCheck& interrupted, std::string* output = nullptr);

}  // namespace dravix
