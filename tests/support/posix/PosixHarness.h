// The setup window on the headless backend over the real POSIX services in a scratch prefix, with the
// program "started" from the medium folder C:\MEDIUM.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/posix/PosixServices.h"
#include "support/posix/Medium.h"
#include "support/SetupHarness.h"

// Nothing here looks at a power cut, so the installed files are not synced (the spawned programs of the
// hardening and end-to-end tests, and the benchmark, run with every sync).
class TMediumServices : public platform::posix::PosixServices {
 public:
  TMediumServices(platform::TWindowServices& window, const std::string& prefixRoot)
      : PosixServices(window, prefixRoot) {
    FileSystem().SetDurable(false);
  }
  std::string GetModuleFileNameA() override { return ModulePath; }
  std::string ModulePath = "C:\\MEDIUM\\setup";
};

// Restores the process's current directory, which the start action changes.
class TCwdGuard {
 public:
  TCwdGuard() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) FSaved = buf;
  }
  ~TCwdGuard() {
    if (!FSaved.empty() && chdir(FSaved.c_str()) != 0) {
    }
  }

 private:
  std::string FSaved;
};

// Sets PATH for the programs WinExec may start, and a short idle time for the Program Manager stand-in.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path) : FOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
    setenv("PROGMAN_IDLE_SECONDS", "3", 1);
  }
  ~PathGuard() { setenv("PATH", FOld.c_str(), 1); }

 private:
  std::string FOld;
};
