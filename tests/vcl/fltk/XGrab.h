// Reads back what the X server shows, apart from the tests' FLTK code (Xlib's macros stay in XGrab.cpp).
#pragma once

#include <string>
#include <vector>

class Fl_Window;

// Pixels darker than mid-grey in a rectangle of the window, as the server has it now.
int DarkPixels(Fl_Window& window, int x, int y, int w, int h);
// The colours (0xRRGGBB) of a rectangle of the window as the server has it now, row by row; empty when
// the server gives none.
std::vector<unsigned> WindowPixels(Fl_Window& window, int x, int y, int w, int h);
// The name of the window manager's transient-for owner of `window` matches `owner`.
bool TransientFor(Fl_Window& window, Fl_Window& owner);
// A UTF8_STRING (or STRING) property of the window; empty when it has none.
std::string TextProperty(Fl_Window& window, const char* name);
// The window's WM_NORMAL_HINTS: its minimum size, and whether it sets a maximum one.
bool SizeHints(Fl_Window& window, int& minW, int& minH, bool& hasMax);
// The window's size as the X server has it now.
void ServerSize(Fl_Window& window, int& w, int& h);
