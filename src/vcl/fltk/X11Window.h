// The few things the backend asks of X11 directly, where FLTK 1.3 has no call for them. Kept apart so
// that Xlib's macros (None, Status, Bool...) never meet the library's headers.
#pragma once

#include <string>

class Fl_Window;

namespace vcl::fltk {

// Waits, without dispatching any event, until the window is viewable (mapped by the window manager,
// if any); false when it is not within `seconds`.
bool WaitViewable(Fl_Window& window, double seconds);
// Moves a shown window so that its outer frame (the window manager's, if any) has its corner at x, y, as
// Windows places a window. FLTK asks the window manager to keep the client's corner where it was given.
void PlaceFrameAt(Fl_Window& window, int x, int y);
// Gives the window the keyboard focus, as Windows activates a window it has just shown.
void GiveFocus(Fl_Window& window);
// Makes `window` transient for `owner` (the window manager keeps it above its owner).
void SetTransientFor(Fl_Window& window, Fl_Window& owner);
// The title bar of a single-border window, as Windows gives it: system menu, minimise, maximise and
// close, and no resize handles. The functions keep resizing, which window managers such as openbox ask
// of a window before they offer to maximise it; the window itself undoes any resize but a maximise.
void SetSingleBorderHints(Fl_Window& window);
// The window manager shows the window maximised, in either direction.
bool Maximised(Fl_Window& window);
// Asks for the window's client area to be w x h again.
void RequestSize(Fl_Window& window, int w, int h);
// Sets a UTF8_STRING property of a shown window.
void SetTextProperty(Fl_Window& window, const char* name, const std::string& utf8);
// The property that holds a message box's whole text.
inline constexpr char BoxTextProperty[] = "_SETUP_BOX_TEXT";
// Pixels per inch the desktop asks fonts to be drawn at (Xft.dpi); 96 when it says nothing.
double ScreenDpi();
// Everything sent to the X server so far has been carried out.
void SyncDisplay();

}  // namespace vcl::fltk
