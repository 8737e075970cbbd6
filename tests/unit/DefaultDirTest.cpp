/*
 * Checks how the setup form's directory field gets its default from a fake registry: first the
 * program's own install record, then the Program Files folder with \AMVO appended, else the text
 * already in the field. Each case fills the fake keys, resolves once, then compares the field and
 * checks that no key stays open and no box was shown. A last test forces a bad query result and
 * expects a range error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/FakeServices.h"
#include "support/SetupHarness.h"
#include "vcl/SysUtils.h"

using namespace platform;

namespace {

const std::string Rec = "HKLM\\Software\\Amvo\\Amvo";
const std::string Cv = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion";

struct TDirCase {
  const char* Name;
  std::optional<fake::TValue> InstallDir;       // none: no record key at all
  std::optional<fake::TValue> ProgramFilesDir;  // none: no CurrentVersion key
  std::string Expected;
};
// GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const TDirCase& c, std::ostream* os) { *os << c.Name; }


// Adds the ending zero that a registry string usually stores; it counts towards the value's size.
std::string Z(std::string s) { return s + '\0'; }

class DefaultDirTest : public testing::TestWithParam<TDirCase> {};

TEST_P(DefaultDirTest, ProposesTheFirstSourceThatReads) {
  const TDirCase& c = GetParam();
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  if (c.InstallDir) {
    services.Keys[fake::Upper(Rec)]["INSTALLDIR"] = *c.InstallDir;
  }
  if (c.ProgramFilesDir) services.Keys[fake::Upper(Cv)]["PROGRAMFILESDIR"] = *c.ProgramFilesDir;
  TSetupHarness h(services, backend);
  // This text is what remains when neither source can be used.
  h.Form->DirB.SetText("C:\\AMVO");
  ResolveDefaultTargetDir(*h.Form);
  EXPECT_EQ(h.Form->DirB.Text(), c.Expected);
  EXPECT_EQ(services.OpenKeys(), 0);
  EXPECT_TRUE(backend.Boxes.empty());
  // The announced sizes: 255 for the record, 256 for Program Files.
  for (const std::string& call : services.Calls) {
    // rfind from position 0 matches only at the start, so this picks out the queries for that
    // value.
    if (call.rfind("RegQueryValueExA(InstallDir", 0) == 0) {
      EXPECT_EQ(call, "RegQueryValueExA(InstallDir,255)");
    }
    if (call.rfind("RegQueryValueExA(ProgramFilesDir", 0) == 0) {
      EXPECT_EQ(call, "RegQueryValueExA(ProgramFilesDir,256)");
    }
  }
}

const fake::TValue Pf{RegSz, Z("C:\\Program Files")};
const std::string PfAmvo = "C:\\Program Files\\AMVO";

// The limits count the zero: 255 characters without one fit the record, but 255 plus a zero make
// 256 and fall through to Program Files. Likewise 256 fit there and 257 do not. A value ends at
// its first zero, so "D:\A", zero, "B" gives D:\A, and one that starts with a zero counts as
// empty. Only RegSz is accepted, not RegExpandSz.
INSTANTIATE_TEST_SUITE_P(
    Sources, DefaultDirTest,
    testing::Values(
        TDirCase{"Record", fake::TValue{RegSz, Z("D:\\Cartes")}, Pf, "D:\\Cartes"},
        TDirCase{"RecordWithoutZero", fake::TValue{RegSz, "D:\\Cartes"}, Pf, "D:\\Cartes"},
        TDirCase{"NoRecord", std::nullopt, Pf, PfAmvo},
        TDirCase{"NothingReadable", std::nullopt, std::nullopt, "C:\\AMVO"},
        TDirCase{"EmptyRecord", fake::TValue{RegSz, ""}, Pf, PfAmvo},
        TDirCase{"ZeroFirst", fake::TValue{RegSz, std::string("\0abc", 4)}, Pf, PfAmvo},
        TDirCase{"ExpandSz", fake::TValue{RegExpandSz, Z("D:\\Cartes")}, Pf, PfAmvo},
        TDirCase{"Exactly255NoZero", fake::TValue{RegSz, std::string(255, 'x')}, Pf, std::string(255, 'x')},
        TDirCase{"MoreThan255", fake::TValue{RegSz, Z(std::string(255, 'x'))}, Pf, PfAmvo},
        TDirCase{"ZeroInside", fake::TValue{RegSz, std::string("D:\\A\0B\0", 7)}, Pf, "D:\\A"},
        TDirCase{"ProgramFiles256NoZero", std::nullopt, fake::TValue{RegSz, std::string(256, 'p')},
                 std::string(256, 'p') + "\\AMVO"},
        TDirCase{"ProgramFilesTooLong", std::nullopt, fake::TValue{RegSz, Z(std::string(256, 'p'))}, "C:\\AMVO"},
        TDirCase{"ProgramFilesOtherType", std::nullopt, fake::TValue{RegExpandSz, Z("C:\\PF")}, "C:\\AMVO"},
        TDirCase{"ProgramFilesEmpty", std::nullopt, fake::TValue{RegSz, Z("")}, "C:\\AMVO"},
        TDirCase{"DriveRoot", std::nullopt, fake::TValue{RegSz, Z("D:\\")}, "D:\\\\AMVO"},
        TDirCase{"RecordKeyWithoutValue", fake::TValue{RegNone, ""}, Pf, PfAmvo}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DefaultDir, ABrokenCountFromTheServiceIsARangeErrorNotAnOverrun) {
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  // Indexing alone creates the key with no values, so that opening it succeeds and the forced
  // query is reached.
  services.Keys[fake::Upper(Rec)];
  services.ForcedQueries["InstallDir"] = {0, RegSz, "D:\\X", true};
  TSetupHarness h(services, backend);
  h.Form->DirB.SetText("C:\\AMVO");
  EXPECT_THROW(ResolveDefaultTargetDir(*h.Form), vcl::ERangeError);
  // The key must be closed on the way out of the exception too, and the field left as it was.
  EXPECT_EQ(services.OpenKeys(), 0);
  EXPECT_EQ(h.Form->DirB.Text(), "C:\\AMVO");
}

}  // namespace
