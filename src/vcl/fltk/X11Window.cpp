/*
 * Talks to the X server over FLTK's own connection, for windows FLTK has created. The window
 * functions check shown() first, directly or through Viewable, because fl_xid has no X window to
 * give before that. Requests that need no answer end in XFlush, which only sends them;
 * PlaceFrameAt, WaitViewable and SyncDisplay use XSync to wait for the server, and its False
 * argument keeps FLTK's queued events.
 */
#include "vcl/fltk/X11Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vcl::fltk {

namespace {

// IsViewable needs every ancestor mapped too, so a client mapped inside a still unmapped frame
// does not count.
bool Viewable(Fl_Window& window) {
  if (!window.shown()) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(fl_display, fl_xid(&window), &attributes)) return false;
  return attributes.map_state == IsViewable;
}

}  // namespace

bool WaitViewable(Fl_Window& window, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    XSync(fl_display, False);
    if (Viewable(window)) return true;
    // Tested after the check, so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PlaceFrameAt(Fl_Window& window, int x, int y) {
  if (!window.shown()) return;
  ::Window client = fl_xid(&window), top = client, root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  // The frame is the client's ancestor just below the root.
  for (;;) {
    if (!XQueryTree(fl_display, top, &root, &parent, &children, &count)) return;
    if (children) XFree(children);
    // Without a reparenting window manager the first parent is the root: top stays the client and
    // the offset added below is 0.
    if (parent == root || parent == 0) break;
    top = parent;
  }
  int frameX = 0, frameY = 0, clientX = 0, clientY = 0;
  ::Window child = 0;
  XTranslateCoordinates(fl_display, top, root, 0, 0, &frameX, &frameY, &child);
  XTranslateCoordinates(fl_display, client, root, 0, 0, &clientX, &clientY, &child);
  if (frameX == x && frameY == y) return;
  // The position given is the client's, so the decoration's offset is added: a frame at 100,100
  // with its client at 104,124 and a target of 0,0 gives position(4, 24).
  window.position(x + (clientX - frameX), y + (clientY - frameY));
  XSync(fl_display, False);
}

void GiveFocus(Fl_Window& window) {
  // Focus on a window that is not viewable is an X error; the caller may be racing the window manager.
  if (!Viewable(window)) return;
  XSetInputFocus(fl_display, fl_xid(&window), RevertToParent, CurrentTime);
  XFlush(fl_display);
}

void SetTransientFor(Fl_Window& window, Fl_Window& owner) {
  if (!window.shown() || !owner.shown()) return;
  XSetTransientForHint(fl_display, fl_xid(&window), fl_xid(&owner));
  XFlush(fl_display);
}

void SetSingleBorderHints(Fl_Window& window) {
  if (!window.shown()) return;
  // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
  enum : long { HintsFunctions = 1, HintsDecorations = 2 };
  enum : long { FuncResize = 2, FuncMove = 4, FuncMinimize = 8, FuncMaximize = 16, FuncClose = 32 };
  enum : long { DecorBorder = 2, DecorTitle = 8, DecorMenu = 16, DecorMinimize = 32, DecorMaximize = 64 };
  // Xlib reads format 32 data as an array of long, even where long has 64 bits. The first word
  // marks the next two as valid; they come to 62 and 122.
  long hints[5] = {HintsFunctions | HintsDecorations, FuncResize | FuncMove | FuncMinimize | FuncMaximize | FuncClose,
                   DecorBorder | DecorTitle | DecorMenu | DecorMinimize | DecorMaximize, 0, 0};
  Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), property, property, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(fl_display);
}

bool Maximised(Fl_Window& window) {
  if (!window.shown()) return false;
  Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
  Atom vert = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  Atom horz = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool maximised = false;
  if (XGetWindowProperty(fl_display, fl_xid(&window), state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (atoms[i] == vert || atoms[i] == horz) maximised = true;
    XFree(data);
  }
  return maximised;
}

void RequestSize(Fl_Window& window, int w, int h) {
  if (!window.shown()) return;
  // Both sizes must be positive: X refuses a zero one with BadValue, and a negative one would wrap
  // to a huge unsigned.
  XResizeWindow(fl_display, fl_xid(&window), static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFlush(fl_display);
}

void SetTextProperty(Fl_Window& window, const char* name, const std::string& utf8) {
  if (!window.shown()) return;
  Atom property = XInternAtom(fl_display, name, False);
  Atom type = XInternAtom(fl_display, "UTF8_STRING", False);
  // Format 8 counts bytes, so the length is size() without a terminator; empty text leaves the
  // property present but empty.
  XChangeProperty(fl_display, fl_xid(&window), property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XFlush(fl_display);
}

double ScreenDpi() {
  // XGetDefault needs an open display, and no window may have been shown yet. The string it
  // returns belongs to Xlib and is not freed.
  fl_open_display();
  const char* dpi = XGetDefault(fl_display, "Xft", "dpi");
  double value = dpi ? std::atof(dpi) : 0.0;
  // A missing or unparsable setting has become 0 and gives 96, as does 20; 144 passes through.
  return value >= 48.0 && value <= 480.0 ? value : 96.0;
}

void SyncDisplay() { XSync(fl_display, False); }

}  // namespace vcl::fltk
