#include "vcl/fltk/FltkMessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <memory>

#include "vcl/fltk/TextLines.h"
#include "vcl/fltk/X11Window.h"

namespace vcl::fltk {

namespace {

// The picture left of the text: drawn, so that no artwork is needed.
class TGlyph : public Fl_Widget {
 public:
  TGlyph(int x, int y, int size, TBoxIcon icon) : Fl_Widget(x, y, size, size), FIcon(icon) {}

  void draw() override {
    switch (FIcon) {
      case TBoxIcon::NoIcon: return;
      case TBoxIcon::Stop:
        Disc(FL_RED);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, std::max(2, w() / 10));
        fl_line(x() + w() * 3 / 10, y() + h() * 3 / 10, x() + w() * 7 / 10, y() + h() * 7 / 10);
        fl_line(x() + w() * 7 / 10, y() + h() * 3 / 10, x() + w() * 3 / 10, y() + h() * 7 / 10);
        fl_line_style(0);
        return;
      case TBoxIcon::Warning:
        fl_color(FL_YELLOW);
        fl_polygon(x() + w() / 2, y() + 1, x() + w() - 1, y() + h() - 2, x(), y() + h() - 2);
        fl_color(FL_BLACK);
        fl_loop(x() + w() / 2, y() + 1, x() + w() - 1, y() + h() - 2, x(), y() + h() - 2);
        Letter("!", FL_BLACK);
        return;
      case TBoxIcon::Question:
        Disc(FL_BLUE);
        Letter("?", FL_WHITE);
        return;
      case TBoxIcon::Information:
        Disc(FL_BLUE);
        Letter("i", FL_WHITE);
        return;
    }
  }

 private:
  void Disc(Fl_Color colour) {
    fl_color(colour);
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_BLACK);
    fl_arc(x(), y(), w(), h(), 0, 360);
  }
  void Letter(const char* letter, Fl_Color colour) {
    fl_color(colour);
    fl_font(FL_TIMES_BOLD, h() * 2 / 3);
    fl_draw(letter, x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
  }

  TBoxIcon FIcon;
};

// The text in the lines it was broken into, drawn as they are: no label codes, so a path holding "@" or "&"
// is shown as it is.
class TText : public Fl_Widget {
 public:
  TText(int x, int y, int w, int h, std::vector<std::string> lines) : Fl_Widget(x, y, w, h), FLines(std::move(lines)) {}
  void draw() override {
    fl_color(FL_BLACK);
    fl_font(labelfont(), labelsize());
    const int lineH = fl_height();
    for (size_t i = 0; i < FLines.size(); ++i)
      fl_draw(FLines[i].c_str(), static_cast<int>(FLines[i].size()), x(),
              y() + static_cast<int>(i) * lineH + lineH - fl_descent());
  }

 private:
  std::vector<std::string> FLines;
};

class TBoxWindow : public Fl_Double_Window {
 public:
  TBoxWindow(int w, int h, const char* caption) : Fl_Double_Window(w, h, caption) {}

  int handle(int event) override {
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      // Enter presses the focused button, else the default one.
      Fl_Widget* target = DefaultButton;
      for (Fl_Button* b : Buttons)
        if (Fl::focus() == b) target = b;
      if (target) target->do_callback();
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

  std::vector<Fl_Button*> Buttons;
  Fl_Button* DefaultButton = nullptr;
  int Result = 0;
  int CancelResult = 0;
};

int Px(double scale, int design) { return static_cast<int>(std::lround(design * scale)); }

}  // namespace

int RunModalBox(const TBoxRequest& request) {
  const double s = request.Scale;
  const int margin = Px(s, 12), glyph = request.Icon == TBoxIcon::NoIcon ? 0 : Px(s, 32);
  const int buttonW = Px(s, 75), buttonH = Px(s, 23), gap = Px(s, 6);
  const int textLeft = margin + (glyph ? glyph + margin : 0);
  const int rowW = static_cast<int>(request.Buttons.size()) * (buttonW + gap) - gap;

  // The box stays on the screen whatever its text: the lines are no wider than the work area leaves, the
  // window manager's frame counted, and a text too long for its height ends in an ellipsis.
  int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
  Fl::screen_work_area(areaX, areaY, areaW, areaH);
  const int frameW = Px(s, 16), frameH = Px(s, 40);
  const int maxTextW = std::max(Px(s, 40), std::min(Px(s, 420), areaW - frameW - textLeft - margin));

  fl_font(request.FontFace, request.FontSize);
  auto width = [](const std::string& t) { return fl_width(t.c_str(), static_cast<int>(t.size())); };
  std::vector<std::string> lines = BreakLines(request.Text, maxTextW, width);
  const int lineH = fl_height();
  const int fixedH = margin + margin + buttonH + margin;
  const size_t maxLines = static_cast<size_t>(std::max(1, (areaH - frameH - fixedH) / std::max(1, lineH)));
  lines = KeepLines(std::move(lines), maxLines, maxTextW, width);
  int textW = 0;
  for (const std::string& line : lines) textW = std::max(textW, static_cast<int>(std::ceil(width(line))));
  const int textH = static_cast<int>(lines.size()) * lineH;

  const int bodyH = std::max(glyph, textH);
  const int W = std::max({textLeft + textW + margin, rowW + 2 * margin, Px(s, 160)});
  const int H = margin + bodyH + margin + buttonH + margin;

  TBoxWindow box(W, H, request.Caption.c_str());
  box.CancelResult = request.CancelResult;
  if (glyph) new TGlyph(margin, margin, glyph, request.Icon);
  auto* text = new TText(textLeft, margin + (bodyH - textH) / 2, textW + 1, textH, lines);
  text->labelfont(request.FontFace);
  text->labelsize(request.FontSize);
  int bx = (W - rowW) / 2;
  for (size_t i = 0; i < request.Buttons.size(); ++i, bx += buttonW + gap) {
    auto* b = new Fl_Button(bx, H - margin - buttonH, buttonW, buttonH);
    b->copy_label(request.Buttons[i].Caption.c_str());
    b->labelfont(request.FontFace);
    b->labelsize(request.FontSize);
    b->callback(
        [](Fl_Widget* w, void* result) {
          auto* win = static_cast<TBoxWindow*>(w->window());
          win->Result = static_cast<int>(reinterpret_cast<std::intptr_t>(result));
          win->hide();
        },
        reinterpret_cast<void*>(static_cast<std::intptr_t>(request.Buttons[i].Result)));
    box.Buttons.push_back(b);
    if (static_cast<int>(i) == request.DefaultButton) box.DefaultButton = b;
  }
  box.end();
  // Esc and the title bar's close give the cancel result, when the box has one.
  box.callback([](Fl_Widget* w, void*) {
    auto* win = static_cast<TBoxWindow*>(w);
    if (win->CancelResult == 0) return;
    win->Result = win->CancelResult;
    win->hide();
  });

  // Centred in the work area; a box wider or taller than it keeps its top-left corner there.
  box.position(areaX + std::max(0, (areaW - W) / 2), areaY + std::max(frameH / 2, (areaH - H) / 2));
  box.size_range(W, H, W, H);
  box.set_modal();
  box.show();
  if (request.Owner) SetTransientFor(box, *request.Owner);
  // What the box says, whole, for whatever reads the screen: tools, and the end-to-end tests.
  SetTextProperty(box, BoxTextProperty, request.Text);
  if (box.DefaultButton) box.DefaultButton->take_focus();
  if (WaitViewable(box, 2.0)) GiveFocus(box);
  while (box.shown()) Fl::wait();
  return box.Result;
}

}  // namespace vcl::fltk
