// The controls of the window class library. Each control holds its own state (text, visibility, bounds,
// tab order); the backend of the form realises it on a toolkit and is told of every change.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl {

class TForm;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TControlKind { Label, Edit, Button, Image };

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TRect&) const = default;
};

class TControl : public TObject {
 public:
  TControl(TForm& parent, TControlKind kind);
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind() const { return FKind; }
  TForm& Parent() const { return FParent; }

  const TRect& Bounds() const { return FBounds; }
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  void Hide() { SetVisible(false); }
  void Show() { SetVisible(true); }

  // The caption of a label or button, the text of an edit field.
  const std::string& Text() const { return FText; }
  virtual void SetText(const std::string& text);

  // Position in the tab order; -1 for a control that never takes the focus.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int order) { FTabOrder = order; }
  bool CanFocus() const { return FTabOrder >= 0 && FVisible; }
  bool Focused() const;
  void SetFocus();

 protected:
  void Changed();

  std::string FText;

 private:
  TForm& FParent;
  TControlKind FKind;
  TRect FBounds;
  bool FVisible = true;
  int FTabOrder = -1;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TForm& parent) : TControl(parent, TControlKind::Label) {}
  const std::string& Caption() const { return Text(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  void SetText(const std::string& text) override;  // sizes itself to the text when AutoSize is on
  bool AutoSize = true;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TForm& parent) : TControl(parent, TControlKind::Edit) {}
  void SetText(const std::string& text) override;
  // The selection, in bytes; the whole text is selected whenever the field receives the focus.
  int SelStart() const { return FSelStart; }
  int SelLength() const { return FSelLength; }
  void SelectAll();
  // Typing as a user does: replaces the selection, or inserts at the caret.
  void Type(const std::string& text);
  // The toolkit reports text the user has typed in its own widget; nothing is sent back to it.
  void UserEdited(const std::string& text, int caret);
  bool AutoSelect = true;

 private:
  int FSelStart = 0;
  int FSelLength = 0;
};

class TButton : public TControl {
 public:
  explicit TButton(TForm& parent) : TControl(parent, TControlKind::Button) {}
  const std::string& Caption() const { return Text(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  // The letter after "&" in the caption, lower case; 0 when there is none ("&&" is a plain "&").
  char Mnemonic() const;
  // The caption as shown, without its "&" marks.
  std::string DisplayCaption() const;
  // Runs OnClick under the application's error display.
  void Click();
  bool Default = false;
  bool Cancel = false;
  int ModalResult = 0;
  TNotifyEvent OnClick;
};

class TImage : public TControl {
 public:
  explicit TImage(TForm& parent) : TControl(parent, TControlKind::Image) {}
  // A Windows bitmap file's bytes (BITMAPFILEHEADER onwards); sizes the control when AutoSize is on.
  void LoadBitmap(const std::vector<unsigned char>& bmp);
  const std::vector<unsigned char>& Bitmap() const { return FBitmap; }
  bool AutoSize = true;

 private:
  std::vector<unsigned char> FBitmap;
};

}  // namespace vcl
