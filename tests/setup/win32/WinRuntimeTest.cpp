// The stand-ins of INSTALL.EXE's run time (src/WinRuntime.cpp), in a program of their own under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include "WinRuntime.h"

namespace {

// Windows XP's way: the 32-bit count carried over each wrap. The first call takes the count as it is;
// every step back is one wrap, a step forward or none is none.
TEST(WinRuntime, TheTickCountIsCarriedOverEachWrap) {
  struct TStep {
    unsigned long Now;
    unsigned long long Carried;
  };
  const TStep steps[] = {
      {0xFFFFFF00ul, 0xFFFFFF00ull}, {0xFFFFFFFFul, 0xFFFFFFFFull},  {0x10ul, 0x100000010ull},
      {0x10ul, 0x100000010ull},      {0x7FFFFFFFul, 0x17FFFFFFFull}, {0x5ul, 0x200000005ull},
  };
  for (const TStep& step : steps) EXPECT_EQ(winruntime::CarryTickCount(step.Now), step.Carried) << std::hex << step.Now;
}

// A call of GetTickCount64 goes through the import slot the program defines, to the system's function
// where there is one (Wine has it): the same count as GetTickCount's in its low 32 bits, read just after.
TEST(WinRuntime, GetTickCount64ThroughTheProgramsOwnImportSlot) {
  ULONGLONG count = GetTickCount64();
  DWORD low = GetTickCount();
  EXPECT_LT(static_cast<DWORD>(low - static_cast<DWORD>(count)), 60000u) << count << " " << low;
  EXPECT_GE(winruntime::TickCount64(), count);
}

}  // namespace
