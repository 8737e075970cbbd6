// The program's own path and the starting of other programs (WinExec, WinHelpA), in one place.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::posix {

// The host path of the running program file; empty when the system does not tell it.
std::string OwnProgramPath();
// The host folder of the running program; "." when unknown.
std::string OwnProgramFolder();

// The environment of this process, as a child gets it.
std::vector<std::string> OwnEnvironment();

// Starts `program` without a shell: a host path, or a bare name looked up in PATH. `args` begins with the
// program's own name. The child runs in a session of its own with the default signal dispositions, so it
// outlives the setup program and its terminal's signals, and holds no descriptor of ours: its standard
// streams are the null device. 0 with `pid` set, or the errno of the failure.
int StartProgram(pid_t& pid, const std::string& program, std::vector<std::string> args, std::vector<std::string> env);

// Reaps the child in the background when it ends, so that it never stays a zombie while we live.
void ReapWhenDone(pid_t pid);

}  // namespace platform::posix
