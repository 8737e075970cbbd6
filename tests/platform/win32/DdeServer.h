// A DDE server for the Windows tests: one DDEML instance in a thread of its own, serving every topic of
// one service name and recording the first execute, as Program Manager would receive it.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <string>
#include <thread>

namespace wintest {

// The server: one DDEML instance in its own thread, serving every topic and recording each execute.
class TTestServer {
 public:
  explicit TTestServer(std::string serviceName = "AMVOTEST") : FServiceName(std::move(serviceName)) {
    FReceived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FThread = std::thread([this] { Run(); });
    WaitForSingleObject(FReady, 10000);
  }
  ~TTestServer() {
    PostThreadMessageA(FThreadId, WM_QUIT, 0, 0);
    FThread.join();
    CloseHandle(FReceived);
    CloseHandle(FReady);
  }

  bool Serving() const { return FServing; }
  // Waits for the first execute, going on serving this thread's windows (the client's) meanwhile.
  bool WaitForExecute() {
    const DWORD deadline = GetTickCount() + 10000;
    while (GetTickCount() < deadline) {
      if (MsgWaitForMultipleObjects(1, &FReceived, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return false;
  }
  const std::string& Command() const { return FCommand; }

 private:
  static HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ, HSZ service, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    switch (type) {
      case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
      // An empty topic has no string handle, so the client's connect comes as a wildcard one: the server
      // answers with the service and topic pairs it offers, as Program Manager does.
      case XTYP_WILDCONNECT: {
        if (service != nullptr && DdeCmpStringHandles(service, Current->FName) != 0) return nullptr;
        HSZPAIR pairs[2] = {{Current->FName, Current->FTopic}, {nullptr, nullptr}};
        return DdeCreateDataHandle(Current->FInstance, reinterpret_cast<LPBYTE>(pairs), sizeof pairs, 0, nullptr,
                                   CF_TEXT, 0);
      }
      case XTYP_EXECUTE: {
        const DWORD size = DdeGetData(data, nullptr, 0, 0);
        std::string bytes(size, '\0');
        DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
        Current->FCommand = bytes;
        SetEvent(Current->FReceived);
        return reinterpret_cast<HDDEDATA>(DDE_FACK);
      }
      default: return nullptr;
    }
  }

  void Run() {
    Current = this;
    FThreadId = GetCurrentThreadId();
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts to it
    if (DdeInitializeA(&FInstance, Callback, APPCLASS_STANDARD, 0) == DMLERR_NO_ERROR) {
      FName = DdeCreateStringHandleA(FInstance, FServiceName.c_str(), CP_WINANSI);
      FTopic = DdeCreateStringHandleA(FInstance, FServiceName.c_str(), CP_WINANSI);
      FServing = DdeNameService(FInstance, FName, nullptr, DNS_REGISTER) != nullptr;
      SetEvent(FReady);
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      DdeNameService(FInstance, FName, nullptr, DNS_UNREGISTER);
      DdeFreeStringHandle(FInstance, FTopic);
      DdeFreeStringHandle(FInstance, FName);
      DdeUninitialize(FInstance);
    }
    SetEvent(FReady);
  }

  static inline TTestServer* Current = nullptr;
  std::string FServiceName;
  HANDLE FReceived;
  HANDLE FReady;
  DWORD FThreadId = 0;
  DWORD FInstance = 0;
  HSZ FName = nullptr;
  HSZ FTopic = nullptr;
  bool FServing = false;
  std::string FCommand;
  std::thread FThread;
};

}  // namespace wintest
