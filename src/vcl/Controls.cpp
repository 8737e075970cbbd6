/*
 * Holds what a control shows and passes changes on to its form. A setter stores the new value
 * first and then calls Changed, which goes through the form's ControlChanged to the backend, so
 * the backend finds the new state. Controls register with the form when constructed and leave it
 * when destroyed, so the form has to outlive them. The focus is not stored here: the form's active
 * control decides it.
 */
#include "vcl/Controls.h"

#include <algorithm>

#include "platform/Cp1252.h"
#include "vcl/Forms.h"

namespace vcl {

TControl::TControl(TForm& parent, TControlKind kind) : FParent(parent), FKind(kind) { parent.ControlAdded(*this); }

TControl::~TControl() { FParent.ControlRemoved(*this); }

void TControl::SetBounds(int left, int top, int width, int height) {
  TRect r{left, top, width, height};
  if (r == FBounds) return;
  FBounds = r;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  // A hidden control gives the focus up to the next one, as Windows moves it.
  if (!visible && Focused()) FParent.FocusControl(FParent.FindNextControl(this, false));
  Changed();
}

void TControl::SetText(const std::string& text) {
  if (text == FText) return;
  FText = text;
  Changed();
}

bool TControl::Focused() const { return FParent.ActiveControl() == this; }

void TControl::SetFocus() { FParent.FocusControl(this); }

void TControl::Changed() { FParent.ControlChanged(*this); }

void TLabel::SetText(const std::string& text) {
  FText = text;
  if (AutoSize) {
    const TRect& b = Bounds();
    // The left edge and the top stay; the width follows the text.
    SetBounds(b.Left, b.Top, Parent().Owner().Backend().TextWidth(Parent(), text), b.Height);
  }
  // Needed even after SetBounds, which stays silent when the new text is as wide as the old one
  // and the bounds come out equal.
  Changed();
}

void TEdit::SetText(const std::string& text) {
  // The caret goes behind the last character before the base class stores the text, because the
  // base reports a changed text at once.
  FSelStart = static_cast<int>(text.size());
  FSelLength = 0;
  TControl::SetText(text);
}

void TEdit::SelectAll() {
  FSelStart = 0;
  FSelLength = static_cast<int>(FText.size());
  Changed();
}

void TEdit::Type(const std::string& text) {
  std::string t = FText;
  // With "abcdef", start 2 and length 3, typing "X" gives "abXf" and the caret moves to 3.
  t.replace(static_cast<size_t>(FSelStart), static_cast<size_t>(FSelLength), text);
  FText = t;
  FSelStart += static_cast<int>(text.size());
  FSelLength = 0;
  Changed();
}

void TEdit::UserEdited(const std::string& text, int caret) {
  FText = text;
  FSelStart = std::clamp(caret, 0, static_cast<int>(text.size()));
  FSelLength = 0;
}

char TButton::Mnemonic() const {
  for (size_t i = 0; i + 1 < FText.size(); ++i) {
    if (FText[i] != '&') continue;
    // Both characters of "&&" are skipped, so "A && &B" yields 'b'.
    if (FText[i + 1] == '&') {
      ++i;
      continue;
    }
    // Compared in lower case, as the dialog manager compares them (CharLower of code page 1252).
    return static_cast<char>(platform::cp1252::ToLower(static_cast<unsigned char>(FText[i + 1])));
  }
  return 0;
}

std::string TButton::DisplayCaption() const {
  std::string out;
  for (size_t i = 0; i < FText.size(); ++i) {
    // A last "&" with nothing behind it is kept: "A&" stays "A&".
    if (FText[i] == '&' && i + 1 < FText.size()) ++i;
    out += FText[i];
  }
  return out;
}

void TButton::Click() {
  if (!OnClick) return;
  Parent().Owner().Dispatch([this] { OnClick(this); });
}

void TImage::LoadBitmap(const std::vector<unsigned char>& bmp) {
  FBitmap = bmp;
  // 26 bytes reach to the end of the height field; shorter data is stored but leaves the bounds
  // alone.
  if (AutoSize && bmp.size() >= 26) {
    // BITMAPINFOHEADER: width at offset 18, height at 22, little-endian; a negative height is top-down.
    auto le32 = [&](size_t o) {
      return static_cast<int>(static_cast<unsigned>(bmp[o]) | static_cast<unsigned>(bmp[o + 1]) << 8 |
                              static_cast<unsigned>(bmp[o + 2]) << 16 | static_cast<unsigned>(bmp[o + 3]) << 24);
    };
    int w = le32(18), h = le32(22);
    const TRect& b = Bounds();
    SetBounds(b.Left, b.Top, w, h < 0 ? -h : h);
  }
  Changed();
}

}  // namespace vcl
