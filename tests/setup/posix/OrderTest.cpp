// The orders a run keeps, read from the log of every call it makes to the services, with the window's own
// changes written into the same log: the source handle closed before the destination, the field and the
// Start and Help buttons hidden in that order once the target is current, `Failed` set only once the user
// has dismissed the report, help owned by the setup window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "support/FaultServices.h"
#include "support/posix/PosixHarness.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class OrderTest : public TPosixSetupFixture {
 protected:
  fault::TFaultServices* Faults = nullptr;  // the services the window uses, logging every call
  std::vector<std::string>& Log() { return Faults->Log; }
  std::vector<bool> FailedWhileBoxUp;

  void SetUp() override {
    S.WriteMedium();
    OpenServices();
    Faults = &WrapServices<fault::TFaultServices>();
    OpenWindow(*Faults);
    const std::map<const vcl::TControl*, std::string> names = {
        {&F().DirB, "DirB"}, {&F().StartBtn, "StartBtn"},   {&F().HelpBtn, "HelpBtn"},
        {&F().DirL, "DirL"}, {&F().CancelBtn, "CancelBtn"}, {&F().Image1, "Image1"}};
    Backend.OnControlChanged = [this, names](vcl::TControl& c) {
      auto it = names.find(&c);
      bool& hidden = FHidden[&c];
      if (it != names.end() && hidden != !c.Visible()) Log().push_back((c.Visible() ? "show " : "hide ") + it->second);
      hidden = !c.Visible();
    };
    Backend.OnBox = [this](const vcl::none::TBoxRecord&) { FailedWhileBoxUp.push_back(F().Failed); };
    H->Show();
  }
  void Start() {
    F().DirB.SetText("C:\\AMVO");
    F().StartBtn.Click();
  }
  // Where an entry that begins with `head` stands in the log, from `from` on; the log's size when none does.
  size_t Find(const std::string& head, size_t from = 0) {
    for (size_t i = from; i < Log().size(); ++i)
      if (Log()[i].rfind(head, 0) == 0) return i;
    return Log().size();
  }
  // The last entry before `before` that begins with `head`; the log's size when none does.
  size_t FindBefore(const std::string& head, size_t before) {
    for (size_t i = before; i-- > 0;)
      if (Log()[i].rfind(head, 0) == 0) return i;
    return Log().size();
  }
  // The handle an LZ open at `at` gave.
  int HandleAt(size_t at) {
    const std::string& e = Log().at(at);
    return std::stoi(e.substr(e.rfind(" = ") + 3));
  }

 private:
  std::map<const vcl::TControl*, bool> FHidden;
};

TEST_F(OrderTest, AFullRunKeepsItsOrders) {
  TPathGuard path("/nonexistent");  // no Program Manager: the group request fails, the one box of the run
  F().HelpBtn.Click();
  Start();
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Backend.Boxes[0].Caption, "Information");

  // Help: owned by the setup window, on the packed help file of the medium, at context 21.
  EXPECT_EQ(Log().at(Find("WinHelpA")), "WinHelpA " + std::to_string(F().Handle()) + " C:\\MEDIUM\\amvo.hl_ 1 21");
  EXPECT_NE(F().Handle(), H->App.Handle());

  // The three controls go once the target is current, in this order, before the first file is opened.
  size_t cwd = Find("SetCurrentDirectoryA C:\\AMVO");
  size_t dirB = Find("hide DirB"), start = Find("hide StartBtn"), help = Find("hide HelpBtn");
  size_t firstOpen = Find("LZOpenFileA");
  ASSERT_LT(cwd, Log().size());
  EXPECT_LT(cwd, dirB);
  EXPECT_LT(dirB, start);
  EXPECT_LT(start, help);
  EXPECT_LT(help, firstOpen);
  EXPECT_EQ(Find("hide CancelBtn"), Log().size());
  EXPECT_EQ(Find("hide DirL"), Log().size());

  // Each copy: the source opened, the destination opened, the copy, then the source closed before the
  // destination.
  int copies = 0;
  for (size_t at = Find("LZCopy"); at < Log().size(); at = Find("LZCopy", at + 1), ++copies) {
    SCOPED_TRACE("copy " + std::to_string(copies + 1));
    size_t sourceOpen = FindBefore("LZOpenFileA C:\\MEDIUM\\", at), destOpen = FindBefore("LZOpenFileA temp.$$$", at);
    ASSERT_LT(sourceOpen, destOpen);
    int source = HandleAt(sourceOpen), dest = HandleAt(destOpen);
    ASSERT_NE(source, dest);
    ASSERT_LT(at + 2, Log().size());
    EXPECT_EQ(Log()[at + 1], "LZClose " + std::to_string(source));
    EXPECT_EQ(Log()[at + 2], "LZClose " + std::to_string(dest));
  }
  EXPECT_EQ(copies, 17);
  EXPECT_TRUE(Faults->AllReleased()) << Faults->Leaks();
}

struct TFailure {
  const char* Name;
  std::function<void(const medium::TScratch&)> Spoil;
  bool ClosesSourceAfterTheBox;
};
void PrintTo(const TFailure& c, std::ostream* os) { *os << c.Name; }

class FailureOrderTest : public OrderTest, public testing::WithParamInterface<TFailure> {};

// Every failure of the file step shows its report with `Failed` still clear and sets it once the box is
// gone; where the step still holds the source handle, it closes it after the box too.
TEST_P(FailureOrderTest, FailedIsSetOnlyOnceTheReportIsDismissed) {
  GetParam().Spoil(S);
  Start();
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(FailedWhileBoxUp, std::vector<bool>{false});
  EXPECT_TRUE(F().Failed);
  if (GetParam().ClosesSourceAfterTheBox) {
    size_t box = Find("MessageBoxA");
    size_t open = Find("LZOpenFileA C:\\MEDIUM\\");
    ASSERT_LT(open, box);
    EXPECT_EQ(Find("LZClose " + std::to_string(HandleAt(open))), box + 1);
  }
  EXPECT_TRUE(Faults->AllReleased()) << Faults->Leaks();
}

void Write(const std::string& hostPath, const std::string& bytes) {
  fs::create_directories(fs::path(hostPath).parent_path());
  medium::WriteFile(hostPath, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureOrderTest,
    testing::Values(
        TFailure{"MissingPackedFile", [](const medium::TScratch& s) { fs::remove(s.MediumHost() + "/amvo.ex_"); },
                 false},
        TFailure{"TempCannotBeOpened",
                 [](const medium::TScratch& s) { fs::create_directories(s.HostOfC("C:\\AMVO\\temp.$$$")); }, true},
        TFailure{"ReadOnlyTarget",
                 [](const medium::TScratch& s) {
                   std::string target = s.HostOfC("C:\\AMVO\\amvo.exe");
                   Write(target, "old program");
                   chmod(target.c_str(), 0444);
                 },
                 false},
        TFailure{"DirectoryBearingTheTargetName",
                 [](const medium::TScratch& s) { fs::create_directories(s.HostOfC("C:\\AMVO\\docicon.ico")); }, false},
        TFailure{"DamagedPackedFile",
                 [](const medium::TScratch& s) {
                   std::string path = s.MediumHost() + "/amvo.ex_";
                   std::string packed = medium::ReadFile(path);
                   medium::WriteFile(path, packed.substr(0, packed.size() / 2));
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
