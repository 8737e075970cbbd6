// What the DDE calls promise the registration step, stated once for every platform: a client instance,
// string handles, no conversation where nobody serves the service, and an execute handed over
// asynchronously that reaches the server byte for byte, its terminating zero included, although the
// client ends the conversation right after the hand-over.
#include <gtest/gtest.h>

#include <string>

#include "ContractEnv.h"
#include "platform/WinServices.h"

using namespace platform;

namespace {

class TDdeContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S.DdeInitializeA(Instance), DmlErrNoError); }
  void TearDown() override { EXPECT_TRUE(S.DdeUninitialize(Instance)); }
  HSZ String(const std::string& text) { return S.DdeCreateStringHandleA(Instance, text, CpWinAnsi); }

  TDdeServices& S = contract::Services().Dde;
  DWORD Instance = 0;
};

TEST_F(TDdeContract, AnExecuteReachesTheServerWithItsTerminatingZero) {
  const auto server = contract::StartDdeServer("AMVOCONTRACT");
  ASSERT_TRUE(server->Serving());
  const HSZ service = String("AmvoContract");  // service names ignore case
  const HSZ topic = String("");
  ASSERT_NE(service, 0u);
  const HCONV conversation = S.DdeConnect(Instance, service, topic, CpWinAnsi);
  ASSERT_NE(conversation, 0u);
  UINT format = 99;
  ASSERT_TRUE(S.DdeQueryConvInfo(conversation, QidSync, format));
  if (format == 0) format = CfText;
  const std::string command =
      "[CreateGroup(AMVO)][AddItem(\"C:\\Program Files\\AMVO\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)]"
      "[ShowGroup(AMVO,1)]\r\n";
  const HDDEDATA data = S.DdeCreateDataHandle(Instance, reinterpret_cast<const BYTE*>(command.c_str()),
                                              static_cast<DWORD>(command.size() + 1), 0, 0, format, 0);
  ASSERT_NE(data, 0u);
  DWORD id = 0;
  EXPECT_NE(S.DdeClientTransaction(data, DataIsHandle, conversation, 0, format, XtypExecute, TimeoutAsync, &id), 0u);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(S.DdeDisconnect(conversation));
  EXPECT_TRUE(S.DdeFreeStringHandle(Instance, service));
  S.DdeFreeStringHandle(Instance, topic);
  std::string received;
  ASSERT_TRUE(server->WaitForExecute(received)) << "the server never received the command";
  EXPECT_EQ(received, command + '\0');
}

TEST_F(TDdeContract, NoConversationWhereNobodyServes) {
  const HSZ service = String("AMVONOSUCHSERVICE");
  ASSERT_NE(service, 0u);
  EXPECT_EQ(S.DdeConnect(Instance, service, 0, CpWinAnsi), 0u);
  UINT format = 0;
  EXPECT_FALSE(S.DdeQueryConvInfo(0, QidSync, format));
  EXPECT_TRUE(S.DdeFreeStringHandle(Instance, service));
}

TEST_F(TDdeContract, EachInstanceIsItsOwn) {
  DWORD second = 0;
  ASSERT_EQ(S.DdeInitializeA(second), DmlErrNoError);
  EXPECT_NE(second, Instance);
  EXPECT_TRUE(S.DdeUninitialize(second));
  EXPECT_NE(String("PROGMAN"), 0u) << "the first instance still serves";
}

}  // namespace
