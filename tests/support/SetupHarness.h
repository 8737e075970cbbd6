// A setup window on the headless backend over any services, as the tests drive it.
#pragma once

#include <memory>

#include "SetupMn.h"
#include "support/Samples.h"
#include "vcl/none/NoneBackend.h"

struct TSetupFmAccess {
  static void InstallFile(TSetupFm& f, const TManifestEntry& entry) { f.InstallFile(entry); }
  static void RegisterInstallation(TSetupFm& f) { f.RegisterInstallation(); }
};

class TSetupHarness {
 public:
  TSetupHarness(const platform::TServices& services, vcl::none::TNoneBackend& backend)
      : App(services, backend), Backend(backend) {
    App.Initialize();
    Form = App.CreateForm<TSetupFm>();
    // The media the tests write hold the sample content (version 1 unless a test says otherwise).
    Form->Manifest = &samples::SampleManifest(1);
  }
  // Shows the window as start-up does (FormShow runs), without entering the loop.
  void Show() { Form->Show(); }
  // Runs the application: shows the window and plays the backend's script as user input.
  void Run() { App.Run(); }

  vcl::TApplication App;
  vcl::none::TNoneBackend& Backend;
  TSetupFm* Form = nullptr;
};
