// The windowed setup program as the crash tests kill it: the program block of the real one over its own
// host (FLTK, the POSIX services), installing the table of the medium it runs from (MediumManifest.h).
#include "Host.h"
#include "MediumManifest.h"
#include "SetupMn.h"

int main() {
  THost host;
  vcl::TApplication Application(host.Services(), host.Backend());
  Application.Initialize();
  SetupFm = Application.CreateForm<TSetupFm>();
  static TManifest manifest;
  if (hardening::ReadMediumManifest(hardening::ProgramFolder(), manifest)) SetupFm->Manifest = &manifest;
  Application.Run();
  return 0;
}
