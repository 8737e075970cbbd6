// Bad media on the real POSIX services: a packed file cut at every length, every single-bit flip of a packed
// file, a packed file swapped for another well-formed one, a name that is not a regular file, an
// unreadable file. The program carries each file's length and digest: a run never installs a wrong byte,
// ends with at most one report naming the file, and loses nothing that was installed before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "HardeningSupport.h"
#include "Texts.h"
#include "support/Samples.h"
#include "support/posix/PosixHarness.h"

using namespace platform;
namespace fs = std::filesystem;
using medium::Exists;
using medium::ReadFile;
using medium::WriteFile;

namespace {

constexpr size_t kBad = 3;  // "amvo.hl_": two files are installed before it, thirteen after
const std::string kBadPacked = InstallManifest[kBad].PackedName;

std::string Old(size_t i) { return medium::SampleContent(InstallManifest[i].PackedName, 1); }
std::string New(size_t i) { return medium::SampleContent(InstallManifest[i].PackedName, 2); }
// The entry under test is small, so that it can be cut at every length.
const std::string kSmallContent = "AMVO 6 aide. AMVO 6 aide. AMVO 6 aide en ligne, version 2.\r\n";

// The table of the version 2 medium whose bad entry is `content` when it is sound.
TManifest ManifestWith(const std::string& content) {
  return samples::ManifestOf([&](size_t i) { return i == kBad ? content : New(i); });
}

// One installation over an older one, with the medium's bad entry given by the test; the program carries
// the table of a sound medium whose bad entry holds `sound`.
class TBadRun {
 public:
  explicit TBadRun(const std::function<void(const std::string& badHost)>& spoil,
                   const std::string& sound = kSmallContent)
      : Manifest(ManifestWith(sound)) {
    S.WriteMedium(true, 2);
    for (size_t i = 0; i < InstallManifest.size(); ++i) WriteFile(Target(i), Old(i));
    fs::remove(BadHost());
    spoil(BadHost());
    Services = std::make_unique<TMediumServices>(Backend, S.Prefix());
    H = std::make_unique<TSetupHarness>(*Services, Backend);
    H->Form->Manifest = &Manifest;
    H->Show();
  }
  ~TBadRun() {
    H.reset();
    Services.reset();
    // The run left the process in the target folder, which is about to go.
    if (chdir("/") != 0) {
    }
  }
  void Start() {
    H->Form->DirB.SetText("C:\\AMVO");
    H->Form->StartBtn.Click();
  }
  std::string BadHost() const { return S.MediumHost() + "/" + kBadPacked; }
  std::string Target(size_t i) const { return S.HostOfC(std::string("C:\\AMVO\\") + InstallManifest[i].TargetName); }
  std::string Temp() const { return S.HostOfC("C:\\AMVO\\temp.$$$"); }
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (const auto& b : Backend.Boxes)
      if (b.Caption == texts::ReportCaption.Str()) out.push_back(b.Text);  // not Program Manager's notice
    return out;
  }
  bool Registered() {
    HKEY key = 0;
    if (Services->Registry().RegOpenKeyExA(HKeyLocalMachine, texts::RecordPath, 0, KeyRead, key) != 0) return false;
    Services->Registry().RegCloseKey(key);
    return true;
  }

  // One report, the earlier entries installed, the bad one and every later one as they were.
  void ExpectStoppedAtTheBadFile(const std::string& report) {
    EXPECT_EQ(Reports(), std::vector<std::string>{report});
    for (size_t i = 0; i < InstallManifest.size(); ++i)
      EXPECT_EQ(ReadFile(Target(i)), i < kBad ? New(i) : Old(i)) << InstallManifest[i].TargetName;
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Registered());
    EXPECT_TRUE(H->Form->Failed);
    EXPECT_TRUE(H->App.Terminated());
    EXPECT_EQ(Services->FileSystem().OpenHandleCount(), 0u);
  }
  // No report: every entry installed, the bad one with `installed`.
  void ExpectInstalled(const std::string& installed) {
    EXPECT_TRUE(Reports().empty()) << Reports().front();
    for (size_t i = 0; i < InstallManifest.size(); ++i)
      EXPECT_EQ(ReadFile(Target(i)), i == kBad ? installed : New(i)) << InstallManifest[i].TargetName;
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_TRUE(Registered());
  }

  TManifest Manifest;
  medium::TScratch S;
  TCwdGuard Cwd;
  vcl::none::TNoneBackend Backend;
  std::unique_ptr<TMediumServices> Services;
  std::unique_ptr<TSetupHarness> H;
};

