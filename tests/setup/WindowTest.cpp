/*
 * Exercises the setup window without a display: its stored layout, the texts set on showing,
 * keyboard and focus handling, error boxes and the way the program ends. Most tests build a
 * harness over fake services and a recording backend, call Show or Run, feed input through
 * DialogKey or Click and then compare recorded boxes, events and calls. Show brings the window up
 * so that a test can drive it directly, while Run also goes through the message loop, whose input
 * comes from the functions in the backend's Script. Anything the form reads while it is shown,
 * such as the module path or the registry, has to be prepared before that call.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Texts.h"
#include "support/FakeServices.h"
#include "support/SetupHarness.h"
#include "vcl/SysUtils.h"

using namespace platform;
using vcl::TKey;
using vcl::TKeyEvent;

namespace {

class WindowTest : public testing::Test {
 protected:
  vcl::none::TNoneBackend Backend;
  fake::TFakeServices Services{Backend};
  std::unique_ptr<TSetupHarness> H;
  void SetUp() override { H = std::make_unique<TSetupHarness>(Services, Backend); }
  // The reference belongs to the form inside H and is valid only as long as that harness lives.
  TSetupFm& F() { return *H->Form; }
};

// Looks at the form before Show, so these values come from the stored description and not from the
// show handler. Rectangles are left, top, width, height: the field ends at 24 + 309 = 333, the
// same right edge as the help button at 244 + 89.
TEST_F(WindowTest, TheDescriptionHoldsTheLayout) {
  EXPECT_EQ(F().Caption, "AMVO Setup");
  EXPECT_EQ(F().Left, 200);
  EXPECT_EQ(F().Top, 96);
  EXPECT_EQ(F().ClientWidth, 361);
  EXPECT_EQ(F().ClientHeight, 256);
  EXPECT_EQ(F().BorderStyle, vcl::TBorderStyle::Single);
  EXPECT_EQ(F().Image1.Bounds(), (vcl::TRect{60, 24, 227, 97}));
  EXPECT_EQ(F().DirB.Bounds(), (vcl::TRect{24, 176, 309, 21}));
  EXPECT_EQ(F().StartBtn.Bounds(), (vcl::TRect{24, 212, 89, 25}));
  EXPECT_EQ(F().CancelBtn.Bounds(), (vcl::TRect{136, 212, 89, 25}));
  EXPECT_EQ(F().HelpBtn.Bounds(), (vcl::TRect{244, 212, 89, 25}));
  EXPECT_TRUE(F().StartBtn.Default);
  EXPECT_TRUE(F().CancelBtn.Cancel);
  EXPECT_EQ(F().DDEClient.DdeService, "PROGMAN");
  EXPECT_EQ(F().DDEClient.ServiceApplication, "PROGMAN");
  EXPECT_EQ(F().DDEClient.DdeTopic, "");
  EXPECT_EQ(F().DDEClient.ConnectMode, vcl::TDataMode::ddeManual);
  EXPECT_FALSE(F().DDEClient.Connected());
}

// The captions exist only after the show handler has run. The selection length 7 is the whole of
// "C:\AMVO", so the first typed character replaces the proposal.
TEST_F(WindowTest, FormShowSetsTheFrenchTextsAndTheDefaultAndFocusesTheField) {
  H->Show();
  EXPECT_EQ(F().DirL.Caption(), "R\xE9pertoire d'installation d'AMVO 6:");
  EXPECT_EQ(F().DirB.Text(), "C:\\AMVO");
  EXPECT_EQ(F().StartBtn.Caption(), "&D\xE9marrer");
  EXPECT_EQ(F().CancelBtn.Caption(), "Annuler");
  EXPECT_EQ(F().HelpBtn.Caption(), "&Aide");
  EXPECT_EQ(F().SourceDir, "E:\\DISK1\\");
  EXPECT_EQ(H->App.HelpFile, "E:\\DISK1\\amvo.hl_");
  EXPECT_EQ(F().ActiveControl(), &F().DirB);
  EXPECT_EQ(F().DirB.SelStart(), 0);
  EXPECT_EQ(F().DirB.SelLength(), 7);
  // The label keeps its corner and takes the width of its new text.
  EXPECT_EQ(F().DirL.Bounds().Left, 24);
  EXPECT_EQ(F().DirL.Bounds().Top, 160);
  // The width is measured by the backend with the new caption, so no fixed number can be expected
  // here.
  EXPECT_EQ(F().DirL.Bounds().Width, Backend.TextWidth(F(), F().DirL.Caption()));
}

TEST(Startup, SourceDirIsTheFolderOfTheProgramWithItsSeparator) {
  struct TCase {
    std::string Module, SourceDir, Title;
  };
  // The source directory is everything up to and including the last backslash or colon, and is
  // empty when there is neither. The title is the rest, cut at the first dot, with its first
  // character kept and the others in lower case; without a backslash the drive stays in it, so
  // "C:SETUP.TAR.EXE" gives "C:setup".
  for (const TCase& c :
       {TCase{"E:\\DISK1\\INSTALL.EXE", "E:\\DISK1\\", "Install"}, TCase{"A:\\INSTALL.EXE", "A:\\", "Install"},
        TCase{"Z:\\home\\u\\dist\\posix\\setup", "Z:\\home\\u\\dist\\posix\\", "setup"},
        TCase{"C:SETUP.TAR.EXE", "C:", "C:setup"}, TCase{"\xC9TUDE.EXE", "", "\xC9tude"}}) {
    vcl::none::TNoneBackend backend;
    fake::TFakeServices services(backend);
    // Set before the harness is built, so that startup and the show handler both see this path.
    services.Files.ModulePath = c.Module;
    TSetupHarness h(services, backend);
    h.Show();
    EXPECT_EQ(h.Form->SourceDir, c.SourceDir) << c.Module;
    EXPECT_EQ(h.App.Title, c.Title) << c.Module;
    EXPECT_EQ(h.App.HelpFile, c.SourceDir + "amvo.hl_") << c.Module;
  }
}

TEST_F(WindowTest, HelpAsksTheViewerForThePackedHelpFileAtContext21) {
  H->Show();
  // Showing the window leaves calls of its own in the log; once they are removed, the comparison
  // below can demand exactly one call.
  Services.Calls.clear();
  F().HelpBtn.Click();
  // The viewer belongs to the setup window, not to the application's hidden one.
  ASSERT_NE(F().Handle(), H->App.Handle());
  EXPECT_EQ(Services.Calls,
            std::vector<std::string>{"WinHelpA(" + std::to_string(F().Handle()) + ",E:\\DISK1\\amvo.hl_,1,21)"});
}

struct TKeyCase {
  const char* Name;
  TKeyEvent Key;
  const char* Focus;  // which control has the focus first
  // The handlers that ran, joined together; an empty text means that the key reached none.
  const char* Reached;
};
void PrintTo(const TKeyCase& c, std::ostream* os) { *os << c.Name; }

class KeyTest : public WindowTest, public testing::WithParamInterface<TKeyCase> {};

// The button handlers are replaced after Show, so no key starts a real installation. Each one
// appends to the same string, and a key that triggered two of them would show up as something like
// "startcancel".
TEST_P(KeyTest, EachKeyReachesItsHandler) {
  const TKeyCase& c = GetParam();
  H->Show();
  std::string reached;
  F().StartBtn.OnClick = [&](vcl::TObject*) { reached += "start"; };
  F().CancelBtn.OnClick = [&](vcl::TObject*) { reached += "cancel"; };
  F().HelpBtn.OnClick = [&](vcl::TObject*) { reached += "help"; };
  // The cast gives the conditional expression its common type; the controls have different
  // classes, and the pointers would not convert to each other.
  vcl::TControl* focus = std::string(c.Focus) == "DirB"        ? static_cast<vcl::TControl*>(&F().DirB)
                         : std::string(c.Focus) == "StartBtn"  ? &F().StartBtn
                         : std::string(c.Focus) == "CancelBtn" ? &F().CancelBtn
                                                               : &F().HelpBtn;
  F().FocusControl(focus);
  F().DialogKey(c.Key);
  EXPECT_EQ(reached, c.Reached);
}

// The last two members of a key event are Shift and Alt. Enter goes to the focused button and
// falls back to Start from the field, whereas Escape means Cancel wherever the focus is. A letter
// without Alt works as a shortcut on a button, but in the field it is text.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    testing::Values(TKeyCase{"EnterInField", {TKey::Enter}, "DirB", "start"},
                    TKeyCase{"EnterOnStart", {TKey::Enter}, "StartBtn", "start"},
                    TKeyCase{"EnterOnCancel", {TKey::Enter}, "CancelBtn", "cancel"},
                    TKeyCase{"EnterOnHelp", {TKey::Enter}, "HelpBtn", "help"},
                    TKeyCase{"EscInField", {TKey::Escape}, "DirB", "cancel"},
                    TKeyCase{"EscOnHelp", {TKey::Escape}, "HelpBtn", "cancel"},
                    TKeyCase{"AltD", {TKey::Char, 'd', false, true}, "DirB", "start"},
                    TKeyCase{"AltShiftD", {TKey::Char, 'D', true, true}, "DirB", "start"},
                    TKeyCase{"AltA", {TKey::Char, 'a', false, true}, "DirB", "help"},
                    TKeyCase{"LetterOnButton", {TKey::Char, 'a', false, false}, "CancelBtn", "help"},
                    TKeyCase{"LetterInFieldIsText", {TKey::Char, 'a', false, false}, "DirB", ""},
                    TKeyCase{"AltOtherLetter", {TKey::Char, 'x', false, true}, "DirB", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WindowTest, TabWalksTheTabOrderBothWays) {
  H->Show();
  std::vector<vcl::TControl*> forward;
  // Four steps from the field visit the three buttons and wrap round to the field again.
  for (int i = 0; i < 4; ++i) {
    F().DialogKey({TKey::Tab});
    forward.push_back(F().ActiveControl());
  }
  EXPECT_EQ(forward, (std::vector<vcl::TControl*>{&F().StartBtn, &F().CancelBtn, &F().HelpBtn, &F().DirB}));
  F().DialogKey({TKey::Tab, 0, true});
  EXPECT_EQ(F().ActiveControl(), &F().HelpBtn);
  // Back in the field, the whole text is selected again so that typing replaces it.
  F().DialogKey({TKey::Tab});
  EXPECT_EQ(F().DirB.SelLength(), static_cast<int>(F().DirB.Text().size()));
  F().DirB.Type("D:\\X");
  EXPECT_EQ(F().DirB.Text(), "D:\\X");
}

TEST_F(WindowTest, AnIOErrorFromTheStartActionReachesTheErrorDisplayAndTheWindowStays) {
  // The fake file system finds nothing and creates nothing... so let the directories "exist".
  struct TFiles : fake::TFakeFiles {
    using fake::TFakeFiles::TFakeFiles;
    // Zero means found, so the start action takes the directories as present and creates none; the
    // first thing to fail is then the change of directory.
    DWORD FindFirst(const std::string&, DWORD, TSearchRec&) override { return 0; }
    DWORD SetCurrentDirectoryA(const std::string&) override { return ErrAccessDenied; }
  };
  fake::TFakeServices services(Backend);
  TFiles files(services.Calls);
  TSetupHarness h({files, services.Lz, services.Registry, services.Dde, services.Window}, Backend);
  h.Show();
  h.Form->StartBtn.Click();
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  // An error that leaves the handler is shown by the application: its own handle as owner and its
  // title as caption. Reports of the form itself carry "AMVO" and the form's handle.
  EXPECT_EQ(Backend.Boxes[0],
            (vcl::none::TBoxRecord{h.App.Handle(), "File access denied.", "Install", MbOk | MbIconStop}));
  EXPECT_TRUE(h.Form->DirB.Visible());
  EXPECT_TRUE(h.Form->StartBtn.Visible());
  EXPECT_TRUE(h.Form->HelpBtn.Visible());
  EXPECT_FALSE(h.App.Terminated());
}

TEST(Startup, AnErrorInFormShowIsShownAndTheWindowIsShownAllTheSame) {
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  // Indexing the map creates the key with no values. It has to exist for the show handler to get
  // as far as querying InstallDir, whose answer is forced on the next line.
  services.Registry.Keys[fake::Upper("HKLM\\Software\\Amvo\\Amvo")];
  services.Registry.ForcedQueries["InstallDir"] = {0, RegSz, "D:\\X", true};
  TSetupHarness h(services, backend);
  h.Run();
  ASSERT_EQ(backend.Boxes.size(), 1u);
  EXPECT_EQ(backend.Boxes[0].Text, "Range check error.");
  // The error box must not prevent the show event or the loop.
  EXPECT_EQ(backend.Events.front(), "show");
  EXPECT_TRUE(backend.LoopRan);
}

TEST(Startup, CancelEndsTheProgramAfterTheHandlerReturns) {
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  TSetupHarness h(services, backend);
  bool ranAfterClose = false;
  backend.Script.push_back([&] {
    backend.Form->DialogKey({TKey::Escape});
    // Reached only if closing returns normally to its caller; a close that left by an exception
    // would skip it.
    ranAfterClose = true;
  });
  // The loop has to stop between two script entries once quit was requested, so running this one
  // is itself the failure.
  backend.Script.push_back([&] { ADD_FAILURE() << "input after the quit request"; });
  h.Run();
  EXPECT_TRUE(ranAfterClose);
  EXPECT_TRUE(backend.LoopEndedByQuit);
  EXPECT_EQ(backend.Events, (std::vector<std::string>{"show", "quit", "destroy"}));
}

// One round of a backend's loop may hand over several inputs at once: whatever follows the close reaches
// no handler, be it a key, a click or a second close.
TEST(Startup, InputQueuedBehindACloseReachesNoHandler) {
  struct TCase {
    const char* Name;
    std::function<void(TSetupFm&)> Input;
  };
  const TCase cases[] = {
      {"Enter", [](TSetupFm& f) { f.DialogKey({TKey::Enter}); }},
      {"Alt+D",
       [](TSetupFm& f) {
         f.DialogKey({TKey::Char, 'd', false, true});
       }},
      {"Alt+A",
       [](TSetupFm& f) {
         f.DialogKey({TKey::Char, 'a', false, true});
       }},
      {"a click on Start", [](TSetupFm& f) { f.StartBtn.Click(); }},
      {"a click on Help", [](TSetupFm& f) { f.HelpBtn.Click(); }},
      {"the close box", [](TSetupFm& f) { f.Close(); }},
  };
  for (const TCase& c : cases) {
    vcl::none::TNoneBackend backend;
    fake::TFakeServices services(backend);
    TSetupHarness h(services, backend);
    // Both inputs are dispatched within one script entry, which leaves the loop no chance to
    // notice the quit between them. The log is cleared after the close, so whatever it holds later
    // was caused by the second input.
    backend.Script.push_back([&] {
      h.App.Dispatch([&] { backend.Form->DialogKey({TKey::Escape}); });
      services.Calls.clear();
      h.App.Dispatch([&] { c.Input(*h.Form); });
    });
    h.Run();
    EXPECT_EQ(services.Calls, std::vector<std::string>{}) << c.Name;
    EXPECT_TRUE(backend.Boxes.empty()) << c.Name;
    // A second "quit" here would mean that the close box was still handled after the first close.
    EXPECT_EQ(backend.Events, (std::vector<std::string>{"show", "quit", "destroy"})) << c.Name;
  }
}

TEST(Startup, TheDdeInstanceLivesForTheWholeRun) {
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  {
    TSetupHarness h(services, backend);
    EXPECT_TRUE(services.Dde.DdeInitialized);
    h.Run();
  }
  EXPECT_FALSE(services.Dde.DdeInitialized);
}

TEST_F(WindowTest, AnEmptyFieldIsReportedAndTheWindowStaysAsItWas) {
  H->Show();
  F().DirB.SetText("");
  F().StartBtn.Click();
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Backend.Boxes[0],
            (vcl::none::TBoxRecord{F().Handle(), "Aucun nom de r\xE9pertoire.", "AMVO", MbOk | MbIconError}));
  EXPECT_TRUE(F().DirB.Visible());
  EXPECT_FALSE(H->App.Terminated());
}

}  // namespace
