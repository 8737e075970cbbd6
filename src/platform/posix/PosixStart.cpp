#include "platform/posix/PosixStart.h"

#include <fcntl.h>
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

namespace {

// What the started program holds of ours: nothing, as WinExec passes no handle. Its standard streams are
// the null device, and every other descriptor is closed, so a caller reading our output through a pipe
// (`setup | tee log`, `out=$(setup)`) sees its end when we end, not when the started program does. In the
// sanitizer build the standard error stays ours: it carries the reports of programs nobody waits for to
// the test that started them.
bool HoldNothingOfOurs(posix_spawn_file_actions_t& actions) {
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kNullStreams = 2;
#else
  constexpr int kNullStreams = 3;
#endif
  bool ok = true;
  for (int fd = 0; fd < kNullStreams; ++fd)
    ok = ok && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (!ok) posix_spawn_file_actions_destroy(&actions);
  return ok;
}

}  // namespace

int StartProgram(pid_t& pid, const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
  posix_spawn_file_actions_t actions;
  if (!HoldNothingOfOurs(actions)) return ENOMEM;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGXFSZ}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  const int error = sys::PosixSpawnp(pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

void ReapWhenDone(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    sys::Waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace platform::posix
