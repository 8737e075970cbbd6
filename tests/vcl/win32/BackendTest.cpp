// The Win32 backend in the process, under Wine: what the system itself reports of the windows it made.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/win32/Win32Services.h"
#include "vcl/win32/Win32Backend.h"

namespace {

::HWND H(platform::HWND h) { return reinterpret_cast<::HWND>(h); }

// The setup window's layout, on a form of the test's own.
class TTestForm : public vcl::TForm {
 public:
  explicit TTestForm(vcl::TApplication& app)
      : TForm(app), Label(*this), Edit(*this), Start(*this), Cancel(*this), Help(*this) {
    Caption = "Test form";
    Left = 200;
    Top = 96;
    ClientWidth = 361;
    ClientHeight = 256;
    BorderStyle = vcl::TBorderStyle::Single;
    Label.SetBounds(24, 160, 192, 13);
    Label.SetCaption("R\xE9pertoire");
    Edit.SetBounds(24, 176, 309, 21);
    Edit.SetTabOrder(0);
    Start.SetBounds(24, 212, 89, 25);
    Start.SetTabOrder(1);
    Start.SetCaption("&D\xE9marrer");
    Start.Default = true;
    Cancel.SetBounds(136, 212, 89, 25);
    Cancel.SetTabOrder(2);
    Cancel.SetCaption("Annuler");
    Cancel.Cancel = true;
    Help.SetBounds(244, 212, 89, 25);
    Help.SetTabOrder(3);
    Help.SetCaption("&Aide");
    Cancel.OnClick = [this](vcl::TObject*) { ++CancelClicks; };
    Start.OnClick = [this](vcl::TObject*) { ++StartClicks; };
  }
  vcl::TLabel Label;
  vcl::TEdit Edit;
  vcl::TButton Start, Cancel, Help;
  int StartClicks = 0, CancelClicks = 0;
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App.Initialize();
    Form = App.CreateForm<TTestForm>();
    Form->Show();
  }
  ::HWND Of(const vcl::TControl& c) const { return H(Backend.ControlHandle(*Form, c)); }
  int S(int design) const { return Backend.Scaled(*Form, design); }

  platform::win32::TWin32Services Services;
  vcl::win32::TWin32Backend Backend;
  vcl::TApplication App{Services, Backend};
  TTestForm* Form = nullptr;
};

TEST_F(BackendTest, WindowAtItsPlaceWithTheClientAreaAndASingleBorder) {
  ::HWND w = H(Form->Handle());
  RECT frame, client;
  ASSERT_TRUE(GetWindowRect(w, &frame));
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_EQ(frame.left, 200);
  EXPECT_EQ(frame.top, 96);
  EXPECT_EQ(client.right, S(361));
  EXPECT_EQ(client.bottom, S(256));
  LONG style = GetWindowLongA(w, GWL_STYLE);
  for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) EXPECT_EQ(style & bit, bit) << bit;
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  char caption[64] = {};
  GetWindowTextA(w, caption, sizeof caption);
  EXPECT_STREQ(caption, "Test form");
}

