// The start action, registration and the proposed directory on the real Windows services under Wine.
// PROGMAN.EXE, the test server, lies beside this program, where WinExec("PROGMAN", ...) looks first.
#include <gtest/gtest.h>

#include "SetupWin32Fixture.h"
#include "Texts.h"
#include "platform/Sha256.h"
#include "support/DefaultDirCases.h"

namespace setupwin {
namespace {

const std::string Classes = "Software\\Classes";
const std::string Record = "Software\\Amvo\\Amvo";

std::string OurServer() { return ProgramFolder() + "PROGMAN.EXE"; }

std::vector<TProcess> OurServers() {
  std::vector<TProcess> ours;
  for (const TProcess& p : Processes("PROGMAN.EXE"))
    if (lstrcmpiA(p.Image.c_str(), OurServer().c_str()) == 0) ours.push_back(p);
  return ours;
}

std::vector<std::string> Executes(const std::vector<TEntry>& entries) {
  std::vector<std::string> out;
  for (const TEntry& e : entries)
    if (e.Kind == 'X') out.push_back(e.Bytes);
  return out;
}

std::string Kinds(const std::vector<TEntry>& entries) {
  std::string out;
  for (const TEntry& e : entries) out += e.Kind;
  return out;
}

class SetupWin32Test : public TSetupWin32Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wintest::Exists(OurServer())) << "the build puts PROGMAN.EXE beside the test program";
    TSetupWin32Test::SetUp();
  }
  // Every server this test caused to start must end by itself, so that the next test meets none.
  void TearDown() override {
    const bool ended = WaitUntilGone("PROGMAN.EXE", 10000);
    EXPECT_TRUE(ended) << "the test server did not end after its idle time";
    if (!ended)
      for (const TProcess& p : OurServers()) EndProcess(p.Id);
    TSetupWin32Test::TearDown();
  }

  // Starts the server as a running Program Manager, before the program runs.
  void StartServer() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = OurServer();  // quoted: the build folder may hold blanks
    line.insert(line.begin(), '"');
    line += '"';
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForInputIdle(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
};

TEST_F(SetupWin32Test, ProgramManagerNotRunningIsStartedAndGetsTheCommandWithItsZero) {
  const std::string dir = S / "AMVO";
  ASSERT_TRUE(OurServers().empty());
  Install(dir);
  // Only a process started by this one knows the record's name: WinExec found the server and the
  // second connect reached it.
  const auto entries = WaitForRecord(RecordPath, 3);
  EXPECT_EQ(Kinds(entries), "CXD");
  ASSERT_EQ(Executes(entries).size(), 1u);
  EXPECT_EQ(Executes(entries)[0], GroupCommand(dir));
  EXPECT_EQ(Executes(entries)[0].size(), GroupCommand(dir).size());
  EXPECT_TRUE(Backend.Boxes.empty());
  ExpectInstalled(dir);
  EXPECT_TRUE(WaitUntilGone("PROGMAN.EXE", 10000)) << "the server ends by itself once idle";
}

TEST_F(SetupWin32Test, ProgramManagerRunningGetsTheCommandWithoutASecondStart) {
  SetEnvironmentVariableA("AMVO_PROGMAN_IDLE_MS", "3000");
  StartServer();
  ASSERT_TRUE(ProgramManagerAnswers()) << "the server answers the empty topic";
  // A topic no shell server of Wine's knows, so that only ours can have answered it.
  ASSERT_TRUE(ProgramManagerAnswers("AMVO")) << "the server answers any topic";
  ASSERT_EQ(OurServers().size(), 1u);
  const std::string dir = S / "Cartes AMVO";
  Install(dir);
  EXPECT_EQ(OurServers().size(), 1u) << "WinExec ran although Program Manager answered";
  const auto entries = WaitForRecord(RecordPath, 7);
  ASSERT_EQ(Kinds(entries), "CDCDCXD");
  EXPECT_EQ(entries[2].Bytes, "AMVO");
  EXPECT_EQ(Executes(entries), std::vector<std::string>{GroupCommand(dir)});
  EXPECT_TRUE(Backend.Boxes.empty());
}

