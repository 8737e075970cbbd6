// A test program whose one test has WinExec start the sanitizer probe, with the fault named by
// PROBE_FAULT, and never looks at how the probe ended, as nobody looks at the Program Manager stand-in:
// the sanitizer test beside it shows that the probe's report fails this program all the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/posix/PosixDde.h"

namespace {

TEST(UnwaitedChildProbe, WinExecStartsTheProbe) {
  const char* fault = std::getenv("PROBE_FAULT");
  const std::string folder = std::filesystem::path(SANITIZER_PROBE).parent_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "unwaited.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  {
    platform::posix::TPosixDde dde(pattern, folder);
    EXPECT_EQ(dde.WinExec(std::string("sanitizer_probe ") + (fault ? fault : "none"), 0), 33u);
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
