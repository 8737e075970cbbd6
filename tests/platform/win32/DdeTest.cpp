// The DDE services and WinExec on the real DDEML, where the Windows build has more to say than the
// contract suite (which holds the command reaching a server byte for byte, on both platforms).
#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>

#include <string>

#include "platform/win32/Win32Services.h"

namespace {

using platform::win32::TWin32Services;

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
