/*
 * Stands in for a window system by recording calls instead of drawing. RunMessageLoop feeds Script
 * entries through the application's Dispatch, and the calls they cause land in Boxes, Events and
 * Repaints or reach the two callbacks. Form, set on creation, is where UpdateWindow finds its
 * labels.
 */
#include "vcl/none/NoneBackend.h"

namespace vcl::none {

using platform::HWND;

namespace {
constexpr HWND AppWindow = 0x100;
}

HWND TNoneBackend::CreateApplicationWindow(TApplication&) { return AppWindow; }

HWND TNoneBackend::CreateFormWindow(TForm& form) {
  Form = &form;
  // Every form gets this same handle, 0x101.
  return AppWindow + 1;
}

void TNoneBackend::ShowFormWindow(TForm&) { Events.push_back("show"); }

void TNoneBackend::DestroyFormWindow(TForm& form) {
  Events.push_back("destroy");
  if (Form == &form) Form = nullptr;
}

void TNoneBackend::ControlChanged(TForm&, TControl& control) {
  if (OnControlChanged) OnControlChanged(control);
}

void TNoneBackend::FocusChanged(TForm&, TControl*) {}

// A fixed advance per character stands in for the font's metrics.
int TNoneBackend::TextWidth(const TForm&, const std::string& text) { return static_cast<int>(text.size()) * 5; }

void TNoneBackend::RunMessageLoop(TApplication& app) {
  LoopRan = true;
  while (!app.Terminated() && !Script.empty()) {
    auto action = std::move(Script.front());
    // Taken off before it runs, so an action can extend Script or start a nested loop without
    // running twice.
    Script.pop_front();
    app.Dispatch(action);
  }
  LoopEndedByQuit = app.Terminated();
}

void TNoneBackend::PostQuit(TApplication&) { Events.push_back("quit"); }

int TNoneBackend::MessageDialog(TApplication&, const std::string& text, TMsgDlgType type, TMsgDlgButtons, int) {
  // Every type but Information is recorded as an error, and the answer is mrOk whatever buttons
  // were asked for.
  platform::UINT icon = type == TMsgDlgType::Information ? platform::MbIconInformation : platform::MbIconError;
  MessageBoxA(0, text, type == TMsgDlgType::Information ? "Information" : "Error", platform::MbOk | icon);
  return mrOk;
}

int TNoneBackend::MessageBoxA(HWND owner, const std::string& text, const std::string& caption, platform::UINT type) {
  Boxes.push_back({owner, text, caption, type});
  if (OnBox) OnBox(Boxes.back());
  return platform::IdOk;
}

bool TNoneBackend::UpdateWindow(HWND) {
  // Label texts are joined with no separator, hidden ones included; without a form an empty string
  // is recorded.
  std::string labels;
  if (Form)
    for (TControl* c : Form->Controls())
      if (c->Kind() == TControlKind::Label) labels += c->Text();
  Repaints.push_back(labels);
  return true;
}

}  // namespace vcl::none
