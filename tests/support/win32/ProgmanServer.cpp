// PROGMAN.EXE for the tests: a DDEML server of the service "PROGMAN" that answers on any topic, records
// what its clients do and ends by itself once nobody has talked to it for a while.
//
// Placed beside a test program it is what WinExec("PROGMAN", ...) finds first, so the start-and-retry
// path of the setup program meets a real process started by the system. Wine's own shell server answers
// only named topics and its progman.exe serves none, so neither can stand in for Program Manager here.
//
// The record (the file named by AMVO_PROGMAN_RECORD, else PROGMAN.REC beside this program) is a sequence
// of entries: one kind byte ('C' a conversation opened, 'X' an execute, 'D' a conversation ended), the
// byte count as 4 bytes little-endian, the bytes (the topic, or the execute's data exactly as received,
// terminating zero included). Each entry is appended with one write, so a reader that finds a truncated
// last entry is early, never misled.
//
// AMVO_PROGMAN_IDLE_MS sets the idle time before it ends (default 5000 ms). AMVO_PROGMAN_READY names a
// file made once the service is registered, for a script that starts the server itself and must not
// start its client before.
#include <windows.h>
#include <ddeml.h>

#include <cstdlib>
#include <string>

namespace {

const char* const ServiceName = "PROGMAN";

DWORD Instance = 0;
HSZ Service = nullptr;
HSZ DefaultTopic = nullptr;
DWORD LastActivity = 0;
std::string RecordPath;

std::string Environment(const char* name) {
  char buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string BesideThisProgram(const std::string& name) {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string path(buffer, length < sizeof buffer ? length : 0);
  const auto slash = path.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

void Record(char kind, const std::string& bytes) {
  std::string entry(1, kind);
  const DWORD size = static_cast<DWORD>(bytes.size());
  for (int i = 0; i < 4; ++i) entry += static_cast<char>((size >> (8 * i)) & 0xFF);
  entry += bytes;
  HANDLE file = CreateFileA(RecordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Text(HSZ handle) {
  char buffer[256] = {};
  const DWORD length = DdeQueryStringA(Instance, handle, buffer, sizeof buffer, CP_WINANSI);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

bool OurService(HSZ service) { return service == nullptr || DdeCmpStringHandles(service, Service) == 0; }

// A wildcard connect (an empty topic has no string handle) is answered with the pairs served: ours, on
// the topic asked for or on the default one.
HDDEDATA Pairs(HSZ topic, HSZ service) {
  if (!OurService(service)) return nullptr;
  HSZPAIR pairs[2] = {{Service, topic != nullptr ? topic : DefaultTopic}, {nullptr, nullptr}};
  return DdeCreateDataHandle(Instance, reinterpret_cast<LPBYTE>(pairs), sizeof pairs, 0, nullptr, CF_TEXT, 0);
}

HDDEDATA Execute(HDDEDATA data) {
  const DWORD size = DdeGetData(data, nullptr, 0, 0);
  std::string bytes(size, '\0');
  if (size > 0) DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
  Record('X', bytes);
  return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ service, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  LastActivity = GetTickCount();
  switch (type) {
    case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(OurService(service) ? TRUE : FALSE);
    case XTYP_WILDCONNECT: return Pairs(topic, service);
    case XTYP_CONNECT_CONFIRM: Record('C', Text(topic)); return nullptr;
    case XTYP_EXECUTE: return Execute(data);
    case XTYP_DISCONNECT: Record('D', ""); return nullptr;
    default: return nullptr;
  }
}

DWORD IdleLimit() {
  const std::string text = Environment("AMVO_PROGMAN_IDLE_MS");
  const long value = text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10);
  return value > 0 ? static_cast<DWORD>(value) : 5000;
}

// Makes the file `path` (none when empty), empty.
void Ready(const std::string& path) {
  if (path.empty()) return;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Serves until the idle time has passed since the last callback.
void Serve(DWORD idleLimit) {
  SetTimer(nullptr, 0, 100, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
    if (GetTickCount() - LastActivity > idleLimit) break;
  }
}

}  // namespace

// The service is registered before the first wait for input, so that WinExec, which waits for that
// moment, returns only once a connect can succeed.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RecordPath = Environment("AMVO_PROGMAN_RECORD");
  if (RecordPath.empty()) RecordPath = BesideThisProgram("PROGMAN.REC");
  if (DdeInitializeA(&Instance, Callback, APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS, 0) !=
      DMLERR_NO_ERROR)
    return 1;
  Service = DdeCreateStringHandleA(Instance, ServiceName, CP_WINANSI);
  DefaultTopic = DdeCreateStringHandleA(Instance, ServiceName, CP_WINANSI);
  LastActivity = GetTickCount();
  const bool serving = DdeNameService(Instance, Service, nullptr, DNS_REGISTER) != nullptr;
  if (serving) {
    Ready(Environment("AMVO_PROGMAN_READY"));
    Serve(IdleLimit());
  }
  DdeNameService(Instance, Service, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(Instance, DefaultTopic);
  DdeFreeStringHandle(Instance, Service);
  DdeUninitialize(Instance);
  return serving ? 0 : 2;
}
