/*
 * Carries focus, keys and scaling for a form and runs the application around it. Run shows the
 * main form, lets the backend's loop process messages and then destroys the forms. A dialog key
 * leads through DialogKey to a button's Click, which hands OnClick to Dispatch, where a standard
 * exception turns into a message box. Terminate sets a flag that Dispatch checks, so further
 * handlers are held back even before the loop ends. A form keeps its controls by address without
 * owning them, while the application owns the forms.
 */
#include "vcl/Forms.h"

#include <algorithm>

#include "platform/Cp1252.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

// CharLower of code page 1252.
char LowerCase1252(char c) { return static_cast<char>(platform::cp1252::ToLower(static_cast<unsigned char>(c))); }

// a * b / c rounded to the nearest integer, halves away from zero, as Windows' MulDiv; c > 0. The
// lengths and heights of a layout are far from overflowing an int.
int MulDivRound(int a, int b, int c) {
  int n = a * b;
  // The rounding works on the magnitude and the sign is put back afterwards: -11 * 72 / 96 has n =
  // -792, (1584 + 96) / 192 = 8, result -8.
  int q = ((n < 0 ? -n : n) * 2 + c) / (2 * c);
  return n < 0 ? -q : q;
}

}  // namespace

std::string TitleFromExeName(const std::string& exeName) {
  std::string title = exeName;
  size_t slash = title.find_last_of('\\');
  if (slash != std::string::npos) title.erase(0, slash + 1);
  // The first dot cuts, not the last, so "SETUP.V2.EXE" becomes "Setup".
  size_t dot = title.find('.');
  if (dot != std::string::npos) title.erase(dot);
  for (size_t i = 1; i < title.size(); ++i) title[i] = LowerCase1252(title[i]);
  return title;
}

// --- TForm

TForm::TForm(TApplication& owner) : FOwner(owner) {}

TForm::~TForm() = default;

int TForm::FontHeightAt(int pixelsPerInch) const {
  if (DesignPixelsPerInch <= 0 || pixelsPerInch <= 0 || pixelsPerInch == DesignPixelsPerInch) return Font.Height;
  // Rounding to whole points first matters: -11 goes to -8 points and then to -13 at 120 pixels
  // per inch, where direct scaling would give -14.
  int points = MulDivRound(Font.Height, 72, DesignPixelsPerInch);
  return MulDivRound(points, pixelsPerInch, 72);
}

int TForm::ScaledTo(int textHeight, int designPixels) const {
  if (DesignTextHeight <= 0 || textHeight <= 0 || textHeight == DesignTextHeight) return designPixels;
  // A length of 100 at text height 16 against 13 gives (3200 + 13) / 26 = 123.
  return MulDivRound(designPixels, textHeight, DesignTextHeight);
}

void TForm::CreateHandle() {
  if (!FHandle) FHandle = FOwner.Backend().CreateFormWindow(*this);
}

void TForm::Show() {
  CreateHandle();
  if (OnShow) FOwner.Dispatch([this] { OnShow(this); });
  FVisible = true;
  FOwner.Backend().ShowFormWindow(*this);
  // A focus that the OnShow handler has set is kept as long as that control can take it.
  if (!FActive || !FActive->CanFocus()) FocusControl(FindNextControl(nullptr, false));
}

void TForm::Close() {
  if (FOwner.MainForm == this) {
    // The window stays on the screen unchanged until the loop ends after the running handler.
    FOwner.Terminate();
    return;
  }
  FVisible = false;
}

void TForm::FocusControl(TControl* control) {
  FActive = control;
  if (control && control->Kind() == TControlKind::Edit) {
    auto* edit = static_cast<TEdit*>(control);
    if (edit->AutoSelect) edit->SelectAll();
  }
  if (FHandle) FOwner.Backend().FocusChanged(*this, control);
}

TControl* TForm::FindNextControl(TControl* from, bool backward) const {
  std::vector<TControl*> order;
  // `from` is listed even when it cannot take the focus, so that a control just hidden still marks
  // the place to search from.
  for (TControl* c : FControls)
    if (c->CanFocus() || c == from) order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  if (order.empty()) return nullptr;
  auto it = std::find(order.begin(), order.end(), from);
  size_t n = order.size();
  // Without a known `from`, the start is chosen so that the first step lands on the first control,
  // or on the last one when going backward.
  size_t start = it == order.end() ? (backward ? 0 : n - 1) : static_cast<size_t>(it - order.begin());
  // The final step, n, comes back to the start, so a sole focusable control finds itself. With n =
  // 3 and start 0, backward step 1 gives (0 + 3 - 1) % 3 = 2.
  for (size_t step = 1; step <= n; ++step) {
    size_t i = backward ? (start + n - step % n) % n : (start + step) % n;
    if (order[i]->CanFocus()) return order[i];
  }
  return nullptr;
}

