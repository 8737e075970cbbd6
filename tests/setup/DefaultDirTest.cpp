/*
 * Checks which folder ResolveDefaultTargetDir proposes in the form's DirB field, using a fake
 * registry. Each case fills the registry, puts "C:\AMVO" in the field and compares the field after
 * the call. The log of service calls then shows the buffer sizes announced and that nothing was
 * written. A last test makes a registry answer fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/DefaultDirCases.h"
#include "support/FakeServices.h"
#include "support/SetupHarness.h"
#include "vcl/SysUtils.h"

using namespace platform;

namespace {

const std::string Rec = "HKLM\\Software\\Amvo\\Amvo";

class DefaultDirTest : public testing::TestWithParam<defaultdir::TCase> {};

TEST_P(DefaultDirTest, ProposesTheFirstSourceThatReads) {
  const defaultdir::TCase& c = GetParam();
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  defaultdir::Store(services.Registry, c);
  TSetupHarness h(services, backend);
  h.Form->DirB.SetText("C:\\AMVO");
  // Cleared after the harness is built, so that only the calls of ResolveDefaultTargetDir are
  // judged below.
  services.Calls.clear();
  ResolveDefaultTargetDir(*h.Form);
  EXPECT_EQ(h.Form->DirB.Text(), c.Expected);
  EXPECT_EQ(services.Registry.OpenKeys(), 0);
  EXPECT_TRUE(backend.Boxes.empty());
  // The announced sizes: 255 for the record, 256 for Program Files; the registry is only read.
  for (const std::string& call : services.Calls) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    if (call.rfind("RegQueryValueExA(InstallDir", 0) == 0) {
      EXPECT_EQ(call, "RegQueryValueExA(InstallDir,255)");
    }
    if (call.rfind("RegQueryValueExA(ProgramFilesDir", 0) == 0) {
      EXPECT_EQ(call, "RegQueryValueExA(ProgramFilesDir,256)");
    }
    EXPECT_EQ(call.find("RegSet"), std::string::npos);
    EXPECT_EQ(call.find("RegCreate"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, DefaultDirTest, testing::ValuesIn(defaultdir::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DefaultDir, ABrokenCountFromTheServiceIsARangeErrorNotAnOverrun) {
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  // Indexing alone creates the key's entry.
  services.Registry.Keys[fake::Upper(Rec)];
  services.Registry.ForcedQueries["InstallDir"] = {0, RegSz, "D:\\X", true};
  TSetupHarness h(services, backend);
  h.Form->DirB.SetText("C:\\AMVO");
  EXPECT_THROW(ResolveDefaultTargetDir(*h.Form), vcl::ERangeError);
  // The exception must not leak the opened key, nor leave a half-read path in the field.
  EXPECT_EQ(services.Registry.OpenKeys(), 0);
  EXPECT_EQ(h.Form->DirB.Text(), "C:\\AMVO");
}

}  // namespace
