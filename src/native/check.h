// `--check`: the installation and every host's wiring, as findings (ok, warning, PROBLEM) with
// what to change, then a last line that says whether the hook will run. Changes nothing but a
// test file written into the hooks directory and removed again.
#pragma once

namespace dravix::native {

// Prints the findings, as text or as one JSON document; returns 0 when at least one host runs
// the hook and nothing is a PROBLEM, 1 otherwise.
int check(bool as_json);

}  // namespace dravix::native
