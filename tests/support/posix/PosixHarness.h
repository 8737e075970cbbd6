// The setup window on the headless backend over the real POSIX services in a scratch prefix, with the
// program "started" from the medium folder C:\MEDIUM.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/posix/PosixServices.h"
#include "support/SetupHarness.h"
#include "support/posix/Medium.h"

// The program seems to run from the medium folder C:\MEDIUM. Nothing here looks at a power cut, so the
// installed files are not synced (the spawned programs of the hardening and end-to-end tests, and the
// benchmark, run with every sync).
class TMediumServices : public platform::posix::TPosixServices {
 public:
  TMediumServices(platform::TWindowServices& window, const std::string& prefixRoot)
      : TPosixServices(window, prefixRoot) {
    FileSystem().SetDurable(false);
    FileSystem().SetModuleFileName("C:\\MEDIUM\\setup");
  }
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
class TPathGuard {
 public:
  explicit TPathGuard(const std::string& path) : FOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
    setenv("PROGMAN_IDLE_SECONDS", "3", 1);
  }
  ~TPathGuard() { setenv("PATH", FOld.c_str(), 1); }

 private:
  std::string FOld;
};

// The fixture of the tests that run the start action on the real POSIX services: a scratch prefix (each
// test writes its medium), the current directory put back afterwards, the headless backend, the services
// over the prefix, and the setup window over them or over a wrapper of them. Held in the order they are
// made, so that the window goes first and every service it holds outlives it.
class TPosixSetupFixture : public testing::Test {
 protected:
  // The POSIX services over the scratch prefix.
  TMediumServices& OpenServices() {
    Services = std::make_unique<TMediumServices>(Backend, S.Prefix());
    return *Services;
  }
  // A wrapper of the POSIX services (a fault injector, say) for the window to use.
  template <class TWrapper>
  TWrapper& WrapServices() {
    auto wrapper = std::make_unique<TWrapper>(*Services);
    TWrapper& held = *wrapper;
    FWrapper = std::move(wrapper);
    return held;
  }
  // The setup window over `services`, not shown yet.
  void OpenWindow(const platform::TServices& services) { H = std::make_unique<TSetupHarness>(services, Backend); }

  TSetupFm& F() { return *H->Form; }
  // The host path of `name` in C:\AMVO.
  std::string T(const std::string& name) const { return S.HostOfC("C:\\AMVO\\" + name); }

  medium::TScratch S;
  TCwdGuard Cwd;
  vcl::none::TNoneBackend Backend;
  std::unique_ptr<TMediumServices> Services;

 private:
  std::shared_ptr<void> FWrapper;

 protected:
  std::unique_ptr<TSetupHarness> H;
};
