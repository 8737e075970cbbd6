// An allocation that fails while the store is read (a large store under a memory limit): every allocation
// of the parser is failed in turn, the fault-injection way, and the reader neither crashes nor leaks (the
// sanitizers' preset watches), and the registry reports the failure as ERROR_NOT_ENOUGH_MEMORY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "RegTestPrefix.h"
#include "platform/posix/PosixRegistry.h"
#include "platform/posix/RegFile.h"

namespace {

// The allocation that fails, counted down while armed; -1 when none does.
long gFailAt = -1;

void* Allocate(std::size_t size) {
  if (gFailAt >= 0 && gFailAt-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace platform;
using namespace platform::posix;

const char* const Store =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win32\n\n"
    "[Software\\\\Amvo\\\\Amvo] 1797649798\n#time=1dd8f666e1666fe\n"
    "\"InstallDir\"=\"C:\\\\AMVO\"\n\"Language\"=\"Fran\\x00e7ais\"\n\n"
    "[Software\\\\Classes\\\\.amk] 1797649798\n#time=1dd8f666e1666fe\n#class=\"x\"\n@=\"AMVOMap\"\n"
    "\"Bin\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n  18,19\n\n"
    "[Software\\\\Deep\\\\a\\\\b\\\\c\\\\d\\\\e\\\\f] 1797649798\n\"V\"=dword:00000001\n";

TEST(RegAllocTest, EveryFailedAllocationOfTheParserIsAFailureNotACrash) {
  TRegStore reference;
  ASSERT_TRUE(ParseRegFile(Store, reference).Clean);
  long failures = 0;
  for (long n = 0;; ++n) {
    bool threw = false;
    {
      TRegStore store;
      gFailAt = n;
      try {
        ParseRegFile(Store, store);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      gFailAt = -1;
    }  // the half-built store goes here, whatever was made of it
    if (!threw) break;
    ++failures;
  }
  EXPECT_GT(failures, 20) << "the parser allocates for each key and value";
}

TEST(RegAllocTest, TheRegistryReportsAFailedAllocationWhileItReadsTheStore) {
  TTempPrefix prefix;
  prefix.WriteStore(Store);
  const std::string path = "Software\\Amvo\\Amvo";
  long failed = 0;
  for (long n = 0; n < 400; ++n) {
    TPosixRegistry reg(prefix.Path);
    HKEY key = 0;
    gFailAt = n;
    const LONG error = reg.RegOpenKeyExA(HKeyLocalMachine, path, 0, KeyRead, key);
    gFailAt = -1;
    EXPECT_TRUE(error == ErrSuccess || error == static_cast<LONG>(ErrNotEnoughMemory)) << n << ": " << error;
    if (error == ErrSuccess) reg.RegCloseKey(key);
    else ++failed;
  }
  EXPECT_GT(failed, 20);
}

}  // namespace
