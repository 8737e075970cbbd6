#include "vcl/win32/Win32Backend.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/Text.h"

namespace vcl::win32 {

namespace {

using platform::win32::Narrow;
using platform::win32::TWideText;
using platform::win32::Wide;

constexpr wchar_t FormClassName[] = L"TForm";
constexpr wchar_t AppClassName[] = L"TApplication";
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD SizeableFormStyle = FormStyle | WS_THICKFRAME;
constexpr int FirstControlId = 100;  // clear of IDOK and IDCANCEL, which the dialog keys send

::HWND Hwnd(platform::HWND h) { return reinterpret_cast<::HWND>(h); }
platform::HWND Handle(::HWND h) { return reinterpret_cast<platform::HWND>(h); }

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A window's text as the system keeps it, in UTF-16.
TWideText WideWindowText(::HWND window) {
  int length = GetWindowTextLengthW(window);
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(window, text.data(), length + 1);
  return TWideText(std::wstring_view(text.data(), static_cast<size_t>(std::clamp(got, 0, length))));
}

std::string WindowText(::HWND window) { return Narrow(WideWindowText(window).View()); }

LRESULT CALLBACK FormProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK AppProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

TWin32Backend* BackendOf(::HWND hwnd) {
  return reinterpret_cast<TWin32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The backend travels in the creation parameters and stays in the window's user data.
void KeepBackend(::HWND hwnd, LPARAM lParam) {
  auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

void RegisterClasses() {
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = FormProc;
  form.hInstance = Instance();
  form.hIcon = LoadIconW(Instance(), L"MAINICON");
  form.hIconSm = static_cast<HICON>(
      LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = FormClassName;
  RegisterClassExW(&form);

  WNDCLASSEXW app = form;
  app.lpfnWndProc = AppProc;
  app.lpszClassName = AppClassName;
  RegisterClassExW(&app);
}

// A Windows bitmap file's bytes as a device-dependent bitmap of `width` x `height` (its own size or the
// layout's scaled one: every pixel of the picture becomes a block of whole pixels, no blur); 0 for anything
// cut short.
HBITMAP BitmapFromFile(const std::vector<unsigned char>& file, int width, int height) {
  if (file.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPFILEHEADER header;
  std::copy_n(file.data(), sizeof header, reinterpret_cast<unsigned char*>(&header));
  if (header.bfType != 0x4D42 || header.bfOffBits >= file.size()) return nullptr;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + sizeof header);
  const BITMAPINFOHEADER& bih = info->bmiHeader;
  if (bih.biSize < sizeof(BITMAPINFOHEADER) || bih.biCompression != BI_RGB) return nullptr;
  size_t stride = ((static_cast<size_t>(std::abs(bih.biWidth)) * bih.biBitCount + 31) / 32) * 4;
  if (header.bfOffBits + stride * static_cast<size_t>(std::abs(bih.biHeight)) > file.size()) return nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HDC memory = CreateCompatibleDC(screen);
  if (bitmap && memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetStretchBltMode(memory, COLORONCOLOR);
    StretchDIBits(memory, 0, 0, width, height, 0, 0, std::abs(bih.biWidth), std::abs(bih.biHeight),
                  file.data() + header.bfOffBits, info, DIB_RGB_COLORS, SRCCOPY);
    SelectObject(memory, old);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// The system is in a high-contrast scheme: the window then takes the system's colours throughout.
bool SystemHighContrast() {
  HIGHCONTRASTA contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

}  // namespace

// What the backend keeps of one form's system window.
struct TFormWindow {
  TForm* Form = nullptr;
  ::HWND Window = nullptr;
  std::map<const TControl*, ::HWND> Handles;
  std::map<::HWND, TControl*> Controls;
  std::map<::HWND, HBITMAP> Bitmaps;
  ::HWND SavedFocus = nullptr;  // the control that had the focus when the window was last deactivated

  TControl* ControlOf(::HWND h) const {
    auto it = Controls.find(h);
    return it == Controls.end() ? nullptr : it->second;
  }
  ::HWND HandleOf(const TControl* c) const {
    auto it = Handles.find(c);
    return it == Handles.end() ? nullptr : it->second;
  }
};

struct TWin32Backend::TFontEntry {
  HFONT Font = nullptr;
  int TextHeight = 13;  // tmHeight of the font on the screen
  ~TFontEntry() {
    if (Font) DeleteObject(Font);
  }
};

namespace {

LRESULT CALLBACK FormProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) KeepBackend(hwnd, lParam);
  TWin32Backend* backend = BackendOf(hwnd);
  TFormWindow* window = backend ? backend->WindowOf(Handle(hwnd)) : nullptr;
  if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
  return backend->FormMessage(*window, message, wParam, lParam);
}

LRESULT CALLBACK AppProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) KeepBackend(hwnd, lParam);
  TWin32Backend* backend = BackendOf(hwnd);
  // Until CreateWindowEx has returned, the backend does not know its window: the messages of its creation
  // (WM_NCCREATE first, which must not be refused) get the system's answers.
  if (!backend || backend->ApplicationWindow() != Handle(hwnd)) return DefWindowProcW(hwnd, message, wParam, lParam);
  return backend->AppMessage(message, wParam, lParam);
}

constexpr UINT WmReactivate = WM_APP + 1;
constexpr UINT WmActivateForm = WM_APP + 2;

}  // namespace

// --- The backend

TWin32Backend::TWin32Backend() { RegisterClasses(); }

TWin32Backend::~TWin32Backend() {
  while (!FWindows.empty()) DestroyFormWindow(*FWindows.begin()->second->Form);
  if (FAppHandle) DestroyWindow(Hwnd(FAppHandle));
  FFonts.clear();
  UnregisterClassW(FormClassName, Instance());
  UnregisterClassW(AppClassName, Instance());
}

const TWin32Backend::TFontEntry& TWin32Backend::FontFor(const TForm& form) const {
  auto& entry = FFonts[{form.Font.Name, form.Font.Height}];
  if (!entry) {
    entry = std::make_unique<TFontEntry>();
    HDC screen = GetDC(nullptr);
    // The font keeps its size in points on the screen, whose resolution the system gives: its height in
    // pixels, and so its text height, follow the resolution.
    int height = form.FontHeightAt(GetDeviceCaps(screen, LOGPIXELSY));
    // The texts are 1252 characters: the font is asked for in that character set, which a system of
    // another code page would not choose by default (a bitmap font of its own set lacks "é").
    entry->Font =
        CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(form.Font.Name).c_str());
    HGDIOBJ old = SelectObject(screen, entry->Font);
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(screen, &metrics) && metrics.tmHeight > 0) entry->TextHeight = metrics.tmHeight;
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
  }
  return *entry;
}

int TWin32Backend::Scaled(const TForm& form, int designPixels) const {
  return form.ScaledTo(FontFor(form).TextHeight, designPixels);
}

int TWin32Backend::TextWidth(const TForm& form, const std::string& text) {
  const TFontEntry& font = FontFor(form);
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font.Font);
  SIZE size{};
  const TWideText wide = Wide(text);
  GetTextExtentPoint32W(screen, wide.c_str(), wide.Length(), &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  if (font.TextHeight == form.DesignTextHeight || form.DesignTextHeight <= 0) return size.cx;
  // Back to design pixels, rounded up so that the scaled label never cuts its text.
  return (size.cx * form.DesignTextHeight + font.TextHeight - 1) / font.TextHeight;
}

platform::HWND TWin32Backend::CreateApplicationWindow(TApplication& app) {
  FApp = &app;
  // It carries the title and the icon on the task bar and owns the forms and the error display: a window
  // of no size at the screen's centre, shown with the first form, so that the task bar gives it the
  // button (a visible window that nobody owns) and the forms, which it owns, have none of their own.
  ::HWND window = CreateWindowExW(0, AppClassName, Wide(app.Title).c_str(),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                  GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                                  nullptr, Instance(), this);
  FAppHandle = Handle(window);
  return FAppHandle;
}

platform::HWND TWin32Backend::CreateFormWindow(TForm& form) {
  DWORD style = form.BorderStyle == TBorderStyle::Single ? FormStyle : SizeableFormStyle;
  RECT frame{0, 0, Scaled(form, form.ClientWidth), Scaled(form, form.ClientHeight)};
  AdjustWindowRect(&frame, style, FALSE);
  ::HWND hwnd =
      CreateWindowExW(0, FormClassName, Wide(form.Caption).c_str(), style, form.Left, form.Top,
                      frame.right - frame.left, frame.bottom - frame.top, Hwnd(FAppHandle), nullptr, Instance(), this);
  if (!hwnd) return 0;
  auto window = std::make_unique<TFormWindow>();
  window->Form = &form;
  window->Window = hwnd;
  TFormWindow& w = *window;
  FWindows[Handle(hwnd)] = std::move(window);

  // Creation order is the order of the dialog keys: the controls without a tab stop first, then the tab order.
  std::vector<TControl*> order(form.Controls().begin(), form.Controls().end());
  std::stable_sort(order.begin(), order.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  int id = FirstControlId;
  for (TControl* control : order) CreateControl(w, *control, id++);
  MarkDefaultButton(w);
  return Handle(hwnd);
}

void TWin32Backend::CreateControl(TFormWindow& window, TControl& control, int id) {
  const wchar_t* cls = L"STATIC";
  DWORD style = WS_CHILD;
  DWORD exStyle = 0;
  switch (control.Kind()) {
    case TControlKind::Label: style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX; break;
    case TControlKind::Image: style |= SS_BITMAP; break;
    case TControlKind::Edit:
      cls = L"EDIT";
      style |= ES_LEFT | ES_AUTOHSCROLL;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case TControlKind::Button: {
      cls = L"BUTTON";
      // BS_NOTIFY: the form learns when a button takes the focus, as it does for the field.
      style |= BS_PUSHBUTTON | BS_NOTIFY;
      if (static_cast<TButton&>(control).Cancel) id = IDCANCEL;  // what Esc sends
      break;
    }
  }
  if (control.TabOrder() >= 0) style |= WS_TABSTOP;
  ::HWND handle = CreateWindowExW(exStyle, cls, L"", style, 0, 0, 0, 0, window.Window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
  if (!handle) return;
  SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(*window.Form).Font), FALSE);
  window.Handles[&control] = handle;
  window.Controls[handle] = &control;
  ApplyControl(window, control);
}

void TWin32Backend::ShowFormWindow(TForm& form) {
  TFormWindow* window = WindowOf(form);
  if (!window) return;
  ::HWND app = Hwnd(FAppHandle);
  if (app && !IsWindowVisible(app)) ShowWindow(app, SW_SHOWNA);  // the task-bar button, with the first form
  ShowWindow(window->Window, SW_SHOWNORMAL);
  SetForegroundWindow(window->Window);
  ::UpdateWindow(window->Window);
}

void TWin32Backend::DestroyFormWindow(TForm& form) {
  TFormWindow* window = WindowOf(form);
  if (!window) return;
  ::HWND hwnd = window->Window;
  DestroyWindow(hwnd);
  for (auto& [control, bitmap] : window->Bitmaps) DeleteObject(bitmap);
  FWindows.erase(Handle(hwnd));
}

void TWin32Backend::ControlChanged(TForm& form, TControl& control) {
  if (TFormWindow* window = WindowOf(form)) ApplyControl(*window, control);
}

void TWin32Backend::ApplyControl(TFormWindow& window, TControl& control) {
  ::HWND handle = window.HandleOf(&control);
  if (!handle) return;
  const TForm& form = *window.Form;
  bool wasApplying = FApplying;
  FApplying = true;
  const TRect& r = control.Bounds();
  if (control.Kind() == TControlKind::Image) {
    auto& bitmap = window.Bitmaps[handle];
    if (!bitmap) {
      // The picture scales with the layout; SS_BITMAP sizes the control to it.
      bitmap = BitmapFromFile(static_cast<TImage&>(control).Bitmap(), Scaled(form, r.Width), Scaled(form, r.Height));
      if (bitmap) SendMessageW(handle, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    SetWindowPos(handle, nullptr, Scaled(form, r.Left), Scaled(form, r.Top), 0, 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  } else {
    SetWindowPos(handle, nullptr, Scaled(form, r.Left), Scaled(form, r.Top), Scaled(form, r.Width),
                 Scaled(form, r.Height), SWP_NOZORDER | SWP_NOACTIVATE);
    if (WindowText(handle) != control.Text()) SetWindowTextW(handle, Wide(control.Text()).c_str());
  }
  if (control.Kind() == TControlKind::Edit) ApplyEdit(window, static_cast<TEdit&>(control), Handle(handle));
  bool visible = (GetWindowLongW(handle, GWL_STYLE) & WS_VISIBLE) != 0;
  if (visible != control.Visible()) ShowWindow(handle, control.Visible() ? SW_SHOWNA : SW_HIDE);
  FApplying = wasApplying;
}

void TWin32Backend::ApplyEdit(TFormWindow&, TEdit& edit, platform::HWND handle) {
  SendMessageW(Hwnd(handle), EM_SETSEL, static_cast<WPARAM>(edit.SelStart()),
               static_cast<LPARAM>(edit.SelStart() + edit.SelLength()));
}

void TWin32Backend::FocusChanged(TForm& form, TControl* control) {
  if (TFormWindow* window = WindowOf(form)) ApplyFocus(*window, control);
}

void TWin32Backend::ApplyFocus(TFormWindow& window, TControl* control) {
  ::HWND handle = window.HandleOf(control);
  if (!handle) return;
  if (GetActiveWindow() != window.Window) {
    // An inactive window keeps the focus for the moment it is activated again.
    window.SavedFocus = handle;
    return;
  }
  if (GetFocus() == handle) return;
  bool wasApplying = FApplying;
  FApplying = true;
  SetFocus(handle);
  FApplying = wasApplying;
  MarkDefaultButton(window);
}

// As in a dialog: a focused button is the default one; elsewhere the form's default button is.
platform::HWND TWin32Backend::DefaultButtonNow(TFormWindow& window) const {
  ::HWND focus = GetFocus();
  TControl* focused = window.ControlOf(focus);
  if (focused && focused->Kind() == TControlKind::Button) return Handle(focus);
  ::HWND def = Hwnd(DefaultButtonOf(window));
  return def && IsWindowVisible(def) && IsWindowEnabled(def) ? Handle(def) : 0;
}

// The default frame follows the focus. Kept after the system's own focus code has run, which sets the
// button styles by its own reckoning.
void TWin32Backend::MarkDefaultButton(TFormWindow& window) {
  ::HWND wanted = Hwnd(DefaultButtonNow(window));
  for (auto& [handle, control] : window.Controls) {
    if (control->Kind() != TControlKind::Button) continue;
    LONG style = GetWindowLongW(handle, GWL_STYLE) & BS_TYPEMASK;
    LONG want = handle == wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (style != want) SendMessageW(handle, BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
  }
}

// Enter on a focused push button presses that button. IsDialogMessage would ask the window for its
// default button instead, and Wine's answer depends on the styles its focus code has just rewritten.
bool TWin32Backend::PressFocusedButton(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
  ::HWND focus = GetFocus();
  if (!focus || focus != msg.hwnd) return false;
  TFormWindow* window = WindowOf(Handle(GetParent(focus)));
  TControl* control = window ? window->ControlOf(focus) : nullptr;
  if (!control || control->Kind() != TControlKind::Button || !IsWindowEnabled(focus)) return false;
  SendMessageW(window->Window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
               reinterpret_cast<LPARAM>(focus));
  return true;
}

platform::HWND TWin32Backend::DefaultButtonOf(TFormWindow& window) const {
  for (auto& [handle, control] : window.Controls)
    if (control->Kind() == TControlKind::Button && static_cast<TButton*>(control)->Default) return Handle(handle);
  return 0;
}

void TWin32Backend::RunMessageLoop(TApplication& app) {
  MSG msg;
  while (!app.Terminated() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    TFormWindow* window = root ? WindowOf(Handle(root)) : nullptr;
    if (!window || !(PressFocusedButton(msg) || IsDialogMessageW(root, &msg))) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The window may be gone: the message may have been the one that closed it.
    if (TFormWindow* still = WindowOf(Handle(root))) MarkDefaultButton(*still);
  }
}

void TWin32Backend::PostQuit(TApplication&) { PostQuitMessage(0); }

int TWin32Backend::MessageDialog(TApplication&, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                 int) {
  UINT style = MB_TASKMODAL;  // owned by no window and centred on the screen; the program's windows wait
  const char* caption = "Information";
  switch (type) {
    case TMsgDlgType::Warning: caption = "Warning", style |= MB_ICONWARNING; break;
    case TMsgDlgType::Error: caption = "Error", style |= MB_ICONERROR; break;
    case TMsgDlgType::Information: caption = "Information", style |= MB_ICONINFORMATION; break;
    case TMsgDlgType::Confirmation: caption = "Confirm", style |= MB_ICONQUESTION; break;
  }
  bool yesNo = (buttons & mbYes) && (buttons & mbNo);
  if (yesNo) style |= (buttons & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
  else if ((buttons & mbOK) && (buttons & mbCancel)) style |= MB_OKCANCEL;
  else style |= MB_OK;
  ::HWND before = GetActiveWindow();
  int answer = MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), style);
  if (before && IsWindow(before)) SetActiveWindow(before);
  // The system's answers IDOK, IDCANCEL, IDYES and IDNO are the library's modal results.
  return answer;
}

bool TWin32Backend::HighContrast() const { return SystemHighContrast(); }

platform::HWND TWin32Backend::ControlHandle(const TForm& form, const TControl& control) const {
  TFormWindow* window = WindowOf(form);
  return window ? Handle(window->HandleOf(&control)) : 0;
}

TFormWindow* TWin32Backend::WindowOf(platform::HWND handle) const {
  auto it = FWindows.find(handle);
  return it == FWindows.end() ? nullptr : it->second.get();
}

TFormWindow* TWin32Backend::WindowOf(const TForm& form) const {
  for (auto& [handle, window] : FWindows)
    if (window->Form == &form && window->Window) return window.get();
  return nullptr;
}

void TWin32Backend::RunHandler(const std::function<void()>& handler) {
  if (FApp) FApp->Dispatch(handler);
  else handler();
}

// --- Messages of a form window

std::intptr_t TWin32Backend::FormMessage(TFormWindow& window, unsigned message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
  ::HWND hwnd = window.Window;
  switch (message) {
    case WM_COMMAND: OnCommand(window, LOWORD(wParam), HIWORD(wParam), static_cast<platform::HWND>(lParam)); return 0;
    case DM_GETDEFID: {
      // IsDialogMessage and the system's focus code ask which button Enter presses; a plain window answers.
      ::HWND def = Hwnd(DefaultButtonNow(window));
      return def ? MAKELONG(GetDlgCtrlID(def), DC_HASDEFID) : 0;
    }
    case WM_ACTIVATE:
      if (!hwnd) break;
      OnActivate(window, LOWORD(wParam) != WA_INACTIVE, HIWORD(wParam) != 0);
      return 0;
    case WM_SETFOCUS:
      // The window itself never keeps the focus: it goes on to its control, as a dialog's does.
      OnActivate(window, true, false);
      return 0;
    case WM_CTLCOLORSTATIC: {
      if (HighContrast()) break;  // the system's own colours: its window text on its face
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<std::intptr_t>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CTLCOLOREDIT: {
      if (HighContrast()) break;
      LRESULT brush = DefWindowProcW(hwnd, message, wParam, lParam);
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      return brush;
    }
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      // A scheme switched on or off while the window is open: every control is painted again in its colours.
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      break;
    case WM_CLOSE:
      // The title bar, the system menu and Alt+F4: the form decides, the system does not destroy it.
      OnClose(window);
      return 0;
    case WM_SYSCOMMAND:
      // The form has no task-bar button to come back from: its minimise box minimises the application.
      if ((wParam & 0xFFF0) == SC_MINIMIZE && FAppHandle) {
        MinimizeApplication();
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void TWin32Backend::OnCommand(TFormWindow& window, int id, int code, platform::HWND control) {
  ::HWND handle = Hwnd(control);
  if (!handle) handle = GetDlgItem(window.Window, id);  // IsDialogMessage's Esc sends IDCANCEL with no window
  TControl* target = window.ControlOf(handle);
  if (!target) return;
  switch (target->Kind()) {
    case TControlKind::Edit:
      if (code == EN_SETFOCUS) OnControlFocused(window, control);
      if (code == EN_CHANGE) OnEditChanged(window, static_cast<TEdit&>(*target), control);
      break;
    case TControlKind::Button:
      if (code == BN_SETFOCUS) OnControlFocused(window, control);
      if (code == BN_CLICKED && target->Visible() && IsWindowEnabled(handle)) static_cast<TButton*>(target)->Click();
      break;
    default: break;
  }
}

void TWin32Backend::OnControlFocused(TFormWindow& window, platform::HWND control) {
  if (FApplying) return;
  TControl* target = window.ControlOf(Hwnd(control));
  if (!target || window.Form->ActiveControl() == target) return;
  // The user or the dialog keys moved the focus: the form learns of it as if it had moved it itself.
  RunHandler([&] { window.Form->FocusControl(target); });
}

void TWin32Backend::OnEditChanged(TFormWindow&, TEdit& edit, platform::HWND handle) {
  if (FApplying) return;
  DWORD start = 0, end = 0;
  SendMessageW(Hwnd(handle), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const TWideText typed = WideWindowText(Hwnd(handle));
  const std::string text = Narrow(typed.View());
  const int caret = platform::win32::CharsBefore(typed.View(), static_cast<int>(end));
  // Like every input, typing reaches the library only while the application runs.
  RunHandler([&] { edit.UserEdited(text, caret); });
  const TWideText shown = Wide(text);
  if (shown != typed && IsWindow(Hwnd(handle))) {
    // A character code page 1252 has no place for became '?': the field shows what the program will use.
    bool wasApplying = FApplying;
    FApplying = true;
    SetWindowTextW(Hwnd(handle), shown.c_str());
    SendMessageW(Hwnd(handle), EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(caret));
    FApplying = wasApplying;
  }
}

void TWin32Backend::OnActivate(TFormWindow& window, bool active, bool minimized) {
  if (!active) {
    ::HWND focus = GetFocus();
    if (focus && IsChild(window.Window, focus)) window.SavedFocus = focus;
    return;
  }
  if (minimized) return;
  ::HWND target = window.SavedFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target) || !IsWindowEnabled(target))
    target = window.HandleOf(window.Form->ActiveControl());
  if (!target || !IsWindowVisible(target)) target = GetNextDlgTabItem(window.Window, nullptr, FALSE);
  if (target && GetFocus() != target) SetFocus(target);
}

void TWin32Backend::OnClose(TFormWindow& window) {
  RunHandler([&] { window.Form->Close(); });
}

// --- Messages of the application window

std::intptr_t TWin32Backend::AppMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  ::HWND hwnd = Hwnd(FAppHandle);
  switch (message) {
    case WM_ENABLE:
      // A modal box owned by the application window disables it: the forms wait with it, as in a dialog.
      if (wParam) EnableForms();
      else DisableForms();
      return 0;
    case WmReactivate:
      if (WindowOf(FActiveBeforeBox)) SetActiveWindow(Hwnd(FActiveBeforeBox));
      FActiveBeforeBox = 0;
      return 0;
    case WM_SYSCOMMAND:
      // The task-bar button: minimising takes the forms off the screen, restoring brings them back.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: MinimizeApplication(); return 0;
        case SC_RESTORE: RestoreApplication(); return 0;
        default: break;
      }
      break;
    case WM_ACTIVATE:
      // The application window is never the one to work in: its activation goes on to a form.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) PostMessageW(hwnd, WmActivateForm, 0, 0);
      return 0;
    case WmActivateForm:
      if (GetActiveWindow() == hwnd && IsWindowEnabled(hwnd)) ActivateAForm();
      return 0;
    default: break;
  }
  return hwnd ? DefWindowProcW(hwnd, message, wParam, lParam) : 0;
}

void TWin32Backend::MinimizeApplication() {
  ::HWND app = Hwnd(FAppHandle);
  if (IsIconic(app)) return;
  for (auto& [handle, window] : FWindows)
    if (window->Window && IsWindowVisible(window->Window)) {
      FHiddenByMinimize.push_back(handle);
      ShowWindow(window->Window, SW_HIDE);
    }
  DefWindowProcW(app, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void TWin32Backend::RestoreApplication() {
  ::HWND app = Hwnd(FAppHandle);
  DefWindowProcW(app, WM_SYSCOMMAND, SC_RESTORE, 0);
  std::vector<platform::HWND> hidden;
  hidden.swap(FHiddenByMinimize);
  for (platform::HWND handle : hidden)
    if (TFormWindow* window = WindowOf(handle)) ShowWindow(window->Window, SW_SHOW);
  ActivateAForm();
}

// The main form, else any visible and enabled form, becomes the active window.
void TWin32Backend::ActivateAForm() {
  ::HWND target = nullptr;
  TFormWindow* main = FApp && FApp->MainForm ? WindowOf(*FApp->MainForm) : nullptr;
  if (main && IsWindowVisible(main->Window) && IsWindowEnabled(main->Window)) target = main->Window;
  for (auto& [handle, window] : FWindows)
    if (!target && window->Window && IsWindowVisible(window->Window) && IsWindowEnabled(window->Window))
      target = window->Window;
  if (target) SetActiveWindow(target);
}

void TWin32Backend::DisableForms() {
  ::HWND active = GetActiveWindow();
  FActiveBeforeBox = WindowOf(Handle(active)) ? Handle(active) : 0;
  for (auto& [handle, window] : FWindows)
    if (window->Window && IsWindowEnabled(window->Window)) {
      FDisabledByBox[handle] = true;
      EnableWindow(window->Window, FALSE);
    }
}

void TWin32Backend::EnableForms() {
  for (auto& [handle, disabled] : FDisabledByBox)
    if (WindowOf(handle)) EnableWindow(Hwnd(handle), TRUE);
  FDisabledByBox.clear();
  // The box is still on the screen: the window active before it is activated once it has gone.
  if (FActiveBeforeBox) PostMessageW(Hwnd(FAppHandle), WmReactivate, 0, 0);
}

}  // namespace vcl::win32
