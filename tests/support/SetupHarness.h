// A setup window on the headless backend over any services, as the tests drive it.
#pragma once

#include <memory>

#include "SetupMn.h"
#include "vcl/none/NoneBackend.h"

struct TSetupFmAccess {
  static void InstallFile(TSetupFm& f, const std::string& packed, const std::string& target) {
    f.InstallFile(packed, target);
  }
  static void RegisterInstallation(TSetupFm& f) { f.RegisterInstallation(); }
};

class TSetupHarness {
 public:
  TSetupHarness(platform::WinServices& services, vcl::none::TNoneBackend& backend)
      : App(services, backend), Backend(backend) {
    App.Initialize();
    Form = App.CreateForm<TSetupFm>();
  }
  // Shows the window as start-up does (FormShow runs), without entering the loop.
  void Show() { Form->Show(); }
  // Runs the application: shows the window and plays the backend's script as user input.
  void Run() { App.Run(); }

  vcl::TApplication App;
  vcl::none::TNoneBackend& Backend;
  TSetupFm* Form = nullptr;
};