TEST_F(SetupWin32Test, RegistryRowsHoldTheExactBytes) {
  const std::string dir = S / "Cartes \xE9t\xE9";
  Install(dir);
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, ".amk", ""), Z("AMVOMap"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap", ""), Z("Carte AMVO"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\DefaultIcon", ""), Z(dir + "\\docicon.ico"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\Shell\\open\\command", ""), Z("\"" + dir + "\\amvo.exe\" %1"));
  // The classes root is the machine's classes, as the program's next reader expects.
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, Classes + "\\.amk", ""), Z("AMVOMap"));
  const std::string installDir = Sz(HKEY_LOCAL_MACHINE, Record, "InstallDir");
  EXPECT_EQ(installDir, Z(dir));
  EXPECT_EQ(installDir.size(), dir.size() + 1);
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, Record, "Version"), std::string("6.0\0", 4));
  const std::string language = Sz(HKEY_LOCAL_MACHINE, Record, "Language");
  EXPECT_EQ(language, std::string("Fran\xE7"
                                  "ais\0",
                                  9));
  EXPECT_EQ(language.size(), 9u);
}

// Wine's reg.exe reads the registry without any code of ours; it prints in the console's code page. It
// reads the 32-bit view (/reg:32), the one this 32-bit program wrote: on 64-bit Windows, Software under
// HKEY_LOCAL_MACHINE is Software\WOW6432Node of the 64-bit view.
TEST_F(SetupWin32Test, RegQueryReadsWhatTheRunWrote) {
  ASSERT_EQ(GetACP(), 1252u) << "the program's texts are code page 1252, the system's ANSI code page";
  const std::string dir = S / "Cartes \xE9t\xE9";
  Install(dir);
  DWORD status = 99;
  const std::wstring record = RunForOutput("reg.exe query HKLM\\Software\\Amvo\\Amvo /reg:32", &status);
  EXPECT_EQ(status, 0u);
  EXPECT_NE(record.find(L"InstallDir    REG_SZ    " + FromCp1252(dir) + L"\r\n"), std::wstring::npos);
  EXPECT_NE(record.find(L"Version    REG_SZ    6.0\r\n"), std::wstring::npos);
  EXPECT_NE(record.find(L"Language    REG_SZ    Fran\u00E7ais\r\n"), std::wstring::npos);
  const std::wstring command = RunForOutput("reg.exe query HKCR\\AMVOMap\\Shell\\open\\command /ve /reg:32");
  EXPECT_NE(command.find(L"(Default)    REG_SZ    \"" + FromCp1252(dir) + L"\\amvo.exe\" %1\r\n"), std::wstring::npos);
  const std::wstring type = RunForOutput("reg.exe query HKCR\\.amk /ve /reg:32");
  EXPECT_NE(type.find(L"(Default)    REG_SZ    AMVOMap\r\n"), std::wstring::npos);
  if (HasFailure()) {
    ADD_FAILURE() << "reg.exe printed:\n"
                  << std::string(record.begin(), record.end()) << std::string(command.begin(), command.end())
                  << std::string(type.begin(), type.end());
  }
}

TEST_F(SetupWin32Test, InstallingTwiceOverwritesAndKeepsOtherValuesAndSubkeys) {
  const std::string first = S / "AMVO";
  const std::string second = S / "Ailleurs";
  Install(first);
  auto put = [](HKEY root, const std::string& path, const std::string& name, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    RegCloseKey(key);
  };
  put(HKEY_CLASSES_ROOT, "AMVOMap\\Shell\\print\\command", "", Z("lpr %1"));
  put(HKEY_CLASSES_ROOT, ".amk", "Content Type", Z("application/x-amvo"));
  put(HKEY_LOCAL_MACHINE, Record, "Serial", Z("12345"));
  put(HKEY_LOCAL_MACHINE, "Software\\Amvo\\Autre", "", Z("garde"));

  Install(second);
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, Record, "InstallDir"), Z(second));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\DefaultIcon", ""), Z(second + "\\docicon.ico"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\Shell\\open\\command", ""), Z("\"" + second + "\\amvo.exe\" %1"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\Shell\\print\\command", ""), Z("lpr %1"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, ".amk", "Content Type"), Z("application/x-amvo"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, ".amk", ""), Z("AMVOMap"));
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, Record, "Serial"), Z("12345"));
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, "Software\\Amvo\\Autre", ""), Z("garde"));
  // The same commands again, for the new directory; nothing removed first.
  const auto entries = WaitForRecord(RecordPath, 6);
  EXPECT_EQ(Executes(entries), (std::vector<std::string>{GroupCommand(first), GroupCommand(second)}));
  EXPECT_TRUE(Backend.Boxes.empty());
  ExpectInstalled(first);
  ExpectInstalled(second);
}

