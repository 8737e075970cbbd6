// The application object of the window class library on the headless backend: its error display, the
// messages of the I/O errors, and the handlers it no longer runs once told to terminate.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/FakeServices.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/none/NoneBackend.h"

using namespace platform;

namespace {

class ApplicationTest : public testing::Test {
 protected:
  vcl::none::TNoneBackend Backend;
  fake::TFakeServices Services{Backend};
  vcl::TApplication App{Services, Backend};
  void SetUp() override { App.Initialize(); }
};

TEST_F(ApplicationTest, AnExceptionFromAHandlerIsShownWithAFullStopEvenAfterOne) {
  App.Dispatch([] { throw vcl::Exception("Already a sentence."); });
  App.Dispatch([] { throw vcl::EInOutError(3); });
  App.Dispatch([] { throw vcl::EInOutError(87); });
  App.Dispatch([] { throw std::runtime_error("Not one of ours"); });
  ASSERT_EQ(Backend.Boxes.size(), 4u);
  EXPECT_EQ(Backend.Boxes[0].Text, "Already a sentence..");
  EXPECT_EQ(Backend.Boxes[1].Text, "Invalid filename.");
  EXPECT_EQ(Backend.Boxes[2].Text, "I/O error 87.");
  EXPECT_EQ(Backend.Boxes[3].Text, "Not one of ours.");
  // Owned by the application window, captioned with the title, a stop icon and one OK.
  for (const auto& box : Backend.Boxes) {
    EXPECT_EQ(box.Owner, App.Handle());
    EXPECT_EQ(box.Caption, App.Title);
    EXPECT_EQ(box.Type, MbOk | MbIconStop);
  }
  EXPECT_EQ(App.Title, "Install");
  EXPECT_FALSE(App.Terminated());
}

TEST(InOutError, MessagesByCode) {
  const std::pair<int, const char*> table[] = {{2, "File not found"},
                                               {3, "Invalid filename"},
                                               {4, "Too many open files"},
                                               {5, "File access denied"},
                                               {100, "Read beyond end of file"},
                                               {101, "Disk full"},
                                               {106, "Invalid numeric input"},
                                               {112, "I/O error 112"}};
  for (auto [code, text] : table) EXPECT_EQ(vcl::InOutErrorMessage(code), text);
}

TEST_F(ApplicationTest, OnceToldToTerminateItRunsNoHandler) {
  int ran = 0;
  App.Dispatch([&] { ++ran; });
  App.Dispatch([&] { App.Terminate(); });
  App.Dispatch([&] { ++ran; });
  App.Dispatch([] { throw vcl::EInOutError(5); });
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(App.Terminated());
  EXPECT_TRUE(Backend.Boxes.empty());
}

}  // namespace
