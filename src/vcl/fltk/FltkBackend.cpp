#include "vcl/fltk/FltkBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <cctype>
#include <cmath>

#include "platform/Cp1252.h"
#include "vcl/fltk/DibImage.h"
#include "vcl/fltk/FltkMessageBox.h"
#include "vcl/fltk/X11Window.h"

namespace vcl::fltk {

using platform::HWND;

namespace {

constexpr int DesignFontPixels = 11;  // "MS Sans Serif" at height -11
constexpr double ViewableTimeout = 2.0;
// Keysym of Shift+Tab on most keyboard maps; FLTK passes it through as it is.
constexpr int IsoLeftTab = 0xfe20;

TFltkBackend* Current = nullptr;  // the backend whose windows the event hook serves

}  // namespace

// --- The widgets. Each holds the control it realises and tells the backend when FLTK gives it the focus.

class TFormWindow : public Fl_Double_Window {
 public:
  TFormWindow(TFltkBackend& backend, TForm& form, int x, int y, int w, int h)
      : Fl_Double_Window(x, y, w, h), Backend(backend), Form(form) {}

  // A single border: the window keeps its size unless the window manager maximises it, and the controls
  // keep their places whatever its size, as on Windows.
  void FixSize() {
    FixedW = w();
    FixedH = h();
    resizable(nullptr);
    size_range(FixedW, FixedH, 0, 0);  // no maximum: window managers offer maximise only to a window that may grow
  }

  int handle(int event) override {
    // The title bar's hints, set again each time the window is shown over what FLTK sets; window managers
    // read them again whenever they change.
    if (event == FL_SHOW && FixedW && shown()) SetSingleBorderHints(*this);
    return Fl_Double_Window::handle(event);
  }

  void resize(int x, int y, int w, int h) override {
    Fl_Double_Window::resize(x, y, w, h);
    // A resize by dragging (or by anyone but a maximise) is undone at once.
    if (FixedW && shown() && (w != FixedW || h != FixedH) && !Maximised(*this)) RequestSize(*this, FixedW, FixedH);
  }

  Fl_Widget* WidgetOf(const TControl* control) const {
    auto it = Widgets.find(control);
    return it == Widgets.end() ? nullptr : it->second;
  }

  TFltkBackend& Backend;
  TForm& Form;
  std::map<const TControl*, Fl_Widget*> Widgets;
  int FixedW = 0, FixedH = 0;  // the size a single-border window keeps; 0 for a sizeable one
};

namespace {

// A label: its text drawn as it is, left aligned, on one line (FLTK's label codes "@" and "&" not applied).
class TLabelWidget : public Fl_Widget {
 public:
  TLabelWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void SetText(std::string utf8) {
    FText = std::move(utf8);
    redraw();
  }
  void draw() override {
    fl_color(FL_BLACK);
    fl_font(labelfont(), labelsize());
    fl_draw(FText.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  }

 private:
  std::string FText;
};

class TEditWidget : public Fl_Input {
 public:
  TEditWidget(TFormWindow& window, TEdit& edit, int x, int y, int w, int h)
      : Fl_Input(x, y, w, h), FWindow(window), FEdit(edit) {}
  int handle(int event) override {
    int used = Fl_Input::handle(event);
    if (event == FL_FOCUS && used) FWindow.Backend.WidgetFocused(FWindow, FEdit);
    return used;
  }

 private:
  TFormWindow& FWindow;
  TEdit& FEdit;
};

class TButtonWidget : public Fl_Button {
 public:
  TButtonWidget(TFormWindow& window, TButton& button, int x, int y, int w, int h)
      : Fl_Button(x, y, w, h), FWindow(window), FButton(button) {}
  int handle(int event) override {
    // The mnemonics are the form's: FLTK's own label shortcut would press the button a second time.
    if (event == FL_SHORTCUT) return 0;
    int used = Fl_Button::handle(event);
    if (event == FL_FOCUS && used) FWindow.Backend.WidgetFocused(FWindow, FButton);
    return used;
  }
  void draw() override {
    Fl_Button::draw();
    if (FButton.Default) {
      // The default button carries a dark frame, as on Windows.
      fl_color(FL_BLACK);
      fl_rect(x(), y(), w(), h());
    }
  }