TEST_F(SetupWin32Test, TheNextRunProposesTheDirectoryOfThisOne) {
  const auto programFiles =
      ReadValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  ASSERT_TRUE(programFiles.has_value());
  EXPECT_EQ(Proposed(), std::string(programFiles->Bytes.c_str()) + "\\AMVO");
  Install(S / "Cartes AMVO" + "\\");
  EXPECT_EQ(Proposed(), S / "Cartes AMVO");
  Install(S / "Autre");
  EXPECT_EQ(Proposed(), S / "Autre");
}

// Another run holds the directory's lock (the system's share rule, across processes as within one): this
// run says so before it writes anything and keeps its window; once the lock is closed, Start installs.
TEST_F(SetupWin32Test, AnotherRunInTheDirectoryIsReportedBeforeAnythingIsWritten) {
  const std::string dir = S / "AMVO";
  wintest::MakeDirectory(dir);
  wintest::MakeDirectory(dir + "\\symbol");
  HANDLE held = CreateFileA((dir + "\\setup.$$$").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    TMediumServices services(Backend, Medium + "\\INSTALL.EXE");
    TSetupHarness h(services, Backend);
    h.Show();
    h.Form->DirB.SetText(dir);
    h.Form->StartBtn.Click();
    EXPECT_FALSE(h.App.Terminated());
    EXPECT_TRUE(h.Form->DirB.Visible());
    EXPECT_EQ(Dialogs("Une autre installation est en cours dans le r\xE9pertoire. " + dir), 1u);
    EXPECT_FALSE(wintest::Exists(dir + "\\amvo.exe"));
    EXPECT_FALSE(wintest::Exists(dir + "\\temp.$$$"));
  }
  CloseHandle(held);
  EXPECT_FALSE(wintest::Exists(dir + "\\setup.$$$"));
  Install(dir);
  ExpectInstalled(dir);
  EXPECT_FALSE(wintest::Exists(dir + "\\setup.$$$")) << "the run's lock goes with it";
}

// A registry write the system refuses: Software\\Amvo made volatile, so the lasting record key cannot be
// created beneath it. The files are installed, the document type is registered, and one report says that
// the installation directory could not be recorded.
TEST_F(SetupWin32Test, ARefusedRecordIsReportedOnce) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Amvo", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  StartServer();
  const std::string dir = S / "AMVO";
  Install(dir);
  ExpectInstalled(dir);
  EXPECT_EQ(Dialogs("Impossible d'enregistrer le r\xE9pertoire d'installation."), 1u);
  EXPECT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, ".amk", ""), Z("AMVOMap"));
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, Record, "InstallDir").has_value());
}

