// Windows keeps no user database the interpreter's path type would ask for a home directory: the
// environment (USERPROFILE, HOMEDRIVE and HOMEPATH) is all there is.
#include "core/paths.h"

namespace dravix {

std::optional<std::string> user_database_home() { return std::nullopt; }

}  // namespace dravix
