// The setup program on the headless backend: the program block of the real one, with Start pressed as
// soon as the window is up (with --cancel, Esc instead: the cost of a start alone, for a system-call count). The crash
// tests kill it when the windowed program is not in the tree. Each message box's text goes to the standard output, one
// line each (1252 bytes), for the tests to read. It installs the table of the medium it runs from
// (MediumManifest.h), where the test wrote one.
#include <cstdio>
#include <cstring>

#include "MediumManifest.h"
#include "SetupMn.h"
#include "platform/posix/PosixServices.h"
#include "vcl/none/NoneBackend.h"

int main(int argc, char** argv) {
  const bool cancel = argc > 1 && std::strcmp(argv[1], "--cancel") == 0;
  vcl::none::TNoneBackend backend;
  platform::posix::TPosixServices services(backend);
  vcl::TApplication Application(services, backend);
  Application.Initialize();
  SetupFm = Application.CreateForm<TSetupFm>();
  static TManifest manifest;
  if (hardening::ReadMediumManifest(hardening::ProgramFolder(), manifest)) SetupFm->Manifest = &manifest;
  backend.Script.push_back([&backend, cancel] {
    if (cancel) backend.Form->DialogKey({vcl::TKey::Escape});
    else SetupFm->StartBtn.Click();
  });
  backend.OnBox = [](const vcl::none::TBoxRecord& box) {
    std::fwrite(box.Text.data(), 1, box.Text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  Application.Run();
  return 0;
}