TButton* TForm::FindButton(bool wantDefault, bool wantCancel) const {
  for (TControl* c : FControls) {
    if (c->Kind() != TControlKind::Button || !c->Visible()) continue;
    auto* b = static_cast<TButton*>(c);
    if ((wantDefault && b->Default) || (wantCancel && b->Cancel)) return b;
  }
  return nullptr;
}

bool TForm::DialogKey(const TKeyEvent& key) {
  TButton* focusedButton =
      FActive && FActive->Kind() == TControlKind::Button ? static_cast<TButton*>(FActive) : nullptr;
  switch (key.Key) {
    case TKey::Tab: FocusControl(FindNextControl(FActive, key.Shift)); return true;
    case TKey::Enter: {
      // A focused button takes Enter ahead of the default one.
      TButton* target = focusedButton ? focusedButton : FindButton(true, false);
      if (!target) return false;
      target->Click();
      return true;
    }
    case TKey::Escape: {
      TButton* target = FindButton(false, true);
      if (!target) return false;
      target->Click();
      return true;
    }
    case TKey::Char: {
      // A letter without Alt acts only while a button has the focus; otherwise it is reported as
      // not handled.
      if (!key.Alt && !focusedButton) return false;
      const char want = LowerCase1252(key.Ch);
      for (TControl* c : FControls) {
        if (c->Kind() != TControlKind::Button || !c->Visible()) continue;
        auto* b = static_cast<TButton*>(c);
        if (b->Mnemonic() != 0 && b->Mnemonic() == want) {
          b->Click();
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

void TForm::ControlChanged(TControl& control) {
  if (FHandle) FOwner.Backend().ControlChanged(*this, control);
}

void TForm::ControlAdded(TControl& control) { FControls.push_back(&control); }

void TForm::ControlRemoved(TControl& control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), &control), FControls.end());
  // Cleared directly rather than through FocusControl, so no pointer to the destroyed control
  // remains and the backend is not called.
  if (FActive == &control) FActive = nullptr;
}

// --- TApplication

TApplication::TApplication(const platform::TServices& services, TBackend& backend)
    : FServices(services), FBackend(backend) {}

TApplication::~TApplication() {
  for (auto& form : FForms)
    if (form->HandleAllocated()) FBackend.DestroyFormWindow(*form);
  // The forms go before the DDE library is released, since a TDdeClientConv held by a form
  // disconnects through that library in its destructor.
  FForms.clear();
  if (FDdeInitialized) FServices.Dde.DdeUninitialize(FDdeInstance);
}

void TApplication::Initialize() {
  ExeName = FServices.Files.GetModuleFileNameA();
  Title = TitleFromExeName(ExeName);
  FHandle = FBackend.CreateApplicationWindow(*this);
  FDdeInitialized = FServices.Dde.DdeInitializeA(FDdeInstance) == platform::DmlErrNoError;
  if (!FDdeInitialized) FDdeInstance = 0;
}

void TApplication::Run() {
  if (!MainForm) return;
  MainForm->Show();
  // OnShow may already have terminated the application; then no loop is entered.
  if (!FTerminated) FBackend.RunMessageLoop(*this);
  for (auto& form : FForms)
    if (form->HandleAllocated()) FBackend.DestroyFormWindow(*form);
  FForms.clear();
  MainForm = nullptr;
}

void TApplication::Terminate() {
  // Repeated calls stop here, so PostQuit is sent once.
  if (FTerminated) return;
  FTerminated = true;
  FBackend.PostQuit(*this);
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  // Once the application is told to terminate, whatever input is still queued reaches no handler: Enter
  // pressed right after Esc must not start the installation the Esc has just cancelled.
  if (FTerminated) return;
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void TApplication::ShowException(const std::exception& error) {
  const auto* vclError = dynamic_cast<const Exception*>(&error);
  std::string message = vclError ? vclError->Message() : std::string(error.what());
  FServices.Window.MessageBoxA(FHandle, message + ".", Title, platform::MbOk | platform::MbIconStop);
}

bool TApplication::HelpContext(int context) {
  if (HelpFile.empty()) return false;
  platform::HWND owner = MainForm ? MainForm->Handle() : FHandle;
  return FServices.Dde.WinHelpA(owner, HelpFile, platform::HelpContext, static_cast<std::uintptr_t>(context));
}

int MessageDlg(TApplication& app, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  return app.Backend().MessageDialog(app, text, type, buttons, helpContext);
}

}  // namespace vcl
