// The FLTK backend on a real X display (Xvfb, started by with-display.sh): what the library changes
// reaches the widgets and the screen, what the user does with the widgets reaches the library, and the
// keys go to the form before FLTK's own handling.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "XGrab.h"
#include "platform/Cp1252.h"
#include "res/Logo.h"
#include "support/FakeServices.h"
#include "vcl/fltk/DibImage.h"
#include "vcl/fltk/FltkBackend.h"

namespace {

class TTestFm : public vcl::TForm {
 public:
  explicit TTestFm(vcl::TApplication& app)
      : TForm(app), Label(*this), Edit(*this), Start(*this), Cancel(*this), Help(*this) {
    Caption = "Test \xE9t\xE9";  // "Test été"
    Left = 120;
    Top = 60;
    ClientWidth = 361;
    ClientHeight = 120;
    BorderStyle = vcl::TBorderStyle::Single;
    Label.SetBounds(10, 10, 50, 13);
    Label.SetCaption("Court");
    Edit.SetBounds(10, 30, 300, 21);
    Edit.SetTabOrder(0);
    Start.SetBounds(10, 70, 89, 25);
    Start.SetTabOrder(1);
    Start.SetCaption("&D\xE9marrer");
    Start.Default = true;
    Start.OnClick = [this](vcl::TObject*) { Clicks += "start "; };
    Cancel.SetBounds(120, 70, 89, 25);
    Cancel.SetTabOrder(2);
    Cancel.SetCaption("Annuler");
    Cancel.Cancel = true;
    Cancel.OnClick = [this](vcl::TObject*) { Clicks += "cancel "; };
    Help.SetBounds(230, 70, 89, 25);
    Help.SetTabOrder(3);
    Help.SetCaption("&Aide");
    Help.OnClick = [this](vcl::TObject*) { Clicks += "help "; };
  }
  vcl::TLabel Label;
  vcl::TEdit Edit;
  vcl::TButton Start, Cancel, Help;
  std::string Clicks;
};

class BackendTest : public ::testing::Test {
 protected:
  BackendTest() : Services(Backend), App(Services, Backend) {
    App.Initialize();
    Form = App.CreateForm<TTestFm>();
    Form->Show();
    Window = Fl::first_window();
    Settle();
  }

  // Lets FLTK draw what is pending and the server catch up; no input is waiting in these tests.
  void Settle() {
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
  }

  template <class W>
  W* WidgetAt(const vcl::TControl& control) {
    for (int i = 0; i < Window->children(); ++i) {
      Fl_Widget* w = Window->child(i);
      const vcl::TRect& r = control.Bounds();
      if (w->x() == r.Left && w->y() == r.Top && w->w() == r.Width) return dynamic_cast<W*>(w);
    }
    return nullptr;
  }

  // A key as the X event of a person pressing it would give it to FLTK.
  int Press(int key, int state = 0, const char* text = "") {
    static char buffer[8];
    std::strncpy(buffer, text, sizeof buffer - 1);
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = buffer;
    Fl::e_length = static_cast<int>(std::strlen(buffer));
    return Fl::handle(FL_KEYBOARD, Fl::modal() ? Fl::modal() : Window);
  }

  vcl::fltk::TFltkBackend Backend;
  fake::TFakeServices Services;
  vcl::TApplication App;
  TTestFm* Form = nullptr;
  Fl_Window* Window = nullptr;
};

// Runs `action` from FLTK's own timer once a box's modal loop is running.
std::function<void(Fl_Window& box)> PendingBoxAction;

void RunPendingBoxAction(void*) {
  if (!Fl::modal()) {
    Fl::repeat_timeout(0.02, RunPendingBoxAction);
    return;
  }
  auto action = std::move(PendingBoxAction);
  action(*Fl::modal());
}

void WhileBoxIsUp(std::function<void(Fl_Window& box)> action) {
  PendingBoxAction = std::move(action);
  Fl::add_timeout(0.02, RunPendingBoxAction);
}

}  // namespace

