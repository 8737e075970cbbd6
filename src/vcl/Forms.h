// Forms, the application object and the backend interface that realises them on a toolkit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinServices.h"
#include "vcl/Controls.h"

namespace vcl {

class TApplication;

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // character height in pixels, negative as Windows gives it
};

enum class TBorderStyle { Single, Sizeable };

// A key as the dialog-key handling of a form sees it.
enum class TKey { Tab, Enter, Escape, Char };
struct TKeyEvent {
  TKey Key = TKey::Char;
  char Ch = 0;  // for TKey::Char: the letter typed (any case)
  bool Shift = false;
  bool Alt = false;
};

enum class TMsgDlgType { Warning, Error, Information, Confirmation };
enum TMsgDlgBtn : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
using TMsgDlgButtons = unsigned;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TForm : public TObject {
 public:
  explicit TForm(TApplication& owner);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TApplication& Owner() const { return FOwner; }

  std::string Caption;
  int Left = 0, Top = 0;
  int ClientWidth = 0, ClientHeight = 0;
  TBorderStyle BorderStyle = TBorderStyle::Sizeable;
  TFont Font;
  // Design metrics the layout was made for; the backend scales by the screen's text height.
  int DesignPixelsPerInch = 96;
  int DesignTextHeight = 13;

  TNotifyEvent OnShow;

  // The font's height in pixels on a screen of `pixelsPerInch`: the same size in points as at the design
  // metrics (-11 at 96 pixels per inch is 8 points, so -13 at 120, -16 at 144, -21 at 192).
  int FontHeightAt(int pixelsPerInch) const;
  // A length of the layout on a screen where the font's text height is `textHeight`: the design length
  // scaled by the ratio of the two text heights, rounded to the nearest pixel; unchanged at 13.
  int ScaledTo(int textHeight, int designPixels) const;

  // The system window; 0 before CreateHandle.
  platform::HWND Handle() const { return FHandle; }
  void CreateHandle();
  bool HandleAllocated() const { return FHandle != 0; }

  // Runs OnShow before anything is drawn (an error there is shown and the window is shown all the same),
  // then makes the window visible with the focus on the first control of the tab order.
  void Show();
  bool Visible() const { return FVisible; }
  // The main form ends the application; any other form is hidden.
  void Close();

  const std::vector<TControl*>& Controls() const { return FControls; }
  TControl* ActiveControl() const { return FActive; }
  void FocusControl(TControl* control);
  // The next control that can take the focus after `from` in tab order (before it with `backward`).
  TControl* FindNextControl(TControl* from, bool backward) const;

  // Tab, Shift+Tab, Enter, Esc, Alt+letter and the letter alone on a focused button, as a dialog does.
  // True when the key was one of them and acted.
  bool DialogKey(const TKeyEvent& key);

  // Forwarded by the controls; the backend redraws.
  void ControlChanged(TControl& control);
  void ControlAdded(TControl& control);
  void ControlRemoved(TControl& control);

 private:
  TButton* FindButton(bool wantDefault, bool wantCancel) const;

  TApplication& FOwner;
  platform::HWND FHandle = 0;
  bool FVisible = false;
  std::vector<TControl*> FControls;
  TControl* FActive = nullptr;
};

// What a toolkit gives the library. One backend per toolkit; `none` for tests.
class TBackend {
 public:
  virtual ~TBackend() = default;
  // The application's own hidden top-level window; owns the error display.
  virtual platform::HWND CreateApplicationWindow(TApplication& app) = 0;
  // Builds the form's system window and its controls, still invisible.
  virtual platform::HWND CreateFormWindow(TForm& form) = 0;
  virtual void ShowFormWindow(TForm& form) = 0;
  virtual void DestroyFormWindow(TForm& form) = 0;
  // A control's text, visibility or bounds changed.
  virtual void ControlChanged(TForm& form, TControl& control) = 0;
  virtual void FocusChanged(TForm& form, TControl* control) = 0;
  // Width in pixels of `text` in the form's font, at design metrics.
  virtual int TextWidth(const TForm& form, const std::string& text) = 0;
  // Processes messages until the application is terminated.
  virtual void RunMessageLoop(TApplication& app) = 0;
  // The application has been told to terminate: the loop ends once the running handler returns.
  virtual void PostQuit(TApplication& app) = 0;
  // The standard message dialog, modal, centred on the screen; returns the button's modal result.
  virtual int MessageDialog(TApplication& app, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpContext) = 0;
};

class TApplication : public TObject {
 public:
  TApplication(const platform::TServices& services, TBackend& backend);
  ~TApplication() override;

  // Derives the title from the program file, creates the hidden application window and the DDE
  // instance of the program.
  void Initialize();

  // Creates a form with this application as owner and its system window at once; the first form created
  // becomes the main form.
  template <class T>
  T* CreateForm() {
    auto form = std::make_unique<T>(*this);
    T* raw = form.get();
    FForms.push_back(std::move(form));
    raw->CreateHandle();
    if (!MainForm) MainForm = raw;
    return raw;
  }

  // Shows the main form and processes messages until told to terminate; then destroys the forms.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // Runs an event handler; an exception that escapes it reaches the error display and the loop goes on.
  // Does nothing once the application has been told to terminate.
  void Dispatch(const std::function<void()>& handler);
  // The error display: a box owned by the application window, caption the title, the message followed
  // by ".", stop icon, one OK.
  void ShowException(const std::exception& error);

  // Asks the help viewer for the help file at a context; nothing when there is no help file.
  bool HelpContext(int context);

  platform::HWND Handle() const { return FHandle; }
  platform::DWORD DdeInstance() const { return FDdeInstance; }
  const platform::TServices& Services() const { return FServices; }
  TBackend& Backend() const { return FBackend; }

  std::string Title;
  std::string HelpFile;
  std::string ExeName;
  TForm* MainForm = nullptr;

 private:
  platform::TServices FServices;
  TBackend& FBackend;
  platform::HWND FHandle = 0;
  platform::DWORD FDdeInstance = 0;
  bool FDdeInitialized = false;
  bool FTerminated = false;
  std::vector<std::unique_ptr<TForm>> FForms;
};

// The program file's name without folder and extension, letters after the first in lower case.
std::string TitleFromExeName(const std::string& exeName);

// The standard message dialog of the library.
int MessageDlg(TApplication& app, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

}  // namespace vcl
