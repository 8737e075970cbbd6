/*
 * Runs complete installations on a POSIX host: a packed medium is written into a scratch tree, the
 * form is driven as a user would, and the resulting host files, registry record and boxes are
 * compared. SetUp prepares the medium and shows the window; Start fills the field and clicks, and
 * the run is finished when the click returns. T turns a name below the target directory into its
 * host path, and the index into InstallManifest ties a target to its packed file and expected
 * content. Obstacles are placed in the scratch tree before Start. Tests that need fresh services
 * for each case, or some of their calls intercepted, build their own scratch tree and harness.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Texts.h"
#include "support/ForwardingFiles.h"
#include "support/posix/PosixHarness.h"

using namespace platform;
namespace fs = std::filesystem;
using medium::Exists;
using medium::ReadFile;
using medium::SampleContent;
using medium::WriteFile;

namespace {

class EngineTest : public TPosixSetupFixture {
 protected:
  // The medium is written first, so it is in place when the window opens and the show handler
  // takes its folder as the source.
  void SetUp() override {
    S.WriteMedium();
    OpenWindow(OpenServices());
    H->Show();
  }
  void Start(const std::string& field) {
    F().DirB.SetText(field);
    F().StartBtn.Click();
  }
  // The error reports of the run: owned by the window, captioned "AMVO", with the error icon.
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (const auto& b : Backend.Boxes) {
      if (b.Caption == "AMVO") {
        EXPECT_EQ(b.Owner, H->Form->Handle());
        EXPECT_EQ(b.Type, MbOk | MbIconError);
        out.push_back(b.Text);
      }
    }
    return out;
  }
  // The sample content is derived from the packed name, so the expected bytes of a target can be
  // computed without unpacking anything.
  std::string Expanded(size_t entry) const { return SampleContent(InstallManifest[entry].PackedName); }
  bool WindowOpen() const { return !H->App.Terminated(); }
  bool AllControlsShown() { return F().DirB.Visible() && F().StartBtn.Visible() && F().HelpBtn.Visible(); }
  // Entries 1 to lastEntry must have their full content and later ones must not exist. Entry 0,
  // startup.dat, is optional on the medium and is left to the caller. Passing the manifest's size
  // means everything, and 0 means that none of the others was installed.
  void ExpectInstalledUpTo(size_t lastEntry) {
    for (size_t i = 1; i < InstallManifest.size(); ++i) {
      bool exists = false;
      std::string content = ReadFile(T(InstallManifest[i].TargetName), &exists);
      if (i <= lastEntry) {
        EXPECT_EQ(content, Expanded(i)) << InstallManifest[i].TargetName;
      } else {
        EXPECT_FALSE(exists) << InstallManifest[i].TargetName << " should not be installed";
      }
    }
  }
};

// Turns UTF-8 into the single-byte text the form uses. The lead byte C3 is dropped and 0x40 is
// added to the byte after it: é is C3 A9, and A9 + 40 = E9. Other bytes are copied unchanged, so
// only characters from U+00C0 to U+00FF are converted, along with plain ASCII.
std::string Fr(const char8_t* s) {  // tests speak 1252 too; the few accents here are Latin-1
  std::string out;
  for (const char8_t* p = s; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == 0xC3) out += static_cast<char>(static_cast<unsigned char>(*++p) + 0x40);
    else out += static_cast<char>(c);
  }
  return out;
}

// The full successful run. Success also ends the program: the label and the renamed button are
// set, but the application is already terminated when the click returns.
TEST_F(EngineTest, InstallsEveryFileRegistersAndCloses) {
  Start("C:\\AMVO");
  EXPECT_TRUE(Reports().empty());
  ExpectInstalledUpTo(InstallManifest.size());
  EXPECT_EQ(ReadFile(T("startup.dat")), Expanded(0));
  EXPECT_FALSE(Exists(T("temp.$$$")));
  EXPECT_EQ(F().DirL.Caption(), Fr(u8"Installation réussie."));
  EXPECT_EQ(F().CancelBtn.Caption(), "OK");
  EXPECT_FALSE(WindowOpen());
  EXPECT_FALSE(F().DirB.Visible());
  EXPECT_FALSE(F().StartBtn.Visible());
  EXPECT_FALSE(F().HelpBtn.Visible());
  EXPECT_TRUE(F().CancelBtn.Visible());
  EXPECT_EQ(F().TargetDir, "C:\\AMVO");
  // Each progress text was on the screen before its file was written.
  ASSERT_EQ(Backend.Repaints.size(), InstallManifest.size());
  EXPECT_EQ(Backend.Repaints[0], "Ecriture en cours startup.dat");
  EXPECT_EQ(Backend.Repaints[10], "Ecriture en cours symbol\\Carte CO 10 000.amk");
  EXPECT_EQ(Services->FileSystem().OpenHandleCount(), 0u);
  // The record that the next run reads.
  HKEY key = 0;
  ASSERT_EQ(Services->Registry().RegOpenKeyExA(HKeyLocalMachine, "Software\\Amvo\\Amvo", 0, KeyRead, key), 0);
  BYTE buf[64];
  // size goes in as the room in the buffer and comes back as the bytes stored, zero included: 8
  // for "C:\AMVO".
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(Services->Registry().RegQueryValueExA(key, "InstallDir", &type, buf, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("C:\\AMVO") + '\0');
  Services->Registry().RegCloseKey(key);
}

// "\\?\" (parsing off) and "\\.\" before the directory name C:\AMVO: the run installs into C:\AMVO, and the
// name is recorded as it was typed.
TEST_F(EngineTest, DevicePrefixesNameTheSameDirectory) {
  for (const std::string& field : {std::string("\\\\?\\C:\\AMVO"), std::string("\\\\.\\C:\\AMVO\\")}) {
    SCOPED_TRACE(field);
    // Both spellings lead to the same folder, so the files of the previous pass are removed;
    // otherwise they would satisfy the checks of the next one.
    fs::remove_all(T(""));
    // The previous pass ended its application, so each pass needs a new window over the same
    // services.
    OpenWindow(*Services);
    H->Show();
    Start(field);
    EXPECT_TRUE(Reports().empty());
    ExpectInstalledUpTo(InstallManifest.size());
    EXPECT_EQ(F().DirL.Caption(), Fr(u8"Installation réussie."));
    EXPECT_FALSE(WindowOpen());
    HKEY key = 0;
    ASSERT_EQ(Services->Registry().RegOpenKeyExA(HKeyLocalMachine, "Software\\Amvo\\Amvo", 0, KeyRead, key), 0);
    BYTE buf[64];
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(Services->Registry().RegQueryValueExA(key, "InstallDir", &type, buf, &size), 0);
    // The recorded name keeps its prefix but not the trailing backslash: find_last_not_of gives
    // the last other character, and + 1 turns its index into a length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size),
              field.substr(0, field.find_last_not_of('\\') + 1) + '\0');
    Services->Registry().RegCloseKey(key);
  }
}

// The help viewer holds nothing of setup's, as a program WinHelp starts gets no handle: its standard streams
// are the null device, and a descriptor setup holds open (here its descriptor 7) is not among its own.
TEST_F(EngineTest, TheHelpViewerHoldsNothingOfOurs) {
  // The viewer receives the help file's host path as its argument and writes its findings next to
  // it, which is where seen points.
  const std::string viewer = S.Root() + "/viewer", seen = S.MediumHost() + "/amvo.hl_.fds";
  // The script resolves its own descriptors through /proc and writes them to a temporary name
  // first. The mv makes the result appear in one step, so the waiting loop cannot read half a
  // file.
  WriteFile(viewer, "#!/bin/sh\n"
                    "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
                    "k=none; [ -e /proc/$$/fd/7 ] && k=kept\n"
                    "printf '%s\\n' \"$a\" \"$b\" \"$c\" \"$k\" > \"$1.fds.tmp\" && mv \"$1.fds.tmp\" \"$1.fds\"\n");
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  const int kept = open(viewer.c_str(), O_RDONLY);
  ASSERT_GE(kept, 0);
  // dup2 gives the copy no close-on-exec flag even if the source had one, so the descriptor would
  // survive an exec unless the start code closes it.
  ASSERT_EQ(dup2(kept, 7), 7);  // without close-on-exec
  close(kept);
  // Names the program to be started as viewer. It is removed again right after the call, so that
  // later tests in this process do not inherit it.
  setenv("SETUP_HELP_VIEWER", viewer.c_str(), 1);
  const bool started = Services->Dde().WinHelpA(F().Handle(), "C:\\MEDIUM\\amvo.hl_", 1, 21);
  unsetenv("SETUP_HELP_VIEWER");
  close(7);
  ASSERT_TRUE(started);
  // The viewer runs as a separate process, so its result is awaited for up to 3000 times 10 ms,
  // about 30 seconds.
  for (int i = 0; i < 3000 && !Exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Exists(seen)) << "the viewer did not run";
  std::vector<std::string> lines;
  std::string text = ReadFile(seen);
  // Splits the text at line ends. Without a final newline, end is npos: substr then takes the rest
  // and at moves to the end, which finishes the loop.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(lines[1], "/dev/null");
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer build keeps the standard error for its reports
  EXPECT_EQ(lines[2], "/dev/null");
#endif
  EXPECT_EQ(lines[3], "none") << "setup's descriptor went to the viewer";
}

// A program setup starts may read the registry (the stand-in reads the document type): every change made
// before the start is in the store when it runs, whether WinExec or the help starts it.
TEST_F(EngineTest, AStartedProgramFindsTheRegistryChangesMadeBeforeIt) {
  const std::string program = S.Root() + "/reader", seen = S.Root() + "/seen", store = S.Prefix() + "/system.reg";
  // The program counts the lines of the stored registry that contain the marker, as they are at
  // the moment it runs, and publishes the number with a rename.
  WriteFile(program, "#!/bin/sh\ngrep -c AMVO-started '" + store + "' > '" + seen + ".tmp'; mv '" + seen + ".tmp' '" +
                         seen + "'\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  // Counts occurrences and returns the number as text, ready to be compared with what the script
  // printed.
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("AMVO-started"); at != std::string::npos; at = text.find("AMVO-started", at + 1)) ++n;
    return std::to_string(n);
  };
  // The two ways to start a program, each reduced to a success flag; WinExec reports success with
  // a value above 31.
  const std::function<bool()> starts[] = {
      [&] { return Services->Dde().WinExec(program, SwShowMinNoActive) > 31; },
      [&] {
        setenv("SETUP_HELP_VIEWER", program.c_str(), 1);
        const bool started = Services->Dde().WinHelpA(F().Handle(), "C:\\MEDIUM\\amvo.hl_", 1, 21);
        unsetenv("SETUP_HELP_VIEWER");
        return started;
      },
  };
  for (size_t i = 0; i < std::size(starts); ++i) {
    SCOPED_TRACE(i == 0 ? "WinExec" : "WinHelpA");
    // The result of the previous pass would end the wait below at once, before the new program has
    // run.
    fs::remove(seen);
    HKEY key = 0;
    ASSERT_TRUE(CreateRegKey(Services->Registry(), HKeyLocalMachine, "Software\\Started" + std::to_string(i), key));
    ASSERT_TRUE(SetRegString(Services->Registry(), key, "Value", "AMVO-started"));
    Services->Registry().RegCloseKey(key);
    // The new value must not be in the file yet, otherwise the test would prove nothing about the
    // start. Values of earlier passes stay: the first pass goes from 0 to 1 and the second from 1
    // to 2.
    ASSERT_EQ(count(ReadFile(store)), std::to_string(i)) << "the value is still in memory only";
    ASSERT_TRUE(starts[i]());
    for (int t = 0; t < 3000 && !Exists(seen); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Exists(seen)) << "the program did not run";
    EXPECT_EQ(ReadFile(seen), std::to_string(i + 1) + "\n");
  }
}

// A first run: the proposed directory is used, and the only box the user may see is the information that
// the group could not be made, when Program Manager cannot be started.
TEST(FreshPrefix, InstallsIntoTheDirectoryItProposes) {
  struct TCase {
    const char* Name;
    std::string Path;  // where WinExec looks for Program Manager
    std::vector<vcl::none::TBoxRecord> Boxes;
  };
  const TCase cases[] = {
      {"Program Manager started", std::string(PROGMAN_DIR) + ":/usr/bin:/bin", {}},
      {"Program Manager missing",
       "/nonexistent",
       {{0, texts::GroupFailed.Str(), "Information", MbOk | MbIconInformation}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The scratch tree is declared before the guards, so it is destroyed after them and outlives
    // the services and the window as well.
    medium::TScratch s;
    TCwdGuard cwd;
    TPathGuard path(c.Path);
    s.WriteMedium();
    vcl::none::TNoneBackend backend;
    TMediumServices services(backend, s.Prefix());
    TSetupHarness h(services, backend);
    h.Show();
    // With an empty prefix the proposal is this folder. The test leaves the field alone, so the
    // parent has to be usable without any preparation.
    ASSERT_EQ(h.Form->DirB.Text(), "C:\\Program Files\\AMVO");
    h.Form->StartBtn.Click();
    // Compares all boxes of the run. The files below must be complete in both cases, since a
    // missing group does not count as a failed installation.
    EXPECT_EQ(backend.Boxes, c.Boxes);
    for (size_t i = 0; i < InstallManifest.size(); ++i)
      EXPECT_EQ(medium::ReadFile(s.HostOfC(std::string("C:\\Program Files\\AMVO\\") + InstallManifest[i].TargetName)),
                SampleContent(InstallManifest[i].PackedName))
          << InstallManifest[i].TargetName;
    EXPECT_TRUE(h.App.Terminated());
  }
}

// Two files from an older installation stand in the way, one in the main folder and one in symbol
// under an accented name. Both are overwritten with no question asked.
TEST_F(EngineTest, ATargetThatExistsIsReplacedWithoutAWord) {
  WriteFile(T("amvo.exe"), "old program");
  WriteFile(T("symbol\\Carte G\xE9ologique.amk"), "old map");
  Start("C:\\AMVO");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(ReadFile(T("amvo.exe")), Expanded(1));
  EXPECT_EQ(ReadFile(T("symbol\\Carte G\xE9ologique.amk")), Expanded(14));
}

// Entry 0 is the one file whose absence is accepted. The first progress text is then that of
// amvo.exe, so the skipped file is not even announced.
TEST_F(EngineTest, WithoutStartupTheRunBeginsWithTheProgramAndSaysNothing) {
  fs::remove(S.MediumHost() + "/startup.da_");
  fs::create_directory(S.MediumHost() + "/startup.da_");  // a folder of that name does not count either
  Start("C:\\AMVO");
  EXPECT_TRUE(Reports().empty());
  EXPECT_FALSE(Exists(T("startup.dat")));
  EXPECT_EQ(Backend.Repaints.at(0), "Ecriture en cours amvo.exe");
  ExpectInstalledUpTo(InstallManifest.size());
}

// co15.am_ belongs to entry 11, so entries 1 to 10 stay installed and nothing is rolled back. The
// label already names entry 11, as the progress text is set before the packed file is opened.
TEST_F(EngineTest, AMissingPackedFileStopsTheCopyWithOneReport) {
  fs::remove(S.MediumHost() + "/co15.am_");
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(), std::vector<std::string>{Fr(u8"co15.am_ Fichier non trouvé.")});
  ExpectInstalledUpTo(10);
  EXPECT_FALSE(Exists(T("temp.$$$")));
  EXPECT_EQ(F().DirL.Caption(), "Ecriture en cours symbol\\Carte CO 15 000.amk");
  // Unlike a stop before the copy, a stop during it sets Failed and ends the program.
  EXPECT_TRUE(F().Failed);
  EXPECT_FALSE(WindowOpen());
  HKEY key = 0;
  // Registration comes after the copy, so a run that stopped leaves no record key.
  EXPECT_NE(Services->Registry().RegOpenKeyExA(HKeyLocalMachine, "Software\\Amvo\\Amvo", 0, KeyRead, key), 0);
}

struct TStopCase {
  const char* Name;
  // Puts the obstacle into the scratch tree; it runs after the fixture has shown the window and
  // before Start.
  std::function<void(medium::TScratch&)> Prepare;
  std::string Field;
  std::string Report;  // 1252
};
void PrintTo(const TStopCase& c, std::ostream* os) { *os << c.Name; }

class StopBeforeCopyTest : public EngineTest, public testing::WithParamInterface<TStopCase> {};

// These stops come before the first file: no progress text, no program file, and a window that can
// be used for another attempt with the field as it was typed.
TEST_P(StopBeforeCopyTest, ReportsAndLeavesTheWindowAsItWas) {
  GetParam().Prepare(S);
  Start(GetParam().Field);
  EXPECT_EQ(Reports(), std::vector<std::string>{GetParam().Report});
  EXPECT_TRUE(WindowOpen());
  EXPECT_TRUE(AllControlsShown());
  EXPECT_EQ(F().DirB.Text(), GetParam().Field);
  EXPECT_FALSE(Exists(T("amvo.exe")));
  EXPECT_TRUE(Backend.Repaints.empty());
}

auto Nothing = [](medium::TScratch&) {};
const std::string CantDir = Fr(u8"Impossible de créer le répertoire.");

// The reported path shows which step failed. A plain file named AMVO is accepted as existing, so
// the error comes only at its symbol subfolder. A semicolon is reported as a blank: "A;B" becomes
// "A B". With 247 letters the target has 3 + 247 = 250 characters and is refused itself; with 242
// it has 245 and passes the limit of 247, but "\symbol" adds 7 and 252 is too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopBeforeCopyTest,
    testing::Values(TStopCase{"EmptyField", Nothing, "", Fr(u8"Aucun nom de répertoire.")},
                    TStopCase{"ParentMissing", Nothing, "C:\\NOPE\\AMVO", CantDir + " C:\\NOPE\\AMVO"},
                    TStopCase{"PlainFileAsTarget", [](medium::TScratch& s) { WriteFile(s.DriveC() + "/AMVO", "x"); },
                              "C:\\AMVO", CantDir + " C:\\AMVO\\symbol"},
                    TStopCase{"HiddenDirectoryOfThatName",
                              [](medium::TScratch& s) { fs::create_directories(s.DriveC() + "/.amvo"); }, "C:\\.amvo",
                              CantDir + " C:\\.amvo"},
                    TStopCase{"SemicolonInTheName", Nothing, "C:\\NOPE\\A;B", CantDir + " C:\\NOPE\\A B"},
                    TStopCase{"DriveRoot", Nothing, "C:\\", CantDir + " C:\\"},
                    TStopCase{"BareDrive", Nothing, "C:", CantDir + " C:"},
                    TStopCase{"LoneBackslash", Nothing, "\\", CantDir + " \\"},
                    TStopCase{"InvalidCharacter", Nothing, "C:\\AM|VO", CantDir + " C:\\AM|VO"},
                    TStopCase{"UnmappedDrive", Nothing, "Q:\\AMVO", CantDir + " Q:\\AMVO"},
                    // Every folder holds the devices: C:\con is found, but no folder can be made below it.
                    TStopCase{"DeviceName", Nothing, "C:\\con", CantDir + " C:\\con\\symbol"},
                    TStopCase{"DeviceNameWithExtension", Nothing, "C:\\Nul.txt", CantDir + " C:\\Nul.txt\\symbol"},
                    // No folder whose full path passes 247 characters (248 with the terminating zero) is made.
                    TStopCase{"TargetOf250Characters", Nothing, "C:\\" + std::string(247, 'T'),
                              CantDir + " C:\\" + std::string(247, 'T')},
                    // Three dots are no way up: the folder is refused, never made in the parent's place.
                    TStopCase{"ThreeDotsInThePath", Nothing, "C:\\Program Files\\...\\AMVO",
                              CantDir + " C:\\Program Files\\...\\AMVO"},
                    // The superscript digits one to three are digits of a port's or printer's name too.
                    TStopCase{"PortWithASuperscriptDigit", Nothing, "C:\\COM\xB9", CantDir + " C:\\COM\xB9\\symbol"},
                    TStopCase{"PrinterWithASuperscriptDigit", Nothing, "C:\\LPT\xB3.txt",
                              CantDir + " C:\\LPT\xB3.txt\\symbol"},
                    TStopCase{"SymbolPastTheFolderLimit", Nothing, "C:\\" + std::string(242, 'T'),
                              CantDir + " C:\\" + std::string(242, 'T') + "\\symbol"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Whole runs that end as Windows ends them: a read-only target folder takes its files, a medium in a deep
// folder and targets up to the path limits install, and a file whose full path would pass MAX_PATH gets the
// report of the rename.
struct TDeepCase {
  const char* Name;
  std::string Target;        // a folder below C:\, made by the run
  std::string MediumFolder;  // the medium's folder below C:\ (the program's own folder)
  bool ReadOnlyTarget;       // the target exists with its owner write bit clear
  size_t InstalledUpTo;      // the last manifest entry installed
  std::string Report;        // the one report, 1252; none when empty
};
void PrintTo(const TDeepCase& c, std::ostream* os) { *os << c.Name; }

class DeepRunTest : public EngineTest, public testing::WithParamInterface<TDeepCase> {};

TEST_P(DeepRunTest, EndsAsWindowsEndsIt) {
  const TDeepCase& c = GetParam();
  const std::string target = "C:\\" + c.Target;
  const std::string medium = "C:\\" + c.MediumFolder;
  // Only the parent is created, because the rename itself puts the medium's folder in place under
  // its last name.
  if (c.MediumFolder != "MEDIUM") {
    fs::create_directories(fs::path(S.HostOfC(medium)).parent_path());
    fs::rename(S.MediumHost(), S.HostOfC(medium));
  }
  // The folder of this module path becomes the source directory, so it has to follow the medium to
  // its new place.
  Services->FileSystem().SetModuleFileName(medium + "\\setup");
  if (c.ReadOnlyTarget) {
    // Root is not held back by permission bits, so only root can show that the installer itself
    // accepts a folder marked read-only.
    if (geteuid() != 0) GTEST_SKIP() << "the host refuses a user other than root to write in the folder";
    fs::create_directories(S.HostOfC(target));
    chmod(S.HostOfC(target).c_str(), 0555);
  }
  // SetUp has already shown a window that took the old folder; a new one has to be opened to read
  // the path set above.
  OpenWindow(*Services);  // FormShow reads the program's folder
  H->Show();
  Start(target);
  EXPECT_EQ(Reports(), c.Report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Report});
  EXPECT_FALSE(WindowOpen());
  for (size_t i = 0; i < InstallManifest.size(); ++i) {
    bool exists = false;
    const std::string content = ReadFile(S.HostOfC(target + "\\" + InstallManifest[i].TargetName), &exists);
    if (i <= c.InstalledUpTo) {
      // Compares inside EXPECT_TRUE, so a failure prints the file name and not two whole file
      // contents.
      EXPECT_TRUE(content == Expanded(i)) << InstallManifest[i].TargetName << " not installed";
    } else {
      EXPECT_FALSE(exists) << InstallManifest[i].TargetName << " should not be installed";
    }
  }
  EXPECT_EQ(Services->FileSystem().OpenHandleCount(), 0u);
}

// 60 + 1 + 40 = 101 characters below the drive root.
const std::string kDeepMedium = std::string(60, 'M') + "\\" + std::string(40, 'N');

// The longest name below the target, "\symbol\Jeu de symboles vide.amk", has 32 characters. With
// 224 letters the target has 227, and 227 + 32 = 259 still fits. With 232 it has 235, and 267 does
// not. Its symbol folder, at 235 + 7 = 242, can still be made, so entries up to 8 are installed
// and entry 9 fails at the rename.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepRunTest,
    testing::Values(TDeepCase{"ReadOnlyTargetFolder", "AMVO", "MEDIUM", true, 16, ""},
                    TDeepCase{"MediumUnderA100CharacterFolder", "AMVO", kDeepMedium, false, 16, ""},
                    TDeepCase{"TargetOf119Characters", std::string(116, 'T'), kDeepMedium, false, 16, ""},
                    // The longest target whose every file fits: 227 + "\\symbol\\Jeu de symboles vide.amk" = 259.
                    TDeepCase{"TargetOf227Characters", std::string(224, 'T'), "MEDIUM", false, 16, ""},
                    TDeepCase{"FileOfTheTargetPastMaxPath", std::string(232, 'T'), "MEDIUM", false, 8,
                              "Impossible de cr\xE9"
                              "er symbol\\Jeu de symboles vide.amk"}),
    [](const auto& info) { return std::string(info.param.Name); });

// LZCopy gives the expanded file the packed file's last-write time, and the rename keeps it.
TEST_F(EngineTest, InstalledFilesCarryThePackedFilesTime) {
  // 400 days back, so the time cannot be mistaken for the moment at which the test itself writes
  // files.
  const fs::file_time_type packedTime =
      fs::last_write_time(S.MediumHost() + "/amvo.ex_") - std::chrono::hours(24 * 400);
  for (const auto& entry : InstallManifest) fs::last_write_time(S.MediumHost() + "/" + entry.PackedName, packedTime);
  Start("C:\\AMVO");
  ASSERT_TRUE(Reports().empty());
  for (const auto& entry : InstallManifest)
    EXPECT_EQ(fs::last_write_time(T(entry.TargetName)), packedTime) << entry.TargetName;
}

TEST_F(EngineTest, AFailedChangeOfDirectoryReachesTheErrorDisplay) {
  // Both folders exist already, so nothing has to be created and the first obstacle is the change
  // of directory.
  fs::create_directories(S.DriveC() + "/AMVO/symbol");
  chmod((S.DriveC() + "/AMVO").c_str(), 0600);  // no search right: the folder cannot be made current
  Start("C:\\AMVO");
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  // The title and handle are the application's, which marks this as an error that left the start
  // handler and not as a report of the form.
  EXPECT_EQ(Backend.Boxes[0].Caption, H->App.Title);
  EXPECT_EQ(Backend.Boxes[0].Owner, H->App.Handle());
  EXPECT_EQ(Backend.Boxes[0].Text, "File access denied.");
  EXPECT_TRUE(WindowOpen());
  EXPECT_TRUE(AllControlsShown());
}

TEST_F(EngineTest, TrailingBackslashesLoseOnlyTheLastOne) {
  Start("C:\\AMVO\\");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(F().TargetDir, "C:\\AMVO");
  ExpectInstalledUpTo(InstallManifest.size());
}

// Only one backslash is removed, so the stored name still ends in one. Paths built from it have a
// double separator and still reach the same files.
TEST_F(EngineTest, TwoTrailingBackslashesKeepOne) {
  Start("C:\\AMVO\\\\");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(F().TargetDir, "C:\\AMVO\\");
  ExpectInstalledUpTo(InstallManifest.size());
}

TEST_F(EngineTest, ARelativeNameResolvesAgainstTheCurrentDirectory) {
  fs::create_directories(S.DriveC() + "/work");
  // Set before Start, because the relative name is resolved against whatever directory is current
  // at that time. The target is kept as typed and not replaced by the full path.
  ASSERT_EQ(Services->FileSystem().SetCurrentDirectoryA("C:\\work"), 0u);
  Start("AMVO");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(ReadFile(S.DriveC() + "/work/AMVO/amvo.exe"), Expanded(1));
  EXPECT_EQ(F().TargetDir, "AMVO");
}

// The existing name is taken for the folder, so the run gets as far as copying. Entries 1 to 8 lie
// directly in the target; entry 9 is the first below symbol, and moving it there fails.
TEST_F(EngineTest, APlainFileNamedSymbolFailsAtTheFirstSymbolEntry) {
  WriteFile(T("symbol"), "not a folder");
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(), std::vector<std::string>{Fr(u8"Impossible de créer symbol\\Jeu de symboles vide.amk")});
  ExpectInstalledUpTo(8);
  EXPECT_EQ(ReadFile(T("temp.$$$")), Expanded(9));  // the new content waits under the temporary name
  EXPECT_FALSE(WindowOpen());
}

// The file is unpacked under the temporary name and only then renamed to its target. A refused
// rename therefore leaves the old program untouched and the complete new content in temp.$$$.
TEST_F(EngineTest, AReadOnlyTargetIsKeptAndTheNewContentWaitsInTemp) {
  WriteFile(T("amvo.exe"), "old program");
  chmod(T("amvo.exe").c_str(), 0444);
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(), std::vector<std::string>{Fr(u8"Impossible de créer amvo.exe")});
  EXPECT_EQ(ReadFile(T("amvo.exe")), "old program");
  EXPECT_EQ(ReadFile(T("temp.$$$")), Expanded(1));
  EXPECT_TRUE(F().Failed);
}

// The same outcome as with a read-only file: a directory is not replaced, and entry 2 stays behind
// under the temporary name.
TEST_F(EngineTest, ADirectoryBearingATargetNameFailsTheRename) {
  fs::create_directories(T("docicon.ico"));
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(), std::vector<std::string>{Fr(u8"Impossible de créer docicon.ico")});
  EXPECT_TRUE(fs::is_directory(T("docicon.ico")));
  EXPECT_EQ(ReadFile(T("temp.$$$")), Expanded(2));
}

TEST_F(EngineTest, ALeftOverTempFileIsEmptiedReusedAndGone) {
  // If the old file were merely overwritten from the start, whatever of its 100000 bytes lay past
  // the new content would end up in the installed file.
  WriteFile(T("temp.$$$"), std::string(100000, 'z'));
  Start("C:\\AMVO");
  EXPECT_TRUE(Reports().empty());
  EXPECT_FALSE(Exists(T("temp.$$$")));
  ExpectInstalledUpTo(InstallManifest.size());
}

TEST_F(EngineTest, ATempThatCannotBeWrittenStopsTheFirstEntry) {
  for (bool asDirectory : {false, true}) {
    SCOPED_TRACE(asDirectory ? "directory" : "read-only file");
    // Each pass has its own tree and window, since the failure ends the application and leaves its
    // obstacle behind.
    medium::TScratch s;
    s.WriteMedium();
    vcl::none::TNoneBackend backend;
    TMediumServices services(backend, s.Prefix());
    TSetupHarness h(services, backend);
    h.Show();
    std::string temp = s.HostOfC("C:\\AMVO\\temp.$$$");
    if (asDirectory) {
      fs::create_directories(temp);
    } else {
      WriteFile(temp, "left over");
      chmod(temp.c_str(), 0444);
    }
    h.Form->DirB.SetText("C:\\AMVO");
    h.Form->StartBtn.Click();
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes[0].Text, Fr(u8"Impossible de créer temp.$$$"));
    EXPECT_FALSE(Exists(s.HostOfC("C:\\AMVO\\startup.dat")));
    EXPECT_EQ(services.FileSystem().OpenHandleCount(), 0u);  // the source handle was closed
    EXPECT_TRUE(h.App.Terminated());
    // The run made the target folder current; leaving it keeps the process from standing in a
    // folder of the scratch tree when that goes out of scope.
    ASSERT_EQ(chdir("/"), 0);
  }
}

struct TDamage {
  const char* Name;
  std::function<std::string(const std::string&)> Spoil;  // packed bytes in, damaged bytes out
};
void PrintTo(const TDamage& c, std::ostream* os) { *os << c.Name; }

// The packed bytes with a header that promises `delta` bytes more than the stream gives.
std::string Promise(const std::string& packed, long delta) {
  std::string q = packed;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(q[10 + i])) << (8 * i);
  length = static_cast<uint32_t>(static_cast<long>(length) + delta);
  for (int i = 0; i < 4; ++i) q[10 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return q;
}

class DamagedMediumTest : public EngineTest, public testing::WithParamInterface<TDamage> {};

// Damage is found before the rename, so the old program survives. The temporary file is removed
// here because its content is of no use, in contrast to a refused rename, where it is kept.
TEST_P(DamagedMediumTest, NeverReplacesTheOlderTarget) {
  WriteFile(T("amvo.exe"), "old program");
  std::string path = S.MediumHost() + "/amvo.ex_";
  WriteFile(path, GetParam().Spoil(ReadFile(path)));
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(), std::vector<std::string>{Fr(u8"amvo.ex_ Fichier endommagé.")});
  EXPECT_EQ(ReadFile(T("amvo.exe")), "old program");
  EXPECT_FALSE(Exists(T("temp.$$$")));
  EXPECT_TRUE(F().Failed);
  EXPECT_FALSE(WindowOpen());
}

// Ten bytes end just before the length field, and eight hold nothing but the signature. Promise
// with -7 makes the stream longer than announced, and with +300 shorter. The last case alters byte
// 8, the mode byte after the signature.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedMediumTest,
    testing::Values(TDamage{"TruncatedStream", [](const std::string& p) { return p.substr(0, p.size() / 2); }},
                    TDamage{"TruncatedHeader", [](const std::string& p) { return p.substr(0, 10); }},
                    TDamage{"LongerThanPromised", [](const std::string& p) { return Promise(p, -7); }},
                    TDamage{"ShorterThanPromised", [](const std::string& p) { return Promise(p, +300); }},
                    TDamage{"SignatureOnly", [](const std::string& p) { return p.substr(0, 8); }},
                    TDamage{"UnknownMode",
                            [](const std::string& p) {
                              std::string q = p;
                              q[8] = 'B';
                              return q;
                            }}),
    [](const auto& info) { return std::string(info.param.Name); });

// A file without the signature is copied as it is, and checked like any other: it installs when those are
// the bytes the program carries for it, and is refused as damaged when they are not.
TEST_F(EngineTest, AFileWithoutTheSignatureIsCopiedAsItIsAndChecked) {
  const std::string plain = "a plain program, not packed";
  WriteFile(S.MediumHost() + "/amvo.ex_", plain);
  // A manifest computed from the plain bytes for entry 1 and from the usual samples for the rest.
  // The form only gets a pointer to it, so it must live until the run is over.
  const TManifest manifest =
      samples::ManifestOf([&](size_t i) { return i == 1 ? plain : SampleContent(InstallManifest[i].PackedName); });
  H->Form->Manifest = &manifest;
  Start("C:\\AMVO");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(ReadFile(T("amvo.exe")), plain);
}

// The same bytes with the normal manifest: copying succeeds, but the check against the expected
// content refuses the file and removes the temporary copy.
TEST_F(EngineTest, AFileWithoutTheSignatureThatIsNotTheFileIsRefused) {
  WriteFile(S.MediumHost() + "/amvo.ex_", "a plain program, not packed");
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(), std::vector<std::string>{ComposeMessage(texts::Damaged, "amvo.ex_")});
  EXPECT_FALSE(Exists(T("amvo.exe")));
  EXPECT_FALSE(Exists(T("temp.$$$")));
}

TEST_F(EngineTest, StartCanBePressedAgainAfterAStopAtTheSymbolFolder) {
  // A plain file in the target's place stops the first press at the symbol folder, with the window
  // still open.
  WriteFile(S.DriveC() + "/AMVO", "x");
  Start("C:\\AMVO");
  ASSERT_EQ(Reports().size(), 1u);
  fs::remove(S.DriveC() + "/AMVO");
  fs::create_directories(S.DriveC() + "/AMVO");
  F().StartBtn.Click();
  // Boxes are never cleared, so a count that stays at 1 means that the second press reported
  // nothing.
  EXPECT_EQ(Reports().size(), 1u);
  ExpectInstalledUpTo(InstallManifest.size());
  EXPECT_FALSE(WindowOpen());
}

// The first press makes folders and stops, at "symbol" or at the change of directory; the second finds
// the folders the first one made, makes only what is missing and installs.
TEST(StartAgain, TheFoldersOfTheFirstPressServeTheSecond) {
  struct TFiles : TForwardingFiles {
    using TForwardingFiles::TForwardingFiles;
    // The path is recorded before the refusal, so Created lists attempts, including the one that
    // failed.
    DWORD CreateDirectoryA(const std::string& path) override {
      Created.push_back(path);
      // "\symbol" has 7 characters; the size check comes first because size() - 7 would wrap
      // around for a shorter path.
      if (path.size() > 7 && path.substr(path.size() - 7) == "\\symbol" && RefuseSymbol) return ErrAccessDenied;
      return TForwardingFiles::CreateDirectoryA(path);
    }
    DWORD SetCurrentDirectoryA(const std::string& path) override {
      return RefuseCwd ? ErrAccessDenied : TForwardingFiles::SetCurrentDirectoryA(path);
    }
    bool RefuseSymbol = false, RefuseCwd = false;
    std::vector<std::string> Created;
  };
  struct TCase {
    const char* Name;
    bool Symbol, Cwd;
    std::string Report;
    std::vector<std::string> CreatedFirst, CreatedSecond;
  };
  // In the first case symbol was refused, so the second press has to make that folder alone. In
  // the second case both folders were made before the change of directory failed, so nothing is
  // left to create.
  const TCase cases[] = {
      {"stop at symbol",
       true,
       false,
       Fr(u8"Impossible de créer le répertoire. C:\\AMVO\\symbol"),
       {"C:\\AMVO", "C:\\AMVO\\symbol"},
       {"C:\\AMVO\\symbol"}},
      {"stop at the change of directory", false, true, "File access denied.", {"C:\\AMVO", "C:\\AMVO\\symbol"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    medium::TScratch s;
    TCwdGuard cwd;
    TPathGuard path("/nonexistent");  // no Program Manager: the run's one other box is the group's
    s.WriteMedium();
    vcl::none::TNoneBackend backend;
    TMediumServices posix(backend, s.Prefix());
    TFiles services(posix.FileSystem());
    services.RefuseSymbol = c.Symbol;
    services.RefuseCwd = c.Cwd;
    // Only the file calls pass through the intercepting class; the other services are those of the
    // real medium, working on the same scratch tree.
    TSetupHarness h({services, posix.Lz(), posix.Registry(), posix.Dde(), backend}, backend);
    h.Show();
    h.Form->DirB.SetText("C:\\AMVO");
    h.Form->StartBtn.Click();
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes[0].Text, c.Report);
    EXPECT_EQ(services.Created, c.CreatedFirst);
    EXPECT_TRUE(fs::is_directory(s.DriveC() + "/AMVO"));
    EXPECT_FALSE(medium::Exists(s.DriveC() + "/AMVO/amvo.exe"));
    EXPECT_FALSE(h.App.Terminated());
    EXPECT_TRUE(h.Form->DirB.Visible() && h.Form->StartBtn.Visible() && h.Form->HelpBtn.Visible());

    // Both obstacles are lifted and the list is emptied, so Created holds just the second press
    // from here on.
    services.RefuseSymbol = services.RefuseCwd = false;
    services.Created.clear();
    h.Form->StartBtn.Click();
    ASSERT_EQ(backend.Boxes.size(), 2u);
    // The run now gets as far as the group, which cannot be made with this path; that box is proof
    // of a completed copy.
    EXPECT_EQ(backend.Boxes[1].Text, texts::GroupFailed.Str()) << "no report of the second press";
    EXPECT_EQ(services.Created, c.CreatedSecond) << "the folders the first press made are made once";
    for (size_t i = 1; i < InstallManifest.size(); ++i)
      EXPECT_EQ(medium::ReadFile(s.HostOfC(std::string("C:\\AMVO\\") + InstallManifest[i].TargetName)),
                SampleContent(InstallManifest[i].PackedName))
          << InstallManifest[i].TargetName;
    EXPECT_TRUE(h.App.Terminated());
  }
}

TEST_F(EngineTest, AccentsAndBlanksInTheDirectoryName) {
  Start(Fr(u8"C:\\Cartes d'été"));
  EXPECT_TRUE(Reports().empty());
  // The field holds the accent as the single byte E9, while the host folder is named in UTF-8,
  // where the same letter is C3 A9.
  EXPECT_EQ(ReadFile(S.DriveC() + "/Cartes d'\xC3\xA9t\xC3\xA9/amvo.exe"), Expanded(1));
}

}  // namespace

// Another run installing into the same directory holds its lock: this one says so before it writes
// anything, keeps its window, and installs once the other has ended.
TEST_F(EngineTest, AnotherRunInTheDirectoryIsReportedAndStartWorksOnceItEnds) {
  fs::create_directories(S.DriveC() + "/AMVO/symbol");
  medium::WriteFile(T("temp.$$$"), "the other run's file in the making");
  TMediumServices other(Backend, S.Prefix());  // opens of its own, as another process has
  // The lock name is relative, so the other instance has to enter the target directory before it
  // opens the lock there.
  ASSERT_EQ(other.FileSystem().SetCurrentDirectoryA("C:\\AMVO"), ErrSuccess);
  DWORD error = 0;
  const FileHandle held = other.FileSystem().OpenLockFile("setup.$$$", error);
  ASSERT_NE(held, InvalidFile) << error;

  // The run stops at the lock, ahead of any copying: the other run's temporary file keeps its
  // content and none of the entries from 1 on appears.
  Start("C:\\AMVO");
  EXPECT_EQ(Reports(),
            std::vector<std::string>{Fr(u8"Une autre installation est en cours dans le répertoire. C:\\AMVO")});
  EXPECT_TRUE(WindowOpen());
  EXPECT_TRUE(AllControlsShown());
  EXPECT_EQ(ReadFile(T("temp.$$$")), "the other run's file in the making");
  ExpectInstalledUpTo(0);

  // Closing the handle also removes the lock file, so there is nothing to clean up before the next
  // attempt.
  EXPECT_EQ(other.FileSystem().CloseHandle(held), ErrSuccess);
  EXPECT_FALSE(Exists(T("setup.$$$")));
  F().StartBtn.Click();
  // Still the one report of the first press, as the list covers the whole test.
  EXPECT_EQ(Reports().size(), 1u);
  ExpectInstalledUpTo(InstallManifest.size());
  EXPECT_FALSE(Exists(T("setup.$$$"))) << "the lock stays after the run";
  EXPECT_FALSE(WindowOpen());
}