TEST_F(BackendTest, TheWindowHasTheFormsCaptionPlaceAndFixedSize) {
  ASSERT_NE(Window, nullptr);
  EXPECT_STREQ(Window->label(), "Test été");
  EXPECT_EQ(Window->x(), 120);
  EXPECT_EQ(Window->y(), 60);
  EXPECT_EQ(Window->w(), 361);
  EXPECT_EQ(Window->h(), 120);
  // The controls keep their places whatever the window's size, as on Windows.
  EXPECT_EQ(Window->resizable(), nullptr);
  // No smaller, and no maximum: window managers offer to maximise only a window that may grow.
  int minW = 0, minH = 0;
  bool hasMax = true;
  ASSERT_TRUE(SizeHints(*Window, minW, minH, hasMax));
  EXPECT_EQ(minW, 361);
  EXPECT_EQ(minH, 120);
  EXPECT_FALSE(hasMax);
}

// A single border: a resize, as dragging the border asks for, is undone at once; a maximise is not (the
// window manager says so in the window's state, which no window manager sets here).
TEST_F(BackendTest, TheWindowRefusesAResize) {
  for (auto [w, h] : {std::pair{600, 400}, std::pair{361, 300}, std::pair{500, 120}}) {
    Window->size(w, h);
    Settle();
    int sw = 0, sh = 0;
    ServerSize(*Window, sw, sh);
    EXPECT_EQ(sw, 361) << w << "x" << h;
    EXPECT_EQ(sh, 120) << w << "x" << h;
    EXPECT_EQ(Window->w(), 361) << w << "x" << h;
    EXPECT_EQ(Window->h(), 120) << w << "x" << h;
  }
  EXPECT_EQ(WidgetAt<Fl_Button>(Form->Help)->x(), 230) << "the controls stay in place";
}

TEST_F(BackendTest, UpdateWindowPutsTheNewLabelOnTheScreenWithoutTheLoop) {
  // Right of the short text the label area is empty; the long one reaches there.
  const int x = 70, y = 10, w = 200, h = 13;
  ASSERT_EQ(DarkPixels(*Window, x, y, w, h), 0);
  Form->Label.SetCaption("Ecriture en cours Carte G\xE9ologique.amk");
  Backend.UpdateWindow(Form->Handle());
  EXPECT_GT(DarkPixels(*Window, x, y, w, h), 50);
  EXPECT_GT(Form->Label.Bounds().Width, 200) << "the label sizes itself to its text";
}

TEST_F(BackendTest, TheLibrarysChangesReachTheWidgets) {
  auto* input = WidgetAt<Fl_Input>(Form->Edit);
  ASSERT_NE(input, nullptr);
  Form->Edit.SetText("C:\\R\xE9pertoire");
  EXPECT_STREQ(input->value(), "C:\\Répertoire");
  auto* help = WidgetAt<Fl_Button>(Form->Help);
  ASSERT_NE(help, nullptr);
  EXPECT_STREQ(help->label(), "&Aide");
  Form->Help.Hide();
  EXPECT_FALSE(help->visible());
  Form->Start.SetCaption("OK");
  EXPECT_STREQ(WidgetAt<Fl_Button>(Form->Start)->label(), "OK");
}

TEST_F(BackendTest, TheFieldHasTheFocusWithItsWholeTextSelected) {
  Form->Edit.SetText("C:\\AMVO");
  Form->Help.SetFocus();
  Form->Edit.SetFocus();
  auto* input = WidgetAt<Fl_Input>(Form->Edit);
  EXPECT_EQ(Fl::focus(), input);
  EXPECT_EQ(std::min(input->position(), input->mark()), 0);
  EXPECT_EQ(std::max(input->position(), input->mark()), 7);
}

TEST_F(BackendTest, TypedTextGoesBackIn1252AndWhatItCannotHoldBecomesAQuestionMark) {
  auto* input = WidgetAt<Fl_Input>(Form->Edit);
  ASSERT_NE(input, nullptr);
  input->value("C:\\Été Ω");
  input->position(static_cast<int>(std::strlen("C:\\Été")));
  input->do_callback();
  EXPECT_EQ(Form->Edit.Text(), "C:\\\xC9t\xE9 ?");
  EXPECT_EQ(Form->Edit.SelStart(), 6) << "the caret counted in characters";
  EXPECT_STREQ(input->value(), "C:\\Été ?") << "the field shows what the program will use";
}

TEST_F(BackendTest, FocusGivenByFltkReachesTheForm) {
  auto* cancel = WidgetAt<Fl_Button>(Form->Cancel);
  ASSERT_NE(cancel, nullptr);
  cancel->take_focus();  // as a click on the button gives it
  EXPECT_EQ(Form->ActiveControl(), &Form->Cancel);
}