// The single border maximises all the same, to the work area, and the controls stay where they are;
// restored, the window has its place and size again.
TEST_F(BackendTest, MaximisedTheWindowFillsTheWorkAreaWithTheControlsInPlace) {
  ::HWND w = H(Form->Handle());
  RECT before, help;
  ASSERT_TRUE(GetWindowRect(w, &before));
  GetWindowRect(Of(Form->Help), &help);
  POINT helpAt{help.left, help.top};
  ScreenToClient(w, &helpAt);
  ShowWindow(w, SW_MAXIMIZE);
  RECT work, client;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_TRUE(IsZoomed(w));
  EXPECT_GE(client.right, work.right - work.left - 16);
  EXPECT_GT(client.bottom, S(256));
  GetWindowRect(Of(Form->Help), &help);
  POINT helpNow{help.left, help.top};
  ScreenToClient(w, &helpNow);
  EXPECT_EQ(helpNow.x, helpAt.x);
  EXPECT_EQ(helpNow.y, helpAt.y);
  ShowWindow(w, SW_RESTORE);
  RECT after;
  ASSERT_TRUE(GetWindowRect(w, &after));
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

TEST_F(BackendTest, EveryControlInMsSansSerifAtHeightMinus11) {
  for (const vcl::TControl* c : Form->Controls()) {
    auto font = reinterpret_cast<HFONT>(SendMessageA(Of(*c), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA lf{};
    ASSERT_NE(GetObjectA(font, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  }
}

TEST_F(BackendTest, ControlsAtTheirScaledBoundsWithTheirTexts) {
  RECT r;
  GetWindowRect(Of(Form->Edit), &r);
  MapWindowPoints(nullptr, H(Form->Handle()), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, S(24));
  EXPECT_EQ(r.top, S(176));
  EXPECT_EQ(r.right - r.left, S(309));
  char text[64] = {};
  GetWindowTextA(Of(Form->Start), text, sizeof text);
  EXPECT_STREQ(text, "&D\xE9marrer");  // code page 1252 through the A functions, the mnemonic kept
}

TEST_F(BackendTest, TabOrderFromTheFieldThroughTheButtonsAndBack) {
  ::HWND w = H(Form->Handle());
  ::HWND expected[] = {Of(Form->Start), Of(Form->Cancel), Of(Form->Help), Of(Form->Edit)};
  ::HWND at = Of(Form->Edit);
  for (::HWND next : expected) {
    at = GetNextDlgTabItem(w, at, FALSE);
    EXPECT_EQ(at, next);
  }
  EXPECT_EQ(GetWindowLongA(Of(Form->Label), GWL_STYLE) & WS_TABSTOP, 0);
}

TEST_F(BackendTest, EscAndEnterPressCancelAndTheDefaultButtonOnce) {
  ::HWND w = H(Form->Handle());
  SetFocus(Of(Form->Edit));
  EXPECT_EQ(GetDlgCtrlID(Of(Form->Cancel)), IDCANCEL);
  LRESULT def = SendMessageA(w, DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(def), DC_HASDEFID);
  EXPECT_EQ(LOWORD(def), GetDlgCtrlID(Of(Form->Start)));

  MSG esc{Of(Form->Edit), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageA(w, &esc));
  MSG enter{Of(Form->Edit), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageA(w, &enter));
  EXPECT_EQ(Form->CancelClicks, 1);
  EXPECT_EQ(Form->StartClicks, 1);
}

// Esc and Enter typed together both wait in the queue when the loop takes the first: the quit request
// ends the loop at once, and the Enter reaches no handler, not even when something pumps the queue later.
TEST_F(BackendTest, InputQueuedBehindTheQuitRequestReachesNoHandler) {
  Form->Cancel.OnClick = [this](vcl::TObject*) {
    ++Form->CancelClicks;
    Form->Close();
  };
  ::HWND w = H(Form->Handle()), edit = Of(Form->Edit);
  SetFocus(edit);
  PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageA(edit, WM_CHAR, 'x', 0);
  PostMessageA(w, WM_CLOSE, 0, 0);  // bounds the loop should the Esc not close
  Backend.RunMessageLoop(App);
  EXPECT_TRUE(App.Terminated());
  EXPECT_EQ(Form->CancelClicks, 1);
  EXPECT_EQ(Form->StartClicks, 0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message != WM_QUIT && !IsDialogMessageA(w, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  EXPECT_EQ(Form->StartClicks, 0);
  EXPECT_EQ(Form->CancelClicks, 1);
  EXPECT_EQ(Form->Edit.Text(), "") << "typing after the close reached the field's control";
}

TEST_F(BackendTest, UpdateWindowPaintsTheNewLabelAtOnce) {
  ::HWND w = H(Form->Handle());
  ::UpdateWindow(w);
  Form->Label.SetCaption("Ecriture en cours Carte G\xE9ologique.amk");
  RECT pending;
  ASSERT_TRUE(GetUpdateRect(Of(Form->Label), &pending, FALSE)) << "the new text waits for a paint";
  EXPECT_TRUE(Services.UpdateWindow(Form->Handle()));
  EXPECT_FALSE(GetUpdateRect(Of(Form->Label), &pending, FALSE)) << "the label was not painted";
  EXPECT_FALSE(GetUpdateRect(w, &pending, FALSE));
}

TEST_F(BackendTest, TextTypedInTheFieldReachesTheControl) {
  SetWindowTextA(Of(Form->Edit), "C:\\Caf\xE9");  // as the user's typing changes it: EN_CHANGE
  EXPECT_EQ(Form->Edit.Text(), "C:\\Caf\xE9");
}

TEST_F(BackendTest, HiddenControlsAreHiddenWindows) {
  Form->Edit.Hide();
  Form->Start.Hide();
  EXPECT_FALSE(IsWindowVisible(Of(Form->Edit)));
  EXPECT_FALSE(IsWindowVisible(Of(Form->Start)));
  EXPECT_TRUE(IsWindowVisible(Of(Form->Cancel)));
  Form->Cancel.SetCaption("OK");
  char text[16] = {};
  GetWindowTextA(Of(Form->Cancel), text, sizeof text);
  EXPECT_STREQ(text, "OK");
}

// The task bar's rule: a button for every visible top-level window that nobody owns, unless it is a tool
// window, and for an owned one only if it asks for it (WS_EX_APPWINDOW).
bool HasTaskBarButton(::HWND w) {
  LONG ex = GetWindowLongA(w, GWL_EXSTYLE);
  if (!IsWindowVisible(w) || (ex & WS_EX_TOOLWINDOW)) return false;
  return GetWindow(w, GW_OWNER) == nullptr || (ex & WS_EX_APPWINDOW);
}

std::string TextOf(::HWND w) {
  char text[64] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Runs what the message queue holds, as the message loop would between two inputs.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

TEST_F(BackendTest, TheApplicationWindowCarriesTheTaskBarButtonAndOwnsTheForm) {
  ::HWND form = H(Form->Handle());
  ::HWND app = H(App.Handle());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(GetWindow(form, GW_OWNER), app);
  EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
  EXPECT_TRUE(HasTaskBarButton(app));
  EXPECT_FALSE(HasTaskBarButton(form));
  // The application's title (the program's name), not the form's caption.
  EXPECT_FALSE(App.Title.empty());
  EXPECT_EQ(TextOf(app), App.Title);
  EXPECT_EQ(TextOf(form), "Test form");
  // The icon of the program's resources (this test links them in), on the button as on the form.
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(app, GCLP_HICON)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(form, GCLP_HICON)), icon);
  // No size: nothing of it shows but the button.
  RECT r{};
  GetWindowRect(app, &r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
}

// The task bar's button minimises the application (what a click on the button of the active application
// sends), and so does the form's minimise box; the button restores it, and the form is active again.
TEST_F(BackendTest, MinimisedThroughTheButtonOrTheBoxAndRestoredThroughTheButton) {
  ::HWND form = H(Form->Handle());
  ::HWND app = H(App.Handle());
  SetActiveWindow(form);
  Pump();
  ASSERT_EQ(GetActiveWindow(), form);
  struct TCase {
    const char* Way;
    ::HWND Target;
  };
  for (const TCase& c : {TCase{"the task-bar button", app}, TCase{"the form's minimise box", form}}) {
    SendMessageA(c.Target, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    Pump();
    EXPECT_TRUE(IsIconic(app)) << c.Way;
    EXPECT_TRUE(HasTaskBarButton(app)) << c.Way;
    EXPECT_FALSE(IsWindowVisible(form)) << c.Way;
    EXPECT_FALSE(IsIconic(form)) << c.Way << ": the form itself is never minimised";

    SendMessageA(app, WM_SYSCOMMAND, SC_RESTORE, 0);
    Pump();
    EXPECT_FALSE(IsIconic(app)) << c.Way;
    EXPECT_TRUE(IsWindowVisible(form)) << c.Way;
    EXPECT_EQ(GetActiveWindow(), form) << c.Way;
    EXPECT_TRUE(HasTaskBarButton(app)) << c.Way;
    EXPECT_FALSE(HasTaskBarButton(form)) << c.Way;
  }
}

// The colours of a high-contrast scheme. Wine cannot switch the scheme on (SPI_SETHIGHCONTRAST fails,
// SPI_GETHIGHCONTRAST always says it is off), so the backend is told it is on; the system's colours are
// those of a black scheme for the test's length (SetSysColors lasts as long as Wine's server, not beyond).
class TContrastBackend : public vcl::win32::TWin32Backend {
 public:
  bool HighContrast() const override { return On; }
  bool On = false;
};

class HighContrastTest : public ::testing::Test {
 protected:
  static constexpr int Elements[] = {COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_WINDOW, COLOR_BTNTEXT};
  static constexpr int Count = sizeof Elements / sizeof Elements[0];

  void SetUp() override {
    for (int i = 0; i < Count; ++i) Saved[i] = GetSysColor(Elements[i]);
    const COLORREF black[Count] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)};
    ASSERT_TRUE(SetSysColors(Count, Elements, black));
    App.Initialize();
    Form = App.CreateForm<TTestForm>();
    Form->Show();
  }
  void TearDown() override { SetSysColors(Count, Elements, Saved); }

  // The text and background colours the form gives a control to paint in.
  std::pair<COLORREF, COLORREF> ColoursOf(const vcl::TControl& control, UINT message) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageA(H(Form->Handle()), message, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(H(Backend.ControlHandle(*Form, control))));
    std::pair<COLORREF, COLORREF> colours{GetTextColor(dc), GetBkColor(dc)};
    DeleteDC(dc);
    return colours;
  }

  COLORREF Saved[Count] = {};
  platform::win32::TWin32Services Services;
  TContrastBackend Backend;
  vcl::TApplication App{Services, Backend};
  TTestForm* Form = nullptr;
};

// In the scheme the label and the field take the system's text and background colours, white on black
// here; otherwise their text is the window's black whatever the system's colours are.
TEST_F(HighContrastTest, TheLabelAndTheFieldTakeTheSystemsColoursOnlyInTheScheme) {
  struct TCase {
    bool On;
    const vcl::TControl* Control;
    UINT Message;
    COLORREF Text, Back;
  };
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
  for (const TCase& c : {TCase{false, &Form->Label, WM_CTLCOLORSTATIC, black, black},
                         TCase{false, &Form->Edit, WM_CTLCOLOREDIT, black, black},
                         TCase{true, &Form->Label, WM_CTLCOLORSTATIC, white, black},
                         TCase{true, &Form->Edit, WM_CTLCOLOREDIT, white, black}}) {
    Backend.On = c.On;
    auto [text, back] = ColoursOf(*c.Control, c.Message);
    EXPECT_EQ(text, c.Text) << "scheme " << c.On << ", message " << c.Message;
    EXPECT_EQ(back, c.Back) << "scheme " << c.On << ", message " << c.Message;
  }
}

// A scheme switched on or off while the window is open: the system tells the window, and every control
// is painted again in the colours that now hold.
TEST_F(HighContrastTest, AColourChangePaintsEveryControlAgain) {
  ::HWND form = H(Form->Handle());
  RedrawWindow(form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r;
  for (const vcl::TControl* c : Form->Controls())
    ASSERT_FALSE(GetUpdateRect(H(Backend.ControlHandle(*Form, *c)), &r, FALSE)) << "painted before the change";
  Backend.On = true;
  for (UINT message : {WM_SYSCOLORCHANGE, WM_SETTINGCHANGE}) {
    SendMessageA(form, message, message == WM_SETTINGCHANGE ? SPI_SETHIGHCONTRAST : 0, 0);
    for (const vcl::TControl* c : Form->Controls())
      EXPECT_TRUE(GetUpdateRect(H(Backend.ControlHandle(*Form, *c)), &r, FALSE)) << message;
    RedrawWindow(form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

}  // namespace
