// The harness itself: the test runs as a Windows program and its verdict reaches ctest.
#include <gtest/gtest.h>

#include <windows.h>

TEST(Harness, RunsAsWindowsProgram) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}
