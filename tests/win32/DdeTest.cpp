// The DDE services and WinExec on the real DDEML, against a small server in a thread of the test, which
// stands for Program Manager: the group commands must reach it byte for byte, terminating zero included,
// although the client closes the conversation right after the asynchronous hand-over.
#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>

#include <string>
#include <thread>

#include "platform/win32/Win32Services.h"

namespace {

using platform::win32::TWin32Services;

const char* const ServiceName = "AMVOTEST";

// The server: one DDEML instance in its own thread, serving every topic and recording each execute.
class TTestServer {
 public:
  TTestServer() {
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
  static HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ, HSZ service, HDDEDATA data, ULONG_PTR,
                                    ULONG_PTR) {
    switch (type) {
      case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
      // An empty topic has no string handle, so the client's connect comes as a wildcard one: the server
      // answers with the service and topic pairs it offers, as Program Manager does.
      case XTYP_WILDCONNECT: {
        if (service != nullptr && DdeCmpStringHandles(service, Current->FName) != 0) return nullptr;
        HSZPAIR pairs[2] = {{Current->FName, Current->FTopic}, {nullptr, nullptr}};
        return DdeCreateDataHandle(Current->FInstance, reinterpret_cast<LPBYTE>(pairs), sizeof pairs, 0,
                                   nullptr, CF_TEXT, 0);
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
      FName = DdeCreateStringHandleA(FInstance, ServiceName, CP_WINANSI);
      FTopic = DdeCreateStringHandleA(FInstance, ServiceName, CP_WINANSI);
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

class DdeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Services.DdeInitializeA(Instance), platform::DmlErrNoError); }
  void TearDown() override { EXPECT_TRUE(Services.DdeUninitialize(Instance)); }

  platform::HSZ String(const std::string& text) {
    return Services.DdeCreateStringHandleA(Instance, text, platform::CpWinAnsi);
  }

  TWin32Services Services;
  platform::DWORD Instance = 0;
};

TEST_F(DdeTest, TheCommandReachesTheServerWithItsTerminatingZero) {
  TTestServer server;
  ASSERT_TRUE(server.Serving());
  const platform::HSZ service = String(ServiceName);
  const platform::HSZ topic = String("");
  ASSERT_NE(service, 0u);
  const platform::HCONV conversation = Services.DdeConnect(Instance, service, topic, platform::CpWinAnsi);
  ASSERT_NE(conversation, 0u);

  platform::UINT format = 99;
  ASSERT_TRUE(Services.DdeQueryConvInfo(conversation, platform::QidSync, format));
  if (format == 0) format = platform::CfText;
  const std::string command =
      "[CreateGroup(AMVO)][AddItem(\"C:\\Program Files\\AMVO\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)]"
      "[ShowGroup(AMVO,1)]\r\n";
  const auto* bytes = reinterpret_cast<const platform::BYTE*>(command.c_str());
  const platform::HDDEDATA data =
      Services.DdeCreateDataHandle(Instance, bytes, command.size() + 1, 0, 0, format, 0);
  ASSERT_NE(data, 0u);
  platform::DWORD id = 0;
  EXPECT_NE(Services.DdeClientTransaction(data, platform::DataIsHandle, conversation, 0, format,
                                          platform::XtypExecute, platform::TimeoutAsync, &id),
            0u);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(Services.DdeDisconnect(conversation));
  EXPECT_TRUE(Services.DdeFreeStringHandle(Instance, service));
  Services.DdeFreeStringHandle(Instance, topic);

  ASSERT_TRUE(server.WaitForExecute()) << "the server never received the command";
  EXPECT_EQ(server.Command(), command + '\0');
}

TEST_F(DdeTest, NoConversationWithoutAServer) {
  const platform::HSZ service = String("AMVONOSUCHSERVICE");
  EXPECT_EQ(Services.DdeConnect(Instance, service, 0, platform::CpWinAnsi), 0u);
  platform::UINT format = 0;
  EXPECT_FALSE(Services.DdeQueryConvInfo(0, platform::QidSync, format));
  Services.DdeFreeStringHandle(Instance, service);
}

TEST(WinExec, StartsAProgramOrSaysWhyNot) {
  TWin32Services services;
  EXPECT_GT(services.WinExec("cmd.exe /c exit 0", platform::SwShowMinNoActive), 31u);
  EXPECT_LT(services.WinExec("amvo-no-such-program.exe", platform::SwShowMinNoActive), 32u);
}

}  // namespace
