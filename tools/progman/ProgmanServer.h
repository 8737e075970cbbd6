// Serves the "PROGMAN" DDE service on the prefix's socket until it has been idle for `idleSeconds`, an
// ExitProgman command came, or SIGTERM/SIGINT. Returns the exit code: 0 also when another instance
// already serves (this one then leaves quietly), 1 when the service cannot be set up.
#pragma once

#include <string>

namespace progman {

int ServeProgman(const std::string& prefix, int idleSeconds);

}  // namespace progman