const std::string kDamaged = ComposeMessage(texts::Damaged, kBadPacked);
const std::string kNotFound = ComposeMessage(texts::NotFound, kBadPacked);

// Shorter than the signature, a file is a plain one and is copied as it is; from the signature on it is a
// packed file, and one that ends early (inside the header too) is damaged. Either way its bytes are not
// the file's: every cut is refused as damaged.
TEST(BadMediumTest, APackedFileCutAtEveryLengthIsRefused) {
  const std::string packed = medium::Pack(kSmallContent);
  ASSERT_GT(packed.size(), 14u);
  for (size_t length = 0; length < packed.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(packed.size()));
    const std::string cut = packed.substr(0, length);
    TBadRun run([&](const std::string& bad) { WriteFile(bad, cut); });
    run.Start();
    run.ExpectStoppedAtTheBadFile(kDamaged);
    if (HasFailure()) break;  // one length tells the story
  }
}

TEST(BadMediumTest, TheWholeFileInstalls) {
  const std::string packed = medium::Pack(kSmallContent);
  TBadRun run([&](const std::string& bad) { WriteFile(bad, packed); });
  run.Start();
  run.ExpectInstalled(kSmallContent);
}

// A file without the signature is copied as it is: it installs when those are the file's bytes, and is
// refused when they are not.
TEST(BadMediumTest, AFileWithoutTheSignatureIsCopiedAsItIsAndChecked) {
  const std::string plain = "SZDD but not the signature: a plain help file";
  {
    TBadRun run([&](const std::string& bad) { WriteFile(bad, plain); }, plain);
    run.Start();
    run.ExpectInstalled(plain);
  }
  TBadRun run([&](const std::string& bad) { WriteFile(bad, plain); });
  run.Start();
  run.ExpectStoppedAtTheBadFile(kDamaged);
}

// A medium put together from the wrong files: each is a sound packed file, of another entry, of another
// version, or of the same bytes but one, and each is refused as the damaged file it is here.
TEST(BadMediumTest, AnotherWellFormedPackedFileIsRefused) {
  std::string oneByteOff = kSmallContent;
  oneByteOff[10] ^= 0x20;
  const std::string others[] = {medium::Pack(New(kBad + 1)), medium::Pack(Old(kBad)), medium::Pack(oneByteOff),
                                medium::Pack(kSmallContent + "\n"), medium::Pack("")};
  for (const std::string& other : others) {
    TBadRun run([&](const std::string& bad) { WriteFile(bad, other); });
    run.Start();
    run.ExpectStoppedAtTheBadFile(kDamaged);
    if (HasFailure()) break;
  }
}