TEST_F(BackendTest, DialogKeysReachTheFormBeforeFltk) {
  struct TCase {
    const char* Name;
    vcl::TControl* Focus;
    int Key, State;
    const char* Text;
    const char* Clicks;
    const char* FieldAfter;
  };
  const TCase cases[] = {
      {"Enter in the field", &Form->Edit, FL_Enter, 0, "\r", "start ", "x"},
      {"Enter on a button", &Form->Help, FL_Enter, 0, "\r", "help ", "x"},
      {"keypad Enter", &Form->Edit, FL_KP_Enter, 0, "\r", "start ", "x"},
      {"Esc in the field", &Form->Edit, FL_Escape, 0, "\x1b", "cancel ", "x"},
      {"Esc on a button", &Form->Help, FL_Escape, 0, "\x1b", "cancel ", "x"},
      {"Alt+D", &Form->Edit, 'd', FL_ALT, "d", "start ", "x"},
      {"Alt+A", &Form->Edit, 'a', FL_ALT, "a", "help ", "x"},
      {"Alt+Z types nothing", &Form->Edit, 'z', FL_ALT, "z", "", "x"},
      {"letter in the field replaces the selection", &Form->Edit, 'a', 0, "a", "", "a"},
      {"letter alone on a button", &Form->Cancel, 'd', 0, "d", "start ", "x"},
      {"other letter on a button", &Form->Cancel, 'q', 0, "q", "", "x"},
  };
  for (const TCase& c : cases) {
    Form->Clicks.clear();
    Form->Edit.SetText("x");
    c.Focus->SetFocus();
    Press(c.Key, c.State, c.Text);
    EXPECT_EQ(Form->Clicks, c.Clicks) << c.Name;
    EXPECT_EQ(Form->Edit.Text(), c.FieldAfter) << c.Name;
    EXPECT_TRUE(Window->shown()) << c.Name << ": FLTK's Esc must not hide the window";
  }
}

TEST_F(BackendTest, TabWalksTheFormsOrderAndArrowsDoNotMoveTheFocus) {
  Form->Edit.SetFocus();
  Press(FL_Tab);
  EXPECT_EQ(Form->ActiveControl(), &Form->Start);
  EXPECT_EQ(Fl::focus(), WidgetAt<Fl_Button>(Form->Start));
  Press(FL_Right);
  EXPECT_EQ(Form->ActiveControl(), &Form->Start);
  EXPECT_EQ(Fl::focus(), WidgetAt<Fl_Button>(Form->Start));
  Press(FL_Tab, FL_SHIFT);
  Press(FL_Tab, FL_SHIFT);
  EXPECT_EQ(Form->ActiveControl(), &Form->Help);
  EXPECT_EQ(Fl::focus(), WidgetAt<Fl_Button>(Form->Help));
}

TEST_F(BackendTest, TheTitleBarsCloseClosesTheFormThroughTheApplication) {
  Fl::e_keysym = 0;
  Fl::handle(FL_CLOSE, Window);
  EXPECT_TRUE(App.Terminated());
  EXPECT_TRUE(Window->shown()) << "the window stays until the loop ends";
}

TEST_F(BackendTest, KeysQueuedBehindTheCloseReachNothing) {
  Form->Cancel.OnClick = [this](vcl::TObject*) {
    Form->Clicks += "cancel ";
    Form->Close();
  };
  Form->Edit.SetText("x");
  Form->Edit.SetFocus();
  Press(FL_Escape, 0, "\x1b");
  Press(FL_Enter, 0, "\r");
  Press('d', FL_ALT, "d");
  Press('a', FL_ALT, "a");
  Press('q', 0, "q");
  Press(FL_Tab);
  Fl::handle(FL_CLOSE, Window);
  EXPECT_TRUE(App.Terminated());
  EXPECT_EQ(Form->Clicks, "cancel ");
  EXPECT_EQ(Form->Edit.Text(), "x") << "no typing after the close";
  EXPECT_EQ(Form->ActiveControl(), &Form->Edit) << "no Tab after the close";
}

TEST_F(BackendTest, AltF4ClosesTheForm) {
  Press(FL_F + 4, FL_ALT);
  EXPECT_TRUE(App.Terminated());
}

