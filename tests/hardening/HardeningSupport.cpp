/*
 * Wraps the Linux calls and the test data that hardening tests build on, reporting failure by a
 * reason text, false or -1 instead of throwing. A test that mounts something first enters its own
 * mount namespace, through a user namespace when plain unshare is not permitted, and then mounts
 * the tmpfs. For child programs, Environment builds the variables, Spawn starts the process and
 * WaitForExit reaps it. Capabilities and the alarm are process state, which the two guard classes
 * change on construction and put back on destruction.
 */
#include "HardeningSupport.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "platform/posix/RegFile.h"

extern char** environ;

namespace hardening {

namespace {

// Reads errno as it stands, so call it before anything else can overwrite it.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The text goes out in a single write, because the kernel accepts an id map only once and whole; a
// short count is a failure.
bool WriteProcFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A user namespace in which this process is root, mapped onto its own uid and gid outside.
std::string EnterUserNamespace() {
  // Read before unshare: inside the new namespace, ids without a mapping show up as the overflow
  // id.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Errno("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  // An unprivileged process may write gid_map only after setgroups is denied. For uid 1000 the uid
  // map then reads "0 1000 1".
  WriteProcFile("/proc/self/setgroups", "deny");
  if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
    return Errno("uid_map/gid_map");
  return "";
}

// Version 3 of the interface spreads the capability bits over two 32-bit words, hence Data[2]; pid
// 0 means the caller. Set writes all the sets back, so Get must fill them first.
struct TCaps {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[2]{};
  bool Get() { return syscall(SYS_capget, &Header, Data) == 0; }
  bool Set() { return syscall(SYS_capset, &Header, Data) == 0; }
};

constexpr uint32_t kDacBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

std::string EnterPrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM) return Errno("unshare(CLONE_NEWNS)");
    if (std::string why = EnterUserNamespace(); !why.empty()) return why;
  }
  // Without this a mount could still travel back to the namespace we came from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Errno("making / private");
  return "";
}

std::string MountSmallFilesystem(const std::string& dir, uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return Errno("mount -t tmpfs -o " + options + " " + dir);
  return "";
}

// Only the effective set loses the bits. They stay in the permitted set, which is what lets the
// destructor raise them again.
TNoDacOverride::TNoDacOverride() {
  TCaps caps;
  if (!caps.Get()) return;
  FSaved[0] = caps.Data[0].effective;
  FSaved[1] = caps.Data[1].effective;
  caps.Data[0].effective &= ~kDacBits;
  FActive = caps.Set();
}

TNoDacOverride::~TNoDacOverride() {
  if (!FActive) return;
  TCaps caps;
  if (!caps.Get()) return;
  caps.Data[0].effective = FSaved[0];
  caps.Data[1].effective = FSaved[1];
  caps.Set();
}

// A process has one alarm: a second watchdog replaces the first one's time, and destroying either
// cancels it.
TWatchdog::TWatchdog(unsigned seconds) { alarm(seconds); }
TWatchdog::~TWatchdog() { alarm(0); }

bool HeaderLength(const std::string& bytes, uint32_t& length) {
  static const char signature[] = "SZDD\x88\xF0\x27\x33";
  if (bytes.size() < 14 || bytes.compare(0, 8, signature, 8) != 0) return false;
  length = 0;
  // Little-endian at offsets 10 to 13: 00 00 03 00 gives 196608. The unsigned char cast keeps
  // bytes from 0x80 up from sign-extending into the higher bits.
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[10 + i])) << (8 * i);
  return true;
}

bool StoreLoadsCleanly(const std::string& text, std::string& problem) {
  platform::posix::TRegStore store;
  const auto result = platform::posix::ParseRegFile(text, store);
  problem = result.Problems.empty() ? "" : result.Problems.front();
  return result.Clean;
}

std::string BulkContent(const std::string& packedName, int version, size_t size) {
  std::seed_seq seed(packedName.begin(), packedName.end());
  std::mt19937 random(seed);
  // Versions start at different points of one stream seeded by the name: version 2 skips 15838
  // numbers.
  random.discard(static_cast<unsigned long long>(version) * 7919);
  std::string out;
  out.reserve(size);
  // A little noise before each repeated line: the packer finds long matches, no two entries look alike.
  const std::string line = "AMVO 6, " + packedName + ", version " + std::to_string(version) + ", contenu d'essai\n";
  while (out.size() < size) {
    for (int i = 0; i < 2; ++i) {
      const uint32_t r = static_cast<uint32_t>(random());
      const char four[4] = {char(r), char(r >> 8), char(r >> 16), char(r >> 24)};
      out.append(four, 4);
    }
    out += line;
  }
  out.resize(size);
  return out;
}

std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // Each override needs its '='. Comparing up to and including it keeps "PATH=" from matching
    // "PATHEXT=".
    for (const auto& o : overrides)
      replaced = replaced || entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int stdoutFd, int extraFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order, so a stderrFd of 1 would name the new standard output.
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // args[0] must be a path, as posix_spawn does not search PATH.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Needs a real child's id: with Spawn's -1, waitpid would take any child and kill would signal
// every process it may.
int WaitForExit(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child, so no zombie is left.
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace hardening
