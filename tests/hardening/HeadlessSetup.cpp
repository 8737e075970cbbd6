// The setup program on the headless backend: the program block of the real one, with Start pressed as
// soon as the window is up. The crash tests kill it when the windowed program is not in the tree. Every
// message box it would show is written to its standard output, one line each: caption, a tab, the text.
#include <cstdio>

#include "SetupMn.h"
#include "platform/posix/PosixServices.h"
#include "vcl/none/NoneBackend.h"

int main() {
  vcl::none::TNoneBackend backend;
  platform::posix::PosixServices services(backend);
  vcl::TApplication Application(services, backend);
  Application.Initialize();
  SetupFm = Application.CreateForm<TSetupFm>();
  backend.OnBox = [](const vcl::none::TBoxRecord& box) {
    std::printf("%s\t%s\n", box.Caption.c_str(), box.Text.c_str());
    std::fflush(stdout);
  };
  backend.Script.push_back([] { SetupFm->StartBtn.Click(); });
  Application.Run();
  return 0;
}
