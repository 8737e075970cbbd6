// The stand-ins of INSTALL.EXE's run time (src/WinRuntime.cpp), in a program of their own under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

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

// The library's errors, thrown by the program's own throwers: caught as std::exception with the library's
// message, its numbers written in; allocation errors stay std::bad_alloc.
TEST(WinRuntime, TheLibrarysErrorsCarryTheirMessage) {
  std::string text = "abc";
  try {
    (void)text.at(7);
    FAIL() << "at() past the end threw nothing";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "basic_string::at: __n (which is 7) >= this->size() (which is 3)");
  }
  std::vector<int> numbers;
  try {
    numbers.reserve(numbers.max_size() + 1);
    FAIL() << "reserve() past max_size() threw nothing";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "vector::reserve");
  }
  try {
    text.append(text.max_size(), 'x');
    FAIL() << "append() past max_size() threw nothing";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "basic_string::_M_replace_aux");
  }
  volatile unsigned huge = 0x7FFFFFFF;
  EXPECT_THROW(delete[] new int[huge], std::bad_alloc);
}

std::string Format(unsigned size, const char* format, ...) {
  char out[64];
  std::memset(out, '#', sizeof out);
  va_list arguments;
  va_start(arguments, format);
  winruntime::FormatLibraryMessage(out, size, format, arguments);
  va_end(arguments);
  return out;
}

TEST(WinRuntime, TheLibrarysMessagesAreFormattedAndCutToTheirBuffer) {
  EXPECT_EQ(Format(64, "%s (which is %zu) >= %lu; %u%%", "at", size_t{0}, 4294967295ul, 12u),
            "at (which is 0) >= 4294967295; 12%");
  EXPECT_EQ(Format(64, "%d %x %", 5, 6), "%d %x %");
  EXPECT_EQ(Format(64, "[%s]", static_cast<const char*>(nullptr)), "[(null)]");
  EXPECT_EQ(Format(6, "%s", "overflowing"), "overf");
  EXPECT_EQ(Format(6, "12345%zu", size_t{678}), "12345");
  EXPECT_EQ(Format(1, "abc"), "");
}

}  // namespace
