// The setup program on the headless backend: the program block of the real one, with Start pressed as
// soon as the window is up. The crash tests kill it when the windowed program is not in the tree. Each
// message box's text goes to the standard output, one line each (1252 bytes), for the tests to read. It
// installs the table of the medium it runs from (MediumManifest.h), where the test wrote one.
#include <cstdio>

#include "MediumManifest.h"
#include "SetupMn.h"
#include "platform/posix/PosixServices.h"
#include "vcl/none/NoneBackend.h"

int main() {
  vcl::none::TNoneBackend backend;
  platform::posix::TPosixServices services(backend);
  vcl::TApplication Application(services, backend);
  Application.Initialize();
  SetupFm = Application.CreateForm<TSetupFm>();
  static TManifest manifest;
  if (hardening::ReadMediumManifest(hardening::ProgramFolder(), manifest)) SetupFm->Manifest = &manifest;
  backend.Script.push_back([] { SetupFm->StartBtn.Click(); });
  backend.OnBox = [](const vcl::none::TBoxRecord& box) {
    std::fwrite(box.Text.data(), 1, box.Text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  Application.Run();
  return 0;
}
