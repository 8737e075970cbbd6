/*
 * Asks the X server about a window through FLTK's display connection and turns the replies into
 * plain values: pixel counts and colours, properties, size hints and geometry. The window must
 * already be shown, since fl_xid gives its X id only then. Most functions call XSync first, so
 * that drawing and property requests still buffered in Xlib are carried out before the answer is
 * read; its False keeps queued events for FLTK.
 */
#include "XGrab.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>

int DarkPixels(Fl_Window& window, int x, int y, int w, int h) {
  XSync(fl_display, False);
  XImage* image = XGetImage(fl_display, fl_xid(&window), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
  // -1 keeps a failed grab apart from a rectangle with no dark pixel, which gives 0.
  if (!image) return -1;
  int dark = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      unsigned long p = XGetPixel(image, i, j);
      unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // The sum of the channels decides, not each one: grey 0x606060 adds up to 288 and is not
      // dark, while pure red, at 255, is.
      if (r + g + b < 3 * 0x60) ++dark;
    }
  XDestroyImage(image);
  return dark;
}

std::vector<unsigned> WindowPixels(Fl_Window& window, int x, int y, int w, int h) {
  XSync(fl_display, False);
  XImage* image = XGetImage(fl_display, fl_xid(&window), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
  std::vector<unsigned> pixels;
  if (!image) return pixels;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) pixels.push_back(static_cast<unsigned>(XGetPixel(image, i, j) & 0xFFFFFF));
  XDestroyImage(image);
  return pixels;
}

bool TransientFor(Fl_Window& window, Fl_Window& owner) {
  ::Window to = 0;
  return XGetTransientForHint(fl_display, fl_xid(&window), &to) && to == fl_xid(&owner);
}

std::string TextProperty(Fl_Window& window, const char* name) {
  XSync(fl_display, False);
  Atom property = XInternAtom(fl_display, name, False), type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // The length limit counts 32-bit units, so up to 4 MiB is read.
  if (XGetWindowProperty(fl_display, fl_xid(&window), property, 0, 1 << 20, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Only at format 8 does count mean bytes; other formats leave the text empty, but their data
    // is still freed.
    if (format == 8) text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

bool SizeHints(Fl_Window& window, int& minW, int& minH, bool& hasMax) {
  XSync(fl_display, False);
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(fl_display, fl_xid(&window), &hints, &supplied)) return false;
  // The flags tell which hints were set; without PMinSize the minimum is reported as 0.
  minW = hints.flags & PMinSize ? hints.min_width : 0;
  minH = hints.flags & PMinSize ? hints.min_height : 0;
  hasMax = (hints.flags & PMaxSize) != 0;
  return true;
}

void ServerSize(Fl_Window& window, int& w, int& h) {
  XSync(fl_display, False);
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(fl_display, fl_xid(&window), &root, &x, &y, &width, &height, &border, &depth);
  w = static_cast<int>(width);
  h = static_cast<int>(height);
}
