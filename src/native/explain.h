// `--explain`: what the hook would do with one event, without doing any of it. The decision comes
// from the code the hook runs: the reasons are recorded where each one is made.
#pragma once

namespace dravix::native {

// Reads one event from standard input and prints the explanation (one JSON object when `json`).
// Returns the program's status: 0.
int explain(bool json);

}  // namespace dravix::native