// Every single bit of a packed file flipped in turn, in its header and in its body: most flips expand
// without an error into other bytes, and every one of those is refused with one report, the older file
// kept. A flip the expansion does not see (the name's last character in the header, an unused control bit)
// installs the right bytes. The entry's file step alone, one flip after another in one target folder.
TEST(BadMediumTest, EverySingleBitFlipIsRefusedOrInstallsTheRightBytes) {
  const std::string packed = medium::Pack(kSmallContent);
  TBadRun run([&](const std::string& bad) { WriteFile(bad, packed); });
  fs::create_directories(run.S.HostOfC("C:\\AMVO\\symbol"));
  ASSERT_EQ(run.Services->FileSystem().SetCurrentDirectoryA("C:\\AMVO"), ErrSuccess);
  const TManifestEntry& entry = run.Manifest[kBad];
  int refused = 0, sound = 0;
  for (size_t bit = 0; bit < packed.size() * 8; ++bit) {
    std::string flipped = packed;
    flipped[bit / 8] ^= static_cast<char>(1u << (bit % 8));
    SCOPED_TRACE("bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8));
    // New files, not emptied ones: ext4 flushes a file emptied and written again when it is closed.
    fs::remove(run.BadHost());
    fs::remove(run.Target(kBad));
    WriteFile(run.BadHost(), flipped);
    WriteFile(run.Target(kBad), Old(kBad));
    run.Backend.Boxes.clear();
    run.H->Form->Failed = false;
    TSetupFmAccess::InstallFile(*run.H->Form, entry);
    if (run.Reports().empty()) {
      ++sound;
      EXPECT_FALSE(run.H->Form->Failed);
      EXPECT_EQ(ReadFile(run.Target(kBad)), kSmallContent);
    } else {
      ++refused;
      EXPECT_EQ(run.Reports(), std::vector<std::string>{kDamaged});
      EXPECT_TRUE(run.H->Form->Failed);
      EXPECT_EQ(ReadFile(run.Target(kBad)), Old(kBad));
    }
    EXPECT_FALSE(Exists(run.Temp()));
    EXPECT_EQ(run.Services->FileSystem().OpenHandleCount(), 0u);
    if (HasFailure()) break;
  }
  std::cout << refused << " flips refused, " << sound << " installed the right bytes\n";
  EXPECT_GT(refused, static_cast<int>(packed.size() * 8) * 9 / 10);
}

struct TNotRegular {
  const char* Name;
  std::function<void(const std::string&)> Make;
};
void PrintTo(const TNotRegular& c, std::ostream* os) { *os << c.Name; }

class NotARegularFileTest : public testing::TestWithParam<TNotRegular> {};

// Opening a FIFO would wait for a writer and /dev/zero never ends: neither may be opened at all.
TEST_P(NotARegularFileTest, IsNotOpenedAndIsReportedAsNotFound) {
  hardening::TWatchdog watchdog(30);
  TBadRun run(GetParam().Make);
  run.Start();
  run.ExpectStoppedAtTheBadFile(kNotFound);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFileTest,
    testing::Values(
        TNotRegular{"Directory", [](const std::string& p) { fs::create_directory(p); }},
        TNotRegular{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        TNotRegular{"LinkToDevZero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        TNotRegular{"LinkToFifo",
                    [](const std::string& p) {
                      ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0644), 0);
                      ASSERT_EQ(symlink((p + ".fifo").c_str(), p.c_str()), 0);
                    }},
        TNotRegular{"DanglingLink", [](const std::string& p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Root reads a file of mode 000 through CAP_DAC_OVERRIDE; the test gives that up for the run, so the file
// is as unreadable as it is to anyone else.
TEST(BadMediumTest, AnUnreadableFileIsReportedAsNotFound) {
  TBadRun run([](const std::string& bad) {
    WriteFile(bad, medium::Pack(kSmallContent));
    chmod(bad.c_str(), 0);
  });
  hardening::TNoDacOverride noOverride;
  if (const int fd = open(run.BadHost().c_str(), O_RDONLY); fd >= 0) {
    close(fd);
    GTEST_SKIP() << "a file of mode 000 stays readable for this process (root with capabilities that cannot "
                    "be dropped), so unreadable media cannot be tested here";
  }
  run.Start();
  run.ExpectStoppedAtTheBadFile(kNotFound);
}

// Random flips, one to three, over a file of a few kilobytes: never a crash, never a wrong byte installed.
TEST(BadMediumTest, BitFlipsNeverCrashAndNeverInstallAWrongByte) {
  const unsigned seed = std::random_device{}();
  std::cout << "bit-flip seed " << seed << "\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  const std::string content = New(kBad);
  const std::string packed = medium::Pack(content);
  int damaged = 0, installed = 0;
  for (int round = 0; round < 120; ++round) {
    std::string flipped = packed;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < flips; ++f) flipped[random() % flipped.size()] ^= static_cast<char>(1u << (random() % 8));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    TBadRun run([&](const std::string& bad) { WriteFile(bad, flipped); }, content);
    run.Start();
    if (!run.Reports().empty()) {
      ++damaged;
      run.ExpectStoppedAtTheBadFile(kDamaged);
    } else {
      ++installed;
      run.ExpectInstalled(content);
    }
    if (HasFailure()) break;
  }
  std::cout << damaged << " runs found the file damaged, " << installed << " installed it\n";
}

}  // namespace