 private:
  TFormWindow& FWindow;
  TButton& FButton;
};

class TImageWidget : public Fl_Widget {
 public:
  TImageWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  // The picture at the widget's size: the layout's scale applies to the logo as to every control.
  void Load(const std::vector<unsigned char>& bitmap) {
    if (bitmap == FSource && FImage && FImage->w() == w() && FImage->h() == h()) return;
    FSource = bitmap;
    FImage.reset();
    TRgbaImage rgba;
    if (!DecodeBitmapFile(bitmap, rgba)) return;
    if (rgba.Width != w() || rgba.Height != h()) rgba = ScaledNearest(rgba, w(), h());
    if (rgba.Pixels.empty()) return;
    FPixels = std::move(rgba.Pixels);
    FImage = std::make_unique<Fl_RGB_Image>(FPixels.data(), rgba.Width, rgba.Height, 4);
    redraw();
  }
  void draw() override {
    if (FImage) FImage->draw(x(), y(), w(), h());
  }

 private:
  std::vector<unsigned char> FSource;
  std::vector<unsigned char> FPixels;
  std::unique_ptr<Fl_RGB_Image> FImage;
};

// Input: what the user does with the keyboard and the mouse, and the title bar's close.
bool IsInput(int event) {
  switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOVE:
    case FL_MOUSEWHEEL:
    case FL_KEYDOWN:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_CLOSE:
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE: return true;
    default: return false;
  }
}

// Every event passes here first: the dialog keys of a form reach the form before any widget, and once the
// application is terminating no input reaches anything (one round of the loop may hold keys typed after
// the one that closed the window).
int DispatchEvent(int event, Fl_Window* window) {
  if (Current && Current->Terminating() && IsInput(event) && !Fl::modal()) return 1;
  if (event == FL_KEYBOARD && Current && window && !Fl::modal())
    if (auto* form = dynamic_cast<TFormWindow*>(window))
      if (Current->RouteKey(*form)) return 1;
  return Fl::handle_(event, window);
}

bool IsArrow(int key) { return key == FL_Left || key == FL_Right || key == FL_Up || key == FL_Down; }

}  // namespace

// --- The backend

TFltkBackend::TFltkBackend() {
  fl_open_display();
  double dpi = ScreenDpi();
  FScale = dpi / 96.0;
  // DejaVu Sans: the sans face every Debian desktop has, the nearest to MS Sans Serif in shape and size.
  Fl::set_font(FL_FREE_FONT, " DejaVu Sans");
  Current = this;
  Fl::event_dispatch(DispatchEvent);
}

TFltkBackend::~TFltkBackend() {
  FWindows.clear();
  if (Current == this) {
    Current = nullptr;
    Fl::event_dispatch(nullptr);
  }
}

int TFltkBackend::Scaled(int designPixels) const { return static_cast<int>(std::lround(designPixels * FScale)); }

int TFltkBackend::FontSize() const { return Scaled(DesignFontPixels); }

int TFltkBackend::FontFace() const { return FL_FREE_FONT; }

void TFltkBackend::SetIcon(const std::vector<unsigned char>& iconFile) { FIconFile = iconFile; }

void TFltkBackend::SetWindowClass(const std::string& name) { Fl_Window::default_xclass(name.c_str()); }

HWND TFltkBackend::CreateApplicationWindow(TApplication& app) {
  // The application window never shows: it stands for the owner of the error display.
  FApp = &app;
  return FNextHandle++;
}

HWND TFltkBackend::CreateFormWindow(TForm& form) {
  auto window = std::make_unique<TFormWindow>(*this, form, form.Left, form.Top, Scaled(form.ClientWidth),
                                              Scaled(form.ClientHeight));
  TFormWindow& w = *window;
  w.copy_label(platform::cp1252::ToUtf8(form.Caption).c_str());
  if (form.BorderStyle == TBorderStyle::Single) w.FixSize();
  w.callback([](Fl_Widget* widget, void*) {
    // Only the title bar's close (WM_DELETE_WINDOW) closes the form; Esc is the form's own dialog key.
    if (Fl::event() != FL_CLOSE) return;
    auto* fw = static_cast<TFormWindow*>(widget);
    fw->Backend.RunHandler([fw] { fw->Form.Close(); });
  });
  for (TControl* control : form.Controls()) w.Widgets[control] = CreateWidget(w, *control);
  w.end();
  SetWindowIcon(w);

  HWND handle = FNextHandle++;
  FWindows[handle] = std::move(window);
  for (TControl* control : form.Controls()) ApplyControl(w, *control);
  return handle;
}

Fl_Widget* TFltkBackend::CreateWidget(TFormWindow& window, TControl& control) {
  const TRect& r = control.Bounds();
  const int x = Scaled(r.Left), y = Scaled(r.Top), w = Scaled(r.Width), h = Scaled(r.Height);
  Fl_Widget* widget = nullptr;
  switch (control.Kind()) {
    case TControlKind::Label: widget = new TLabelWidget(x, y, w, h); break;
    case TControlKind::Edit: {
      auto* input = new TEditWidget(window, static_cast<TEdit&>(control), x, y, w, h);
      input->textfont(FontFace());
      input->textsize(FontSize());
      input->when(FL_WHEN_CHANGED);
      input->callback(
          [](Fl_Widget* widget, void* edit) {
            auto* fw = static_cast<TFormWindow*>(widget->window());
            fw->Backend.EditChanged(*static_cast<Fl_Input*>(widget), *static_cast<TEdit*>(edit));
          },
          &control);
      widget = input;
      break;
    }
    case TControlKind::Button:
      widget = new TButtonWidget(window, static_cast<TButton&>(control), x, y, w, h);
      widget->callback([](Fl_Widget*, void* button) { static_cast<TButton*>(button)->Click(); }, &control);
      break;
    case TControlKind::Image: widget = new TImageWidget(x, y, w, h); break;
  }
  widget->labelfont(FontFace());
  widget->labelsize(FontSize());
  return widget;
}

void TFltkBackend::SetWindowIcon(TFormWindow& window) {
  std::vector<TRgbaImage> decoded = DecodeIconFile(FIconFile);
  std::vector<std::unique_ptr<Fl_RGB_Image>> images;
  std::vector<const Fl_RGB_Image*> list;
  for (const TRgbaImage& icon : decoded) {
    images.push_back(std::make_unique<Fl_RGB_Image>(icon.Pixels.data(), icon.Width, icon.Height, 4));
    list.push_back(images.back().get());
  }
  // The window copies the pictures it is given.
  if (!list.empty()) window.icons(list.data(), static_cast<int>(list.size()));
}

void TFltkBackend::ShowFormWindow(TForm& form) {
  TFormWindow* window = WindowOf(form);
  if (!window) return;
  window->show();
  if (!WaitViewable(*window, ViewableTimeout)) return;
  PlaceFrameAt(*window, form.Left, form.Top);
  // Windows activates the window it shows; without a window manager nobody else would.
  GiveFocus(*window);
}

void TFltkBackend::DestroyFormWindow(TForm& form) {
  for (auto it = FWindows.begin(); it != FWindows.end(); ++it)
    if (&it->second->Form == &form) {
      FWindows.erase(it);
      return;
    }
}

void TFltkBackend::ControlChanged(TForm& form, TControl& control) {
  if (TFormWindow* window = WindowOf(form)) ApplyControl(*window, control);
}

void TFltkBackend::ApplyControl(TFormWindow& window, TControl& control) {
  Fl_Widget* widget = window.WidgetOf(&control);
  if (!widget) return;
  const TRect& r = control.Bounds();
  widget->resize(Scaled(r.Left), Scaled(r.Top), Scaled(r.Width), Scaled(r.Height));
  if (control.Visible()) widget->show();
  else widget->hide();
  switch (control.Kind()) {
    case TControlKind::Label:
      static_cast<TLabelWidget*>(widget)->SetText(platform::cp1252::ToUtf8(control.Text()));
      break;
    case TControlKind::Edit: ApplyEdit(*static_cast<Fl_Input*>(widget), static_cast<TEdit&>(control)); break;
    case TControlKind::Button: widget->copy_label(platform::cp1252::ToUtf8(control.Text()).c_str()); break;
    case TControlKind::Image: static_cast<TImageWidget*>(widget)->Load(static_cast<TImage&>(control).Bitmap()); break;
  }
  // A label that shrank or a control that went leaves its old place to be painted over.
  window.redraw();
}

void TFltkBackend::ApplyEdit(Fl_Input& input, const TEdit& edit) {
  std::string utf8 = platform::cp1252::ToUtf8(edit.Text());
  if (utf8 != input.value()) input.value(utf8.c_str());
  int start = platform::cp1252::Utf8OffsetOf(edit.Text(), edit.SelStart());
  int end = platform::cp1252::Utf8OffsetOf(edit.Text(), edit.SelStart() + edit.SelLength());
  // The caret at the end of the selection, as Windows leaves it after selecting everything.
  input.position(end, start);
}

void TFltkBackend::EditChanged(Fl_Input& input, TEdit& edit) {
  std::string utf8 = input.value();
  std::string text = platform::cp1252::FromUtf8Lossy(utf8);
  int caret = platform::cp1252::CharsBefore(utf8, input.position());
  RunHandler([&] { edit.UserEdited(text, caret); });
  std::string shown = platform::cp1252::ToUtf8(text);
  if (shown != utf8) {
    // A character code page 1252 has no place for became '?': show what the program will use.
    input.value(shown.c_str());
    input.position(platform::cp1252::Utf8OffsetOf(text, caret));
  }
}

void TFltkBackend::FocusChanged(TForm& form, TControl* control) {
  if (TFormWindow* window = WindowOf(form)) ApplyFocus(*window, control);
}

void TFltkBackend::ApplyFocus(TFormWindow& window, TControl* control) {
  if (!control || !window.shown()) return;
  Fl_Widget* widget = window.WidgetOf(control);
  if (!widget) return;
  FApplyingFocus = true;
  if (Fl::focus() != widget) widget->take_focus();
  FApplyingFocus = false;
  // FLTK moves the caret as it sees fit when a field gets the focus; the library's selection stands.
  if (control->Kind() == TControlKind::Edit) ApplyEdit(*static_cast<Fl_Input*>(widget), static_cast<TEdit&>(*control));
}

void TFltkBackend::WidgetFocused(TFormWindow& window, TControl& control) {
  if (FApplyingFocus || window.Form.ActiveControl() == &control) return;
  // The user gave the focus with the mouse: the form learns of it as if it had moved it itself.
  FApplyingFocus = true;
  RunHandler([&] { window.Form.FocusControl(&control); });
  FApplyingFocus = false;
}

int TFltkBackend::TextWidth(const TForm&, const std::string& text) {
  fl_font(FontFace(), FontSize());
  double width = fl_width(platform::cp1252::ToUtf8(text).c_str());
  return static_cast<int>(std::ceil(width / FScale));
}

void TFltkBackend::RunMessageLoop(TApplication& app) {
  // Fl::wait returns once it has handled what arrived; a handler that terminated has returned by then.
  while (!app.Terminated() && Fl::first_window()) Fl::wait();
}

void TFltkBackend::PostQuit(TApplication&) {
  // Nothing to post: the loop looks at Terminated() after each round, the event hook drops the input that
  // came in the same round, and no window is hidden before.
}

bool TFltkBackend::Terminating() const { return FApp && FApp->Terminated(); }

void TFltkBackend::RunHandler(const std::function<void()>& handler) {
  if (FApp) FApp->Dispatch(handler);
  else handler();
}

namespace {

// The dialog key a key press is, if any: Tab, Enter, Esc, Alt+letter, or a letter alone on a button.
bool DialogKeyOf(int key, int state, bool onButton, TKeyEvent& k) {
  const bool shift = state & FL_SHIFT, alt = state & FL_ALT, ctrl = state & (FL_CTRL | FL_META);
  if ((key == FL_Tab || key == IsoLeftTab) && !ctrl && !alt) {
    k.Key = TKey::Tab;
    k.Shift = shift || key == IsoLeftTab;
  } else if ((key == FL_Enter || key == FL_KP_Enter) && !ctrl && !alt) {
    k.Key = TKey::Enter;
  } else if (key == FL_Escape && !ctrl && !alt) {
    k.Key = TKey::Escape;
  } else if (key < 0x80 && std::isalnum(key) && !ctrl && (alt || onButton)) {
    k.Key = TKey::Char;
    k.Ch = static_cast<char>(key);
    k.Alt = alt;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool TFltkBackend::RouteKey(TFormWindow& window) {
  const int key = Fl::event_key();
  TControl* active = window.Form.ActiveControl();
  const bool onButton = active && active->Kind() == TControlKind::Button;
  if ((Fl::event_state() & FL_ALT) && key == FL_F + 4) {
    // Close on the system menu; a window manager that binds Alt+F4 itself never lets it arrive here.
    RunHandler([&window] { window.Form.Close(); });
    return true;
  }
  TKeyEvent k;
  if (!DialogKeyOf(key, Fl::event_state(), onButton, k))
    return onButton && IsArrow(key);  // FLTK would move the focus among the buttons; the form has no such key
  bool acted = false;
  RunHandler([&] { acted = window.Form.DialogKey(k); });
  // Tab always belongs to the form; Alt+letter never types into the field, whether or not a button took it.
  return acted || k.Key == TKey::Tab || k.Alt;
}

TFormWindow* TFltkBackend::WindowOf(HWND handle) const {
  auto it = FWindows.find(handle);
  return it == FWindows.end() ? nullptr : it->second.get();
}

TFormWindow* TFltkBackend::WindowOf(const TForm& form) const {
  for (auto& [handle, window] : FWindows)
    if (&window->Form == &form) return window.get();
  return nullptr;
}

TFormWindow* TFltkBackend::ActiveFormWindow(HWND owner) const {
  if (TFormWindow* window = WindowOf(owner)) return window;
  // The application window owns the error display; the window active before it is the main form.
  if (FApp && FApp->MainForm) return WindowOf(*FApp->MainForm);
  return nullptr;
}

int TFltkBackend::RunBox(TBoxRequest& request, HWND owner) {
  TFormWindow* back = ActiveFormWindow(owner);
  TFormWindow* ownerWindow = WindowOf(owner);
  request.Owner = ownerWindow && ownerWindow->shown() ? ownerWindow : nullptr;
  request.FontFace = FontFace();
  request.FontSize = FontSize();
  request.Scale = FScale;
  int result = RunModalBox(request);
  if (back && back->shown()) {
    // The focus goes back to the control that had it: the user types straight into the field again.
    GiveFocus(*back);
    ApplyFocus(*back, back->Form.ActiveControl());
  }
  return result;
}

int TFltkBackend::MessageBoxA(HWND owner, const std::string& text, const std::string& caption, platform::UINT type) {
  TBoxRequest request;
  request.Caption = platform::cp1252::ToUtf8(caption);
  request.Text = platform::cp1252::ToUtf8(text);
  switch (type & platform::MbIconMask) {
    case platform::MbIconStop: request.Icon = TBoxIcon::Stop; break;
    case platform::MbIconQuestion: request.Icon = TBoxIcon::Question; break;
    case platform::MbIconWarning: request.Icon = TBoxIcon::Warning; break;
    case platform::MbIconInformation: request.Icon = TBoxIcon::Information; break;
    default: break;
  }
  using platform::IdCancel, platform::IdNo, platform::IdYes;
  switch (type & platform::MbTypeMask) {
    case platform::MbOkCancel:
      request.Buttons = {{"OK", platform::IdOk}, {"Cancel", IdCancel}};
      request.CancelResult = IdCancel;
      break;
    case platform::MbYesNoCancel:
      request.Buttons = {{"&Yes", IdYes}, {"&No", IdNo}, {"Cancel", IdCancel}};
      request.CancelResult = IdCancel;
      break;
    case platform::MbYesNo:  // no cancel, so Esc and the close box do nothing
      request.Buttons = {{"&Yes", IdYes}, {"&No", IdNo}};
      break;
    default:  // MB_OK, and any other set the program never asks for
      request.Buttons = {{"OK", platform::IdOk}};
      request.CancelResult = platform::IdOk;
      break;
  }
  return RunBox(request, owner);
}

int TFltkBackend::MessageDialog(TApplication& app, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                int) {
  TBoxRequest request;
  request.Text = platform::cp1252::ToUtf8(text);
  switch (type) {
    case TMsgDlgType::Warning: request.Caption = "Warning", request.Icon = TBoxIcon::Warning; break;
    case TMsgDlgType::Error: request.Caption = "Error", request.Icon = TBoxIcon::Stop; break;
    case TMsgDlgType::Information: request.Caption = "Information", request.Icon = TBoxIcon::Information; break;
    case TMsgDlgType::Confirmation: request.Caption = "Confirm", request.Icon = TBoxIcon::Question; break;
  }
  constexpr int mrYes = 6, mrNo = 7;
  if (buttons & mbYes) request.Buttons.push_back({"&Yes", mrYes});
  if (buttons & mbNo) request.Buttons.push_back({"&No", mrNo});
  if (buttons & mbOK) request.Buttons.push_back({"OK", mrOk});
  if (buttons & mbCancel) request.Buttons.push_back({"Cancel", mrCancel});
  if (request.Buttons.empty()) request.Buttons.push_back({"OK", mrOk});
  // Esc gives Cancel when there is one; a dialog with a lone OK takes Esc as OK.
  if (buttons & mbCancel) request.CancelResult = mrCancel;
  else if (request.Buttons.size() == 1) request.CancelResult = request.Buttons[0].Result;
  return RunBox(request, app.Handle());
}

bool TFltkBackend::UpdateWindow(HWND handle) {
  TFormWindow* window = WindowOf(handle);
  if (!window || !window->shown()) return false;
  // No event loop runs during the copy: draw now and wait until the server has put it on the screen.
  window->redraw();
  Fl::flush();
  SyncDisplay();
  return true;
}

}  // namespace vcl::fltk
