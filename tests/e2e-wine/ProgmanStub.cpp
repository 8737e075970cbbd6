// A stand-in for Program Manager under Wine: serves the "PROGMAN" DDE service and appends every command
// it is sent to a file, so the end-to-end tests see what the setup program asked for. Wine's own
// progman.exe serves no DDE, so without this the group request always fails.
//   ProgmanStub LOGFILE READYFILE
// READYFILE is written once the service is registered; the stub serves until it is killed.
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <string>

namespace {

DWORD Instance = 0;
HSZ Service = nullptr;
std::string LogFile;

void AppendCommand(HDDEDATA data) {
  DWORD size = DdeGetData(data, nullptr, 0, 0);
  std::string bytes(size, '\0');
  DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
  // The command ends at its zero byte, as a DDE text does.
  bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
  if (FILE* log = std::fopen(LogFile.c_str(), "ab")) {
    std::fwrite(bytes.data(), 1, bytes.size(), log);
    std::fclose(log);
  }
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ, HSZ service, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT:
      return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DdeCmpStringHandles(service, Service) == 0));
    case XTYP_WILDCONNECT: {
      // A client that names no topic (or no service) is offered the one pair served here.
      if (service && DdeCmpStringHandles(service, Service) != 0) return nullptr;
      HSZPAIR pairs[2] = {{Service, Service}, {nullptr, nullptr}};
      return DdeCreateDataHandle(Instance, reinterpret_cast<LPBYTE>(pairs), sizeof pairs, 0, nullptr, XTYP_WILDCONNECT, 0);
    }
    case XTYP_EXECUTE:
      AppendCommand(data);
      return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FACK));
    default:
      return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  LogFile = argv[1];
  if (DdeInitializeA(&Instance, Callback, APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS, 0) !=
      DMLERR_NO_ERROR)
    return 1;
  Service = DdeCreateStringHandleA(Instance, "PROGMAN", CP_WINANSI);
  if (!DdeNameService(Instance, Service, nullptr, DNS_REGISTER)) return 1;
  if (FILE* ready = std::fopen(argv[2], "wb")) std::fclose(ready);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
