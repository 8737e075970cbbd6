// The FLTK 1.3 backend: the forms and controls of the library as FLTK windows and widgets, the message
// loop, and the window services (message box, immediate repaint) of the POSIX build.
//
// Every event the user causes reaches the library through TApplication::Dispatch. The dialog keys (Tab,
// Enter, Esc, Alt+letter) go to TForm::DialogKey before FLTK sees them, so FLTK's own navigation and its
// Esc-closes-the-window never act behind the library's back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinServices.h"
#include "vcl/Forms.h"

class Fl_Input;
class Fl_Widget;

namespace vcl::fltk {

class TFormWindow;
struct TBoxRequest;

class TFltkBackend : public TBackend, public platform::TWindowServices {
 public:
  // Opens the display (FLTK ends the process when there is none).
  TFltkBackend();
  ~TFltkBackend() override;
  TFltkBackend(const TFltkBackend&) = delete;
  TFltkBackend& operator=(const TFltkBackend&) = delete;

  // --- TBackend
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

  // --- Window services
  int MessageBoxA(platform::HWND owner, const std::string& text, const std::string& caption,
                  platform::UINT type) override;
  bool UpdateWindow(platform::HWND window) override;

  // The application icon (an icon file's bytes) that every form window shows; set before the first form.
  void SetIcon(const std::vector<unsigned char>& iconFile);
  // The class every window of the program carries (WM_CLASS: `name`, then `name` capitalised), by which
  // a task bar groups its windows and a desktop entry finds them; set before the first form.
  void SetWindowClass(const std::string& name);

  // Screen pixels for a length at design metrics (96 pixels per inch).
  int Scaled(int designPixels) const;
  // The font every control of a form uses.
  int FontSize() const;
  int FontFace() const;

  // The application has been told to terminate: input is dropped from then on.
  bool Terminating() const;
  // Called by the windows and widgets of this backend.
  void RunHandler(const std::function<void()>& handler);
  bool RouteKey(TFormWindow& window);
  void WidgetFocused(TFormWindow& window, TControl& control);
  void EditChanged(Fl_Input& input, TEdit& edit);

 private:
  TFormWindow* WindowOf(platform::HWND handle) const;
  TFormWindow* WindowOf(const TForm& form) const;
  TFormWindow* ActiveFormWindow(platform::HWND owner) const;
  Fl_Widget* CreateWidget(TFormWindow& window, TControl& control);
  void SetWindowIcon(TFormWindow& window);
  void ApplyControl(TFormWindow& window, TControl& control);
  void ApplyEdit(Fl_Input& input, const TEdit& edit);
  void ApplyFocus(TFormWindow& window, TControl* control);
  int RunBox(TBoxRequest& request, platform::HWND owner);

  TApplication* FApp = nullptr;
  platform::HWND FNextHandle = 0x10;
  std::map<platform::HWND, std::unique_ptr<TFormWindow>> FWindows;
  double FScale = 1.0;
  bool FApplyingFocus = false;
  std::vector<unsigned char> FIconFile;
};

}  // namespace vcl::fltk