TEST_F(BackendTest, AMessageBoxIsModalOwnedAndGivesTheFocusBack) {
  Form->Edit.SetFocus();
  std::string caption;
  bool transient = false, formTookKeys = false;
  WhileBoxIsUp([&](Fl_Window& box) {
    caption = box.label();
    transient = TransientFor(box, *Window);
    // A key sent to the setup window while the box is up must not act there.
    Fl::e_keysym = FL_Escape;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, Window);
    formTookKeys = !Form->Clicks.empty();
    if (box.shown()) {
      Fl::e_keysym = FL_Enter;
      Fl::handle(FL_KEYBOARD, &box);
    }
  });
  int answer = Services.Window.MessageBoxA(Form->Handle(), "Aucun nom de r\xE9pertoire.", "AMVO", 0x10);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(caption, "AMVO");
  EXPECT_TRUE(transient);
  EXPECT_FALSE(formTookKeys);
  EXPECT_EQ(Fl::modal(), nullptr);
  EXPECT_EQ(Fl::focus(), WidgetAt<Fl_Input>(Form->Edit)) << "the field has the focus again";
}

TEST_F(BackendTest, TheInformationDialogHasItsCaptionAndOneOkThatEscAnswers) {
  std::string caption;
  int buttons = 0;
  WhileBoxIsUp([&](Fl_Window& box) {
    caption = box.label();
    for (int i = 0; i < box.children(); ++i)
      if (auto* b = dynamic_cast<Fl_Button*>(box.child(i))) {
        ++buttons;
        EXPECT_STREQ(b->label(), "OK");
      }
    int cx = box.x() + box.w() / 2, cy = box.y() + box.h() / 2;
    EXPECT_NEAR(cx, Fl::w() / 2, 2);
    EXPECT_NEAR(cy, Fl::h() / 2, 2);
    Fl::e_keysym = FL_Escape;
    Fl::e_state = 0;
    Fl::handle(FL_SHORTCUT, &box);  // what FLTK makes of an Esc nobody took
  });
  int result = vcl::MessageDlg(App,
                               "Impossible de cr\xE9"
                               "er le groupe de programme.",
                               vcl::TMsgDlgType::Information, vcl::mbOK, 0);
  EXPECT_EQ(result, vcl::mrOk);
  EXPECT_EQ(caption, "Information");
  EXPECT_EQ(buttons, 1);
}

namespace {

struct TBoxSeen {
  int X = 0, Y = 0, W = 0, H = 0;
  std::string Text;  // the box's text property
};

// Shows an error report of `text` and records where the box was while it was up.
TBoxSeen ShowReport(vcl::fltk::TFltkBackend& backend, platform::HWND owner, const std::string& text) {
  TBoxSeen seen;
  WhileBoxIsUp([&](Fl_Window& box) {
    seen = {box.x(), box.y(), box.w(), box.h(), TextProperty(box, "_SETUP_BOX_TEXT")};
    Fl::e_keysym = FL_Enter;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, &box);
  });
  backend.MessageBoxA(owner, text, "AMVO", 0x10);
  return seen;
}

}  // namespace

// "Impossible de créer le répertoire." with a directory of 270 characters, and a text no screen can hold:
// the box is broken into lines and stays on the screen, and tells its whole text.
TEST_F(BackendTest, ALongMessageStaysOnTheScreen) {
  int ax = 0, ay = 0, aw = 0, ah = 0;
  Fl::screen_work_area(ax, ay, aw, ah);
  std::string dir = "C:\\";
  while (dir.size() < 270) dir += "R\xE9pertoire";
  const std::string cantDir = "Impossible de cr\xE9"
                              "er le r\xE9pertoire. ";
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const TCase cases[] = {{"a long directory", cantDir + dir},
                         {"a text taller than the screen", cantDir + std::string(20000, 'x')}};
  const int shortH = ShowReport(Backend, Form->Handle(), "Aucun nom de r\xE9pertoire.").H;
  for (const TCase& c : cases) {
    TBoxSeen seen = ShowReport(Backend, Form->Handle(), c.Text);
    EXPECT_GE(seen.X, ax) << c.Name;
    EXPECT_GE(seen.Y, ay) << c.Name;
    EXPECT_LE(seen.X + seen.W, ax + aw) << c.Name;
    EXPECT_LE(seen.Y + seen.H, ay + ah) << c.Name;
    EXPECT_GT(seen.H, shortH + 30) << c.Name << ": the text takes several lines";
    EXPECT_EQ(seen.Text, platform::cp1252::ToUtf8(c.Text)) << c.Name;
  }
}

