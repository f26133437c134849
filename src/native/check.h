// `--check`: the installation and every host's wiring, one line each with an ok or problem mark
// and what to do about a problem. Changes nothing but a test file written into the hooks
// directory and removed again.
#pragma once

namespace dravix::native {

// Prints the report; returns 0 when the hook can work and no wiring has a problem, 1 otherwise.
int check();

}  // namespace dravix::native
