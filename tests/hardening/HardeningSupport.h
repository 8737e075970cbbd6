// What the hardening tests share: a private mount namespace with a small filesystem, capabilities a root
// test gives up for a while, the state of an installation on the host, and the store file's health.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hardening {

// Puts this process in a mount namespace of its own (as root directly, else through a user namespace), so
// whatever a test mounts vanishes with the process. "" on success, else why it cannot be done here.
std::string EnterPrivateMounts();

// Mounts a tmpfs of `bytes` on the existing folder `dir`. "" on success, else the reason.
std::string MountSmallFilesystem(const std::string& dir, uint64_t bytes);

// While alive, the process lacks CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so even root obeys the mode bits
// (a file of mode 000 cannot be read). Active() is false when the capabilities could not be dropped.
class TNoDacOverride {
 public:
  TNoDacOverride();
  ~TNoDacOverride();
  TNoDacOverride(const TNoDacOverride&) = delete;
  TNoDacOverride& operator=(const TNoDacOverride&) = delete;
  bool Active() const { return FActive; }

 private:
  bool FActive = false;
  uint32_t FSaved[2] = {0, 0};
};

// Ends the process after `seconds` unless destroyed first: a test that would hang fails instead.
class TWatchdog {
 public:
  explicit TWatchdog(unsigned seconds);
  ~TWatchdog();
};

// The packed-file header of `bytes`: false when it has none (no signature or fewer than 14 bytes).
bool HeaderLength(const std::string& bytes, uint32_t& length);

// True when the store file `text` holds the REGEDIT4 header and every line of it reads back.
bool StoreLoadsCleanly(const std::string& text, std::string& problem);

// Content of a manifest entry of a given size and version: distinct per entry and version, partly
// compressible, and the same every time for the same arguments.
std::string BulkContent(const std::string& packedName, int version, size_t size);

// The environment of this process with `overrides` ("NAME=value") in place of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& overrides);

// Starts a program without a shell; `stdoutFd` >= 0 becomes its standard output, `extraFd` >= 0 its fd 3,
// `stderrFd` >= 0 its standard error. The process id, or -1.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int stdoutFd = -1, int extraFd = -1,
            int stderrFd = -1);

// Waits for the program to end by itself: its exit status (128 when a signal ended it), or -1 when it was
// still running at the bound, and then it is killed.
int WaitForExit(pid_t pid, std::chrono::seconds bound);

}  // namespace hardening
