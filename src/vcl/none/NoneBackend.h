// The headless backend: no window at all. Message boxes are answered at once and recorded with their
// owner, text, caption and icon; user input comes from a script of actions run by the message loop.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/WinServices.h"
#include "vcl/Forms.h"

namespace vcl::none {

struct TBoxRecord {
  platform::HWND Owner = 0;
  std::string Text;
  std::string Caption;
  platform::UINT Type = 0;
  bool operator==(const TBoxRecord&) const = default;
};

class TNoneBackend : public TBackend, public platform::TWindowServices {
 public:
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

  // What a test drives and reads.
  std::deque<std::function<void()>> Script;         // run one by one by the message loop, as user input
  std::vector<TBoxRecord> Boxes;                    // every message box and message dialog, in order
  std::function<void(const TBoxRecord&)> OnBox;     // runs while a box is "on the screen"
  std::function<void(TControl&)> OnControlChanged;  // runs after each change of a control's state
  std::vector<std::string> Repaints;                // the form's label texts at each UpdateWindow
  std::vector<std::string> Events;                  // "show", "destroy", "quit" as they happen
  bool LoopRan = false;
  bool LoopEndedByQuit = false;
  TForm* Form = nullptr;  // the last form created
};

}  // namespace vcl::none
