/*
 * Runs the registration step of setup by itself against in-memory fakes and checks what it writes
 * to the registry, what it sends to Program Manager over DDE and which boxes it shows. A test arms
 * the fakes first, then calls Register, which stores the target directory in the form and invokes
 * the step through TSetupFmAccess. Afterwards it reads the shared state: the call log, the stored
 * values, the executed DDE texts and the recorded boxes. Failures have to be armed before
 * Register, because the whole step runs inside that call. The parameterised suites repeat this for
 * an unreachable Program Manager, for keys that cannot be created and for values that cannot be
 * written.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/FakeServices.h"
#include "support/SetupHarness.h"

using namespace platform;

namespace {

// The fake registry files whatever is written through HKeyClassesRoot under this path, so
// expectations read it back from here; the reinstall test creates a key through the root handle
// and finds it under this prefix.
const std::string HKCR = "HKLM\\Software\\Classes";

class RegistrationTest : public testing::Test {
 protected:
  // The order of these three members matters: Services is constructed from Backend and the harness
  // from both, and destruction in reverse order takes the harness down while the two others still
  // exist.
  vcl::none::TNoneBackend Backend;
  fake::TFakeServices Services{Backend};
  std::unique_ptr<TSetupHarness> H;

  void SetUp() override { H = std::make_unique<TSetupHarness>(Services, Backend); }

  // Only the call log is emptied here. Boxes and executed DDE texts pile up over several calls,
  // which is why a second registration in one test leaves two entries in Dde.Executed.
  void Register(const std::string& targetDir) {
    H->Form->TargetDir = targetDir;
    Services.Calls.clear();
    TSetupFmAccess::RegisterInstallation(*H->Form);
  }
  // Returns the raw bytes of a value, so a string written with its terminating zero compares equal
  // only to a text that ends in '\0' as well. A value that does not exist yields "<missing>"
  // instead of a null dereference, and a wrong type is recorded as a failure while the test goes
  // on.
  std::string Sz(const std::string& key, const std::string& name) {
    const fake::TValue* v = Services.Registry.Value(key, name);
    if (!v) return "<missing>";
    EXPECT_EQ(v->Type, RegSz) << key << "|" << name;
    return v->Bytes;
  }
  // The registry calls only, in order.
  std::vector<std::string> RegistryCalls() const {
    std::vector<std::string> out;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test:
    // "RegCloseKey(...)" passes and "WinExec(...)" does not.
    for (const std::string& c : Services.Calls)
      if (c.rfind("Reg", 0) == 0) out.push_back(c);
    return out;
  }
  size_t GroupDialogs() const {
    // The boxes are counted by their text alone. The literal is split after \xE9 because a hex
    // escape takes every hex digit that follows, and the 'e' of "er" would be swallowed into it.
    return static_cast<size_t>(std::count_if(Backend.Boxes.begin(), Backend.Boxes.end(), [](const auto& b) {
      return b.Text == "Impossible de cr\xE9"
                       "er le groupe de programme.";
    }));
  }
};

// Compares the complete sequence, so an extra, missing or reordered registry call fails. A subkey
// is created while its parent is still open, and keys are closed from the innermost outwards:
// command, open, Shell, then AMVOMap.
TEST_F(RegistrationTest, WritesTheEighteenRowsInOrderForCAmvo) {
  Register("C:\\AMVO");
  // A default value has an empty name and shows up as "|=" in the log. The terminating zero is
  // added as std::string(1, '\0') because a "\0" literal appended as a C string would add nothing.
  const std::vector<std::string> expected = {
      "RegCreateKeyExA(" + HKCR + "\\.amk)",
      "RegSetValueExA(" + HKCR + "\\.amk|=AMVOMap" + std::string(1, '\0') + ")",
      "RegCloseKey(" + HKCR + "\\.amk)",
      "RegCreateKeyExA(" + HKCR + "\\AMVOMap)",
      "RegSetValueExA(" + HKCR + "\\AMVOMap|=Carte AMVO" + std::string(1, '\0') + ")",
      "RegCreateKeyExA(" + HKCR + "\\AMVOMap\\DefaultIcon)",
      "RegSetValueExA(" + HKCR + "\\AMVOMap\\DefaultIcon|=C:\\AMVO\\docicon.ico" + std::string(1, '\0') + ")",
      "RegCloseKey(" + HKCR + "\\AMVOMap\\DefaultIcon)",
      "RegCreateKeyExA(" + HKCR + "\\AMVOMap\\Shell)",
      "RegCreateKeyExA(" + HKCR + "\\AMVOMap\\Shell\\open)",
      "RegCreateKeyExA(" + HKCR + "\\AMVOMap\\Shell\\open\\command)",
      "RegSetValueExA(" + HKCR + "\\AMVOMap\\Shell\\open\\command|=\"C:\\AMVO\\amvo.exe\" %1" + std::string(1, '\0') +
          ")",
      "RegCloseKey(" + HKCR + "\\AMVOMap\\Shell\\open\\command)",
      "RegCloseKey(" + HKCR + "\\AMVOMap\\Shell\\open)",
      "RegCloseKey(" + HKCR + "\\AMVOMap\\Shell)",
      "RegCloseKey(" + HKCR + "\\AMVOMap)",
      "RegCreateKeyExA(HKLM\\Software\\Amvo)",
      "RegCreateKeyExA(HKLM\\Software\\Amvo\\Amvo)",
      "RegSetValueExA(HKLM\\Software\\Amvo\\Amvo|InstallDir=C:\\AMVO" + std::string(1, '\0') + ")",
      "RegSetValueExA(HKLM\\Software\\Amvo\\Amvo|Version=6.0" + std::string(1, '\0') + ")",
      "RegSetValueExA(HKLM\\Software\\Amvo\\Amvo|Language=Fran\xE7"
      "ais" +
          std::string(1, '\0') + ")",
      "RegCloseKey(HKLM\\Software\\Amvo\\Amvo)",
      "RegCloseKey(HKLM\\Software\\Amvo)",
  };
  EXPECT_EQ(RegistryCalls(), expected);
  EXPECT_EQ(Services.Registry.OpenKeys(), 0);
  // The sizes include the zero: the language name has 8 characters in the single-byte code page,
  // which gives 9 bytes, and "6.0" gives 3 + 1 = 4.
  EXPECT_EQ(Services.Registry.Value("HKLM\\Software\\Amvo\\Amvo", "Language")->Bytes.size(), 9u);
  EXPECT_EQ(Services.Registry.Value("HKLM\\Software\\Amvo\\Amvo", "Version")->Bytes.size(), 4u);
}

TEST_F(RegistrationTest, HandsTheCommandTextOverWithItsZeroAndClosesTheConversation) {
  Register("C:\\AMVO");
  ASSERT_EQ(Services.Dde.Executed.size(), 1u);
  const std::string text =
      "[CreateGroup(AMVO)][AddItem(\"C:\\AMVO\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]\r\n";
  // The terminating zero is part of the data handed over, so the executed text is one byte longer
  // than the visible command.
  EXPECT_EQ(Services.Dde.Executed[0], text + std::string(1, '\0'));
  EXPECT_EQ(Services.Dde.OpenConversations(), 0);
  EXPECT_EQ(Services.Dde.OpenStringHandles(), 0);
  EXPECT_EQ(GroupDialogs(), 0u);
  // The DDE calls as the library makes them: string handles in CP_WINANSI, the asynchronous execute.
  std::vector<std::string> dde;
  for (const std::string& c : Services.Calls)
    if (c.rfind("Dde", 0) == 0 || c.rfind("WinExec", 0) == 0) dde.push_back(c);
  // Two string handles are created and two are freed, after the disconnect. The data handle's size
  // is text.size() + 1 for the zero, and the 1 passed as the transaction's third argument is the
  // format that the conversation query reported.
  const std::vector<std::string> expected = {
      "DdeCreateStringHandleA(PROGMAN,1004)",
      "DdeCreateStringHandleA(,1004)",
      "DdeConnect(PROGMAN,,1004)",
      "DdeQueryConvInfo(4294967295)",
      "DdeCreateDataHandle(" + std::to_string(text.size() + 1) + ",0,0,1,0)",
      "DdeClientTransaction(4294967295,0,1,16464,4294967295)",
      "DdeDisconnect",
      "DdeFreeStringHandle",
      "DdeFreeStringHandle",
  };
  EXPECT_EQ(dde, expected);
}

// With 13 as the reported format the third argument of the transaction changes from 1 to 13 and
// the rest stays the same, so the format cannot be a constant in the caller.
TEST_F(RegistrationTest, UsesTheFormatTheConversationReports) {
  Services.Dde.ConvFormat = 13;
  Register("C:\\AMVO");
  EXPECT_NE(std::find(Services.Calls.begin(), Services.Calls.end(),
                      "DdeClientTransaction(4294967295,0,13,16464,4294967295)"),
            Services.Calls.end());
}

// The first connect fails, WinExec starts the program, and the second connect succeeds. That makes
// two DdeConnect entries but a single executed command, and no box since the group was made in the
// end.
TEST_F(RegistrationTest, StartsProgramManagerMinimisedWhenItIsNotRunningAndConnectsOnceMore) {
  Services.Dde.ProgmanRunning = false;
  Register("C:\\AMVO");
  EXPECT_EQ(Services.Dde.ExecLines, std::vector<std::string>{"PROGMAN"});
  EXPECT_NE(std::find(Services.Calls.begin(), Services.Calls.end(), "WinExec(PROGMAN,7)"), Services.Calls.end());
  EXPECT_EQ(std::count(Services.Calls.begin(), Services.Calls.end(), "DdeConnect(PROGMAN,,1004)"), 2);
  EXPECT_EQ(Services.Dde.Executed.size(), 1u);
  EXPECT_EQ(GroupDialogs(), 0u);
}

struct TUnreachable {
  const char* Name;
  // Running and Startable describe Program Manager itself. The two failure flags break a later
  // stage, once a conversation exists.
  bool Running, Startable, DataFails, TransactionFails;
  // WinExec reports success with a value above 31, so 33 stands for a start that worked and 31 for
  // one that did not.
  UINT WinExecResult;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const TUnreachable& c, std::ostream* os) { *os << c.Name; }

class UnreachableTest : public RegistrationTest, public testing::WithParamInterface<TUnreachable> {};

// A group that cannot be made must not hold up the registry part. The handle counters also have to
// return to zero on the paths that break off in the middle of a conversation.
TEST_P(UnreachableTest, ShowsOneDialogAndStillWritesTheFileTypeAndTheRecord) {
  const TUnreachable& c = GetParam();
  Services.Dde.ProgmanRunning = c.Running;
  Services.Dde.ProgmanStartable = c.Startable;
  Services.Dde.DataHandleFails = c.DataFails;
  Services.Dde.TransactionFails = c.TransactionFails;
  Services.Dde.WinExecResult = c.WinExecResult;
  Register("D:\\Cartes AMVO");
  EXPECT_EQ(GroupDialogs(), 1u);
  // GroupDialogs counts one particular text; this total shows that no other box, such as an error
  // report, came with it.
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Backend.Boxes[0].Caption, "Information");
  EXPECT_EQ(Backend.Boxes[0].Type, MbIconInformation);
  EXPECT_EQ(Sz(HKCR + "\\.amk", ""), std::string("AMVOMap") + '\0');
  EXPECT_EQ(Sz("HKLM\\Software\\Amvo\\Amvo", "InstallDir"), std::string("D:\\Cartes AMVO") + '\0');
  EXPECT_EQ(Services.Dde.OpenConversations(), 0);
  EXPECT_EQ(Services.Dde.OpenStringHandles(), 0);
  EXPECT_EQ(Services.Registry.OpenKeys(), 0);
  // No second start, no further connect after the one retry.
  EXPECT_LE(Services.Dde.ExecLines.size(), 1u);
  EXPECT_LE(std::count(Services.Calls.begin(), Services.Calls.end(), "DdeConnect(PROGMAN,,1004)"), 2);
}

// The cases break the chain at successive points. In the first, nothing can be started; in the
// second, the start would work but WinExec returns 31; in the last two, a conversation is open
// when the data handle or the transaction fails, so it still has to be disconnected.
INSTANTIATE_TEST_SUITE_P(Cases, UnreachableTest,
                         testing::Values(TUnreachable{"NotStartable", false, false, false, false, 33},
                                         TUnreachable{"StartedButWinExecSaysNo", false, true, false, false, 31},
                                         TUnreachable{"NoDataHandle", true, true, true, false, 33},
                                         TUnreachable{"TransactionRefused", true, true, false, true, 33}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The directory contains blanks, so the program path must stand in quotes both in the AddItem
// command and in the open command; unquoted, the command line would split after "C:\Program".
TEST_F(RegistrationTest, BlanksInTheDirectoryAreQuotedInTheItemAndTheOpenCommand) {
  Register("C:\\Program Files\\AMVO 6");
  EXPECT_EQ(Services.Dde.Executed.at(0),
            "[CreateGroup(AMVO)][AddItem(\"C:\\Program Files\\AMVO 6\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)]"
            "[ShowGroup(AMVO,1)]\r\n" +
                std::string(1, '\0'));
  EXPECT_EQ(Sz(HKCR + "\\AMVOMap\\Shell\\open\\command", ""),
            "\"C:\\Program Files\\AMVO 6\\amvo.exe\" %1" + std::string(1, '\0'));
}

// The step does not expand the directory: "AMVO" is stored as it stands, and the icon path becomes
// "AMVO\docicon.ico".
TEST_F(RegistrationTest, ARelativeDirectoryIsRegisteredAsTyped) {
  Register("AMVO");
  EXPECT_EQ(Sz("HKLM\\Software\\Amvo\\Amvo", "InstallDir"), std::string("AMVO") + '\0');
  EXPECT_EQ(Sz(HKCR + "\\AMVOMap\\DefaultIcon", ""), std::string("AMVO\\docicon.ico") + '\0');
}

// The second registration replaces the values it owns with the new directory, while a foreign
// subkey and a foreign value under the same keys survive. Deleting and rebuilding the keys would
// fail here.
TEST_F(RegistrationTest, InstallingAgainOverwritesTheTableAndKeepsEverythingElse) {
  Register("C:\\AMVO");
  // Something of someone else's under the same keys.
  HKEY k = 0;
  // The key comes back open in k and has to be closed by the test, otherwise the OpenKeys check at
  // the end would count it.
  ASSERT_TRUE(CreateRegKey(Services.Registry, HKeyClassesRoot, "AMVOMap\\Shell\\print", k));
  // The text is passed without a zero and read back with one, so "lpr" becomes the four bytes
  // "lpr\0".
  SetRegString(Services.Registry, k, "", "lpr");
  Services.Registry.RegCloseKey(k);
  ASSERT_TRUE(CreateRegKey(Services.Registry, HKeyLocalMachine, "Software\\Amvo\\Amvo", k));
  SetRegString(Services.Registry, k, "Owner", "Club");
  Services.Registry.RegCloseKey(k);

  Register("D:\\Cartes");
  EXPECT_EQ(Sz("HKLM\\Software\\Amvo\\Amvo", "InstallDir"), std::string("D:\\Cartes") + '\0');
  EXPECT_EQ(Sz("HKLM\\Software\\Amvo\\Amvo", "Owner"), std::string("Club") + '\0');
  EXPECT_EQ(Sz(HKCR + "\\AMVOMap\\Shell\\print", ""), std::string("lpr") + '\0');
  EXPECT_EQ(Sz(HKCR + "\\AMVOMap\\Shell\\open\\command", ""), "\"D:\\Cartes\\amvo.exe\" %1" + std::string(1, '\0'));
  EXPECT_EQ(Services.Dde.Executed.size(), 2u);
  EXPECT_EQ(Services.Registry.OpenKeys(), 0);
}

struct TKeyFailure {
  const char* Name;
  // Full path of the key whose creation the fake refuses.
  std::string FailingKey;
  std::vector<std::pair<std::string, std::string>> Written;  // key|name pairs that must be there
  std::vector<std::pair<std::string, std::string>> Skipped;  // and those that must not
  std::string Report;                                        // the one error report that names what was not recorded
};
void PrintTo(const TKeyFailure& c, std::ostream* os) { *os << c.Name; }

class KeyFailureTest : public RegistrationTest, public testing::WithParamInterface<TKeyFailure> {};

// A key that cannot be created takes its own values and everything below it along, but its
// siblings and the other part of the registration still go ahead. The DDE fakes work here, so the
// single box must be the error report.
TEST_P(KeyFailureTest, SkipsTheRowsOfThatKeyAndBelowAndClosesEveryKey) {
  const TKeyFailure& c = GetParam();
  Services.Registry.FailCreateKeys.insert(c.FailingKey);
  Register("C:\\AMVO");
  for (const auto& [key, name] : c.Written)
    EXPECT_NE(Services.Registry.Value(key, name), nullptr) << key << "|" << name;
  for (const auto& [key, name] : c.Skipped)
    EXPECT_EQ(Services.Registry.Value(key, name), nullptr) << key << "|" << name;
  EXPECT_EQ(Services.Registry.OpenKeys(), 0);
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Backend.Boxes[0].Text, c.Report);
  EXPECT_EQ(Backend.Boxes[0].Caption, "AMVO");
  EXPECT_EQ(Backend.Boxes[0].Type, MbOk | MbIconError);
}

const std::string Rec = "HKLM\\Software\\Amvo\\Amvo";
const std::string TypeReport = "Impossible d'enregistrer le type de fichier .amk.";
const std::string RecordReport = "Impossible d'enregistrer le r\xE9pertoire d'installation.";
const std::string BothReport = "Impossible d'enregistrer le type de fichier .amk ni le r\xE9pertoire d'installation.";
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFailureTest,
    testing::Values(
        TKeyFailure{"Ext",
                    HKCR + "\\.amk",
                    {{HKCR + "\\AMVOMap", ""}, {Rec, "InstallDir"}},
                    {{HKCR + "\\.amk", ""}},
                    TypeReport},
        TKeyFailure{"Class",
                    HKCR + "\\AMVOMap",
                    {{HKCR + "\\.amk", ""}, {Rec, "Language"}},
                    {{HKCR + "\\AMVOMap", ""},
                     {HKCR + "\\AMVOMap\\DefaultIcon", ""},
                     {HKCR + "\\AMVOMap\\Shell\\open\\command", ""}},
                    TypeReport},
        TKeyFailure{"Icon",
                    HKCR + "\\AMVOMap\\DefaultIcon",
                    {{HKCR + "\\AMVOMap", ""}, {HKCR + "\\AMVOMap\\Shell\\open\\command", ""}, {Rec, "Version"}},
                    {{HKCR + "\\AMVOMap\\DefaultIcon", ""}},
                    TypeReport},
        TKeyFailure{"Open",
                    HKCR + "\\AMVOMap\\Shell\\open",
                    {{HKCR + "\\AMVOMap\\DefaultIcon", ""}, {Rec, "InstallDir"}},
                    {{HKCR + "\\AMVOMap\\Shell\\open\\command", ""}},
                    TypeReport},
        TKeyFailure{"Software",
                    "HKLM\\Software\\Amvo",
                    {{HKCR + "\\AMVOMap\\Shell\\open\\command", ""}},
                    {{Rec, "InstallDir"}},
                    RecordReport},
        TKeyFailure{"Record", Rec, {{HKCR + "\\.amk", ""}}, {{Rec, "InstallDir"}, {Rec, "Version"}}, RecordReport}),
    [](const auto& info) { return std::string(info.param.Name); });

// The refused create is the last registry call: there is no handle to close, and the Amvo subkey
// below is not attempted.
TEST_F(RegistrationTest, SoftwareAmvoFailingEndsTheRecordAtOnce) {
  Services.Registry.FailCreateKeys.insert("HKLM\\Software\\Amvo");
  Register("C:\\AMVO");
  ASSERT_FALSE(RegistryCalls().empty());
  EXPECT_EQ(RegistryCalls().back(), "RegCreateKeyExA(HKLM\\Software\\Amvo)");
}

// Unlike a refused key, a refused value costs only itself. Version and Language follow under the
// same open key, and the loss still leads to the report about the record.
TEST_F(RegistrationTest, AFailedWriteIsIgnoredAndTheNextValueStillWritten) {
  Services.Registry.FailSetValues.insert(Rec + "|InstallDir");
  Register("C:\\AMVO");
  EXPECT_EQ(Services.Registry.Value(Rec, "InstallDir"), nullptr);
  EXPECT_EQ(Sz(Rec, "Version"), std::string("6.0") + '\0');
  EXPECT_EQ(Sz(Rec, "Language"), std::string("Fran\xE7"
                                             "ais") +
                                     '\0');
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Backend.Boxes[0].Text, RecordReport);
}

// Whatever could not be written, one report at most, naming the part that is missing; none when all is there.
struct TWriteFailure {
  const char* Name;
  // The default value has an empty name, so its entry ends in the bar, as in "...\.amk|".
  std::vector<std::string> FailingValues;  // "keypath|name"
  std::vector<std::string> Reports;
};
void PrintTo(const TWriteFailure& c, std::ostream* os) { *os << c.Name; }

class WriteFailureTest : public RegistrationTest, public testing::WithParamInterface<TWriteFailure> {};

TEST_P(WriteFailureTest, OneReportNamesWhatWasNotRecorded) {
  const TWriteFailure& c = GetParam();
  for (const std::string& v : c.FailingValues) Services.Registry.FailSetValues.insert(v);
  Register("C:\\AMVO");
  std::vector<std::string> reports;
  for (const auto& b : Backend.Boxes)
    if (b.Caption == "AMVO") reports.push_back(b.Text);
  // Comparing whole lists checks the text and the number together: an empty expectation demands
  // silence, and two failures must not produce two reports.
  EXPECT_EQ(reports, c.Reports);
  EXPECT_EQ(Services.Registry.OpenKeys(), 0);
}

// IconAndVersion breaks one value in each part and expects the one combined text, not TypeReport
// followed by RecordReport.
INSTANTIATE_TEST_SUITE_P(
    Values, WriteFailureTest,
    testing::Values(
        TWriteFailure{"Nothing", {}, {}}, TWriteFailure{"ExtDefault", {HKCR + "\\.amk|"}, {TypeReport}},
        TWriteFailure{"OpenCommand", {HKCR + "\\AMVOMap\\Shell\\open\\command|"}, {TypeReport}},
        TWriteFailure{"Language", {Rec + "|Language"}, {RecordReport}},
        TWriteFailure{"IconAndVersion", {HKCR + "\\AMVOMap\\DefaultIcon|", Rec + "|Version"}, {BothReport}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
