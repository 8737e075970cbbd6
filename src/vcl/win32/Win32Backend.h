// The Win32 backend: the forms and controls of the library as native windows (BUTTON, EDIT, STATIC), no
// GUI library. The classic scratch-program shape: one window class per kind of top-level window, a window
// procedure that hands each message to an On... handler, and IsDialogMessage in the message loop.
//
// The dialog keys (Tab, Enter, Esc, Alt+letter) are the system's: IsDialogMessage acts on them and the
// resulting button clicks reach TButton::Click. The library's own TForm::DialogKey is never called here,
// so a key is never acted on twice. Texts are code page 1252 and go to the W functions through
// platform/win32/Text.h, the message loop included (an A loop would pass every typed character through the
// system's code page), so that the system's code page never changes what the window shows or reads.
//
// The header stays free of <windows.h>: platform::HWND carries the system's handle values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Forms.h"

struct tagMSG;

namespace vcl::win32 {

struct TFormWindow;

class TWin32Backend : public TBackend {
 public:
  TWin32Backend();
  ~TWin32Backend() override;
  TWin32Backend(const TWin32Backend&) = delete;
  TWin32Backend& operator=(const TWin32Backend&) = delete;

  platform::HWND CreateApplicationWindow(TApplication& app) override;
  platform::HWND CreateFormWindow(TForm& form) override;
  void ShowFormWindow(TForm& form) override;
  void DestroyFormWindow(TForm& form) override;
  void ControlChanged(TForm& form, TControl& control) override;
  void FocusChanged(TForm& form, TControl* control) override;
  int TextWidth(const TForm& form, const std::string& text) override;
  void RunMessageLoop(TApplication& app) override;
  void PostQuit(TApplication& app) override;
  int MessageDialog(TApplication& app, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                    int helpContext) override;

  // The system window of a control of a form that has one; 0 otherwise. For tests and the host.
  platform::HWND ControlHandle(const TForm& form, const TControl& control) const;
  // Screen pixels for a length at the form's design metrics.
  int Scaled(const TForm& form, int designPixels) const;
  // Whether the system is in a high-contrast scheme, asked at each paint. Virtual for the tests: Wine
  // keeps the scheme's flag clear whatever is asked of it.
  virtual bool HighContrast() const;

  // The window procedures' way back into the backend.
  std::intptr_t FormMessage(TFormWindow& window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  std::intptr_t AppMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  TFormWindow* WindowOf(platform::HWND handle) const;
  platform::HWND ApplicationWindow() const { return FAppHandle; }

 private:
  struct TFontEntry;
  const TFontEntry& FontFor(const TForm& form) const;
  TFormWindow* WindowOf(const TForm& form) const;

  void CreateControl(TFormWindow& window, TControl& control, int id);
  void ApplyControl(TFormWindow& window, TControl& control);
  void ApplyEdit(TFormWindow& window, TEdit& edit, platform::HWND handle);
  void ApplyFocus(TFormWindow& window, TControl* control);
  void MarkDefaultButton(TFormWindow& window);
  platform::HWND DefaultButtonNow(TFormWindow& window) const;
  platform::HWND DefaultButtonOf(TFormWindow& window) const;
  bool PressFocusedButton(const ::tagMSG& msg);

  void OnCommand(TFormWindow& window, int id, int code, platform::HWND control);
  void OnActivate(TFormWindow& window, bool active, bool minimized);
  void OnControlFocused(TFormWindow& window, platform::HWND control);
  void OnEditChanged(TFormWindow& window, TEdit& edit, platform::HWND handle);
  void OnClose(TFormWindow& window);
  void RunHandler(const std::function<void()>& handler);

  void DisableForms();
  void EnableForms();
  void MinimizeApplication();
  void RestoreApplication();
  void ActivateAForm();

  TApplication* FApp = nullptr;
  platform::HWND FAppHandle = 0;
  std::map<platform::HWND, std::unique_ptr<TFormWindow>> FWindows;
  mutable std::map<std::pair<std::string, int>, std::unique_ptr<TFontEntry>> FFonts;
  bool FApplying = false;  // the backend itself is changing a control: its notifications are not the user's
  // The forms the application window's modal boxes disabled, and the window active before them.
  std::map<platform::HWND, bool> FDisabledByBox;
  platform::HWND FActiveBeforeBox = 0;
  std::vector<platform::HWND> FHiddenByMinimize;  // the forms the application's minimising took away
};

}  // namespace vcl::win32