// On Windows the system's LZ32 expands, and the check covers what it wrote: every cut of a small packed
// file, every bit of its header flipped and a spread of its body's, and sound packed files of other bytes.
// Each is refused with one report and the older file kept, or (a flip the expansion never sees) installs
// the right bytes. One entry's file step at a time, so that the sweep stays cheap under Wine.
TEST_F(SetupWin32Test, ADamagedOrForeignPackedFileNeverInstallsAWrongByte) {
  const std::string dir = S / "AMVO";
  wintest::MakeDirectory(dir);
  const std::string content = "AMVO 6 aide. AMVO 6 aide en ligne, version 2.\r\n";
  TManifestEntry entry = InstallManifest[3];  // "amvo.hl_"
  entry.Length = content.size();
  ASSERT_TRUE(platform::Sha256(content, entry.Sha256));
  const std::string packed = Pack(content);
  std::vector<std::pair<std::string, std::string>> media;  // what the medium holds, and what it is
  for (size_t length = 0; length < packed.size(); ++length)
    media.emplace_back(packed.substr(0, length), "cut at " + std::to_string(length));
  for (size_t bit = 0; bit < packed.size() * 8; bit += bit < 14 * 8 ? 1 : 5) {
    std::string flipped = packed;
    flipped[bit / 8] ^= static_cast<char>(1u << (bit % 8));
    media.emplace_back(flipped, "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8));
  }
  media.emplace_back(Pack(SampleContent("amvo.hl_", 1)), "the sample's help file");
  media.emplace_back(Pack(content.substr(1)), "one byte short");
  const std::string damaged = ComposeMessage(texts::Damaged, "amvo.hl_");
  TMediumServices services(Backend, Medium + "\\INSTALL.EXE");
  TSetupHarness h(services, Backend);
  h.Show();
  ASSERT_EQ(services.SetCurrentDirectoryA(dir), 0u);
  int refused = 0;
  for (const auto& [bytes, what] : media) {
    SCOPED_TRACE(what);
    // New files, not emptied ones: the host's file system flushes a file emptied and written again.
    DeleteFileA((Medium + "\\amvo.hl_").c_str());
    DeleteFileA((dir + "\\amvo.hlp").c_str());
    wintest::WriteText(Medium + "\\amvo.hl_", bytes);
    wintest::WriteText(dir + "\\amvo.hlp", "the older help file");
    Backend.Boxes.clear();
    h.Form->Failed = false;
    TSetupFmAccess::InstallFile(*h.Form, entry);
    if (Backend.Boxes.empty()) {
      EXPECT_FALSE(h.Form->Failed);
      EXPECT_EQ(wintest::ReadText(dir + "\\amvo.hlp"), content);
    } else {
      ++refused;
      ASSERT_EQ(Backend.Boxes.size(), 1u);
      EXPECT_EQ(Backend.Boxes[0].Text, damaged);
      EXPECT_TRUE(h.Form->Failed);
      EXPECT_EQ(wintest::ReadText(dir + "\\amvo.hlp"), "the older help file");
    }
    EXPECT_FALSE(wintest::Exists(dir + "\\temp.$$$"));
    if (HasFailure()) break;
  }
  EXPECT_GT(refused, static_cast<int>(media.size()) * 9 / 10);
  ASSERT_EQ(services.SetCurrentDirectoryA(S.Path()), 0u);
}

// The table of what an earlier installation or the system left, on Wine's registry. The Program Files
// value is the system's: each case saves it and puts it back, whatever the case did with it.
// Whole runs that end as Windows ends them, as on the POSIX build: a read-only target folder takes its
// files; a medium under a 100-character folder and a 119-character target install (LZ32's own open stops
// at 127 characters); no folder is made below a device name, nor one whose path passes 247 characters;
// "\\?\" and "\\.\" before the target name it; three dots in it are refused.
struct TDeepCase {
  const char* Name;
  size_t MediumFolder;      // the length of the medium's folder name in the scratch folder; 0: the usual one
  const char* Target;       // the target's name in the scratch folder, or
  size_t TargetLength;      // the target's full length, when not 0
  bool ReadOnlyTarget;      // the target exists with the read-only attribute
  const char* Failing;      // null: the run installs; else what follows the target in the one report
  const char* Prefix = "";  // typed before the target's full name
};
void PrintTo(const TDeepCase& c, std::ostream* os) { *os << c.Name; }

class DeepRunWin32Test : public SetupWin32Test, public ::testing::WithParamInterface<TDeepCase> {};

TEST_P(DeepRunWin32Test, EndsAsWindowsEndsIt) {
  const TDeepCase& c = GetParam();
  std::string medium = Medium;
  if (c.MediumFolder != 0) {
    medium = S / std::string(c.MediumFolder, 'M');
    wintest::MakeDirectory(medium);
    WriteMedium(medium);
  }
  ASSERT_TRUE(wintest::Exists(medium + "\\startup.da_")) << medium;
  const std::string folder =
      c.TargetLength == 0 ? S / c.Target : S / std::string(c.TargetLength - S.Path().size() - 1, 'T');
  const std::string target = c.Prefix + folder;
  if (c.ReadOnlyTarget) {
    wintest::MakeDirectory(folder);
    wintest::AddAttributes(folder, FILE_ATTRIBUTE_READONLY);
  }
  TMediumServices services(Backend, medium + "\\INSTALL.EXE");
  TSetupHarness h(services, Backend);
  h.Show();
  h.Form->DirB.SetText(target);
  h.Form->StartBtn.Click();
  std::string reports;
  for (const auto& box : Backend.Boxes) reports += "[" + box.Text + "] ";
  SCOPED_TRACE("reports: " + reports);
  if (c.Failing == nullptr) {
    EXPECT_TRUE(h.App.Terminated());
    EXPECT_FALSE(h.Form->Failed);
    EXPECT_EQ(h.Form->DirL.Caption(), SuccessText);
    ExpectInstalled(folder);
  } else {
    EXPECT_FALSE(h.App.Terminated()) << "the run stops before the copy phase";
    EXPECT_EQ(Dialogs("Impossible de cr\xE9"
                      "er le r\xE9pertoire. " +
                      target + c.Failing),
              1u);
    EXPECT_FALSE(wintest::Exists(folder + "\\amvo.exe"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepRunWin32Test,
                         ::testing::Values(TDeepCase{"ReadOnlyTargetFolder", 0, "AMVO", 0, true, nullptr},
                                           TDeepCase{"DeepMediumAndTargetOf119", 100, "", 119, false, nullptr},
                                           TDeepCase{"DeviceName", 0, "con", 0, false, "\\symbol"},
                                           TDeepCase{"DeviceNameWithExtension", 0, "Nul.txt", 0, false, "\\symbol"},
                                           TDeepCase{"TargetOf250", 0, "", 250, false, ""},
                                           // The prefix that turns parsing off, and the device namespace's.
                                           TDeepCase{"LiteralPrefix", 0, "AMVO", 0, false, nullptr, "\\\\?\\"},
                                           TDeepCase{"DevicePrefix", 0, "AMVO", 0, false, nullptr, "\\\\.\\"},
                                           // Three dots are no way up: the folder is refused.
                                           TDeepCase{"ThreeDots", 0, "...\\AMVO", 0, false, ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

class DefaultDirWin32Test : public ::testing::TestWithParam<defaultdir::TCase> {
 protected:
  void SetUp() override {
    RemoveRegistration();
    FSaved = ReadValue(HKEY_LOCAL_MACHINE, CurrentVersion, "ProgramFilesDir");
    ASSERT_TRUE(FSaved.has_value()) << "Wine's registry names a Program Files directory";
  }
  void TearDown() override {
    RemoveRegistration();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersion, 0, KEY_SET_VALUE, &key), 0);
    RegSetValueExA(key, "ProgramFilesDir", 0, FSaved->Type, reinterpret_cast<const BYTE*>(FSaved->Bytes.data()),
                   FSaved->Bytes.size());
    RegCloseKey(key);
    const auto restored = ReadValue(HKEY_LOCAL_MACHINE, CurrentVersion, "ProgramFilesDir");
    EXPECT_TRUE(restored && restored->Type == FSaved->Type && restored->Bytes == FSaved->Bytes);
  }
  void RemoveProgramFiles() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, CurrentVersion, 0, KEY_SET_VALUE, &key), 0);
    RegDeleteValueA(key, "ProgramFilesDir");
    RegCloseKey(key);
  }

  static constexpr const char* CurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
  std::optional<TValue> FSaved;
};

TEST_P(DefaultDirWin32Test, ProposesTheFirstSourceThatReads) {
  const defaultdir::TCase& c = GetParam();
  wintest::TScratch s;
  vcl::none::TNoneBackend backend;
  TMediumServices services(backend, s / "INSTALL.EXE");
  if (!c.ProgramFilesDir) RemoveProgramFiles();
  defaultdir::Store(services, c);
  TSetupHarness h(services, backend);
  h.Show();
  EXPECT_EQ(h.Form->DirB.Text(), c.Expected);
  EXPECT_TRUE(backend.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, DefaultDirWin32Test, ::testing::ValuesIn(defaultdir::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace setupwin
