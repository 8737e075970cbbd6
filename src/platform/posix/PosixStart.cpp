#include "platform/posix/PosixStart.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/posix/Sys.h"

namespace platform::posix {

namespace {

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string OwnProgramPath() { return sys::Readlink("/proc/self/exe"); }

std::string OwnProgramFolder() {
  const std::string path = OwnProgramPath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

int StartProgram(pid_t& pid, const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGXFSZ}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  const int error = sys::PosixSpawnp(pid, program.c_str(), &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  return error;
}

void ReapWhenDone(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    sys::Waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace platform::posix
