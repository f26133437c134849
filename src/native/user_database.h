// The user database, asked through getent(1).
//
// The native hook is linked statically, and a static C library cannot load the system's name-
// service modules (systemd's among them crash it). getent is dynamically linked and consults
// every source the system is configured with. It is asked only when HOME is unset.
#pragma once

#include <optional>
#include <string>

namespace dravix::native {

std::optional<std::string> getent_home();

}  // namespace dravix::native
