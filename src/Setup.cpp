// The program block: initialise, create the setup window, run.
#include "Host.h"
#include "SetupMn.h"

int main() {
  THost host;
  vcl::TApplication Application(host.Services(), host.Backend());
  Application.Initialize();
  SetupFm = Application.CreateForm<TSetupFm>();
  Application.Run();
  return 0;
}