namespace {

// The setup window's layout with its logo, on a display whose Xft.dpi is XFT_DPI (96 when unset):
// with-display.sh sets it on the display before the test opens it.
class TLayoutFm : public vcl::TForm {
 public:
  explicit TLayoutFm(vcl::TApplication& app)
      : TForm(app), Logo(*this), Label(*this), Edit(*this), Start(*this), Cancel(*this), Help(*this) {
    Caption = "AMVO Setup";
    Left = 200;
    Top = 96;
    ClientWidth = 361;
    ClientHeight = 256;
    BorderStyle = vcl::TBorderStyle::Single;
    Logo.SetBounds(60, 24, 227, 97);
    Logo.LoadBitmap(res::LogoBitmap());
    Label.SetBounds(24, 160, 192, 13);
    Label.AutoSize = false;  // the width stays the design's, so that it can be checked against the rule
    Label.SetCaption("R\xE9pertoire d'installation d'AMVO 6:");
    Edit.SetBounds(24, 176, 309, 21);
    Edit.SetTabOrder(0);
    Start.SetBounds(24, 212, 89, 25);
    Start.SetTabOrder(1);
    Cancel.SetBounds(136, 212, 89, 25);
    Cancel.SetTabOrder(2);
    Help.SetBounds(244, 212, 89, 25);
    Help.SetTabOrder(3);
  }
  vcl::TImage Logo;
  vcl::TLabel Label;
  vcl::TEdit Edit;
  vcl::TButton Start, Cancel, Help;
};

class ScaledLayoutTest : public ::testing::Test {
 protected:
  ScaledLayoutTest() : Services(Backend), App(Services, Backend) {
    const char* dpi = std::getenv("XFT_DPI");
    Dpi = dpi ? std::atof(dpi) : 96.0;
    App.Initialize();
    Form = App.CreateForm<TLayoutFm>();
    Form->Show();
    Window = Fl::first_window();
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
  }
  // The design length on this display: times its resolution over the design's 96, to the nearest pixel.
  int Rule(int design) const { return static_cast<int>(std::lround(design * Dpi / 96.0)); }

  vcl::fltk::TFltkBackend Backend;
  fake::TFakeServices Services;
  vcl::TApplication App;
  TLayoutFm* Form = nullptr;
  Fl_Window* Window = nullptr;
  double Dpi = 96;
};

}  // namespace

TEST_F(ScaledLayoutTest, TheClientAreaAndEveryControlScaleWithTheDisplay) {
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(Window->x(), 200);
  EXPECT_EQ(Window->y(), 96);
  EXPECT_EQ(Window->w(), Rule(361));
  EXPECT_EQ(Window->h(), Rule(256));
  ASSERT_EQ(Window->children(), static_cast<int>(Form->Controls().size()));
  for (int i = 0; i < Window->children(); ++i) {
    const Fl_Widget* w = Window->child(i);
    const vcl::TRect& r = Form->Controls()[static_cast<size_t>(i)]->Bounds();
    EXPECT_EQ(w->x(), Rule(r.Left)) << i;
    EXPECT_EQ(w->y(), Rule(r.Top)) << i;
    EXPECT_EQ(w->w(), Rule(r.Width)) << i;
    EXPECT_EQ(w->h(), Rule(r.Height)) << i;
    EXPECT_EQ(w->labelsize(), Rule(11)) << i << ": the font scales as the layout";
  }
}

// On the screen each pixel of the logo is a block of the scaled size, its colour read at the block's
// centre.
TEST_F(ScaledLayoutTest, TheLogoScalesWithTheLayout) {
  vcl::fltk::TRgbaImage logo;
  ASSERT_TRUE(vcl::fltk::DecodeBitmapFile(res::LogoBitmap(), logo));
  const int left = Rule(60), top = Rule(24), w = Rule(227), h = Rule(97);
  std::vector<unsigned> shown = WindowPixels(*Window, left, top, w, h);
  ASSERT_EQ(shown.size(), static_cast<size_t>(w) * h);
  int wrong = 0;
  for (int y = 0; y < logo.Height; ++y)
    for (int x = 0; x < logo.Width; ++x) {
      const std::uint8_t* p = &logo.Pixels[(static_cast<size_t>(y) * logo.Width + x) * 4];
      unsigned want = p[0] << 16 | p[1] << 8 | p[2];
      int cx = (2 * x + 1) * w / (2 * logo.Width), cy = (2 * y + 1) * h / (2 * logo.Height);
      if (shown[static_cast<size_t>(cy) * w + cx] != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "of " << logo.Width * logo.Height << " pixels at " << Dpi << " dots per inch";
}
