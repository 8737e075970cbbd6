// The modal message box of the FLTK backend: a caption, an icon, the text and a row of buttons.
#pragma once

#include <string>
#include <vector>

class Fl_Window;

namespace vcl::fltk {

enum class TBoxIcon { NoIcon, Stop, Question, Warning, Information };

struct TBoxButton {
  std::string Caption;  // UTF-8; "&" marks the mnemonic
  int Result = 0;
};

struct TBoxRequest {
  std::string Caption;  // UTF-8
  std::string Text;     // UTF-8, drawn as it is (no "&" or "@" codes)
  TBoxIcon Icon = TBoxIcon::NoIcon;
  std::vector<TBoxButton> Buttons;
  int DefaultButton = 0;
  int CancelResult = 0;        // what Esc and the window's close give; 0 when they do nothing
  Fl_Window* Owner = nullptr;  // the box stays above it; nullptr: owned by no visible window
  int FontFace = 0;
  int FontSize = 11;
  double Scale = 1.0;
};

// Shows the box centred on the screen and waits until the user answers; the other windows take no input
// meanwhile. Returns the result of the button pressed.
int RunModalBox(const TBoxRequest& request);

}  // namespace vcl::fltk
