// A witness from outside the program: finds the setup window of a running INSTALL.EXE and checks its
// layout on this screen against the window's rule. The font keeps its 8 points on the screen's
// resolution; where its text height there differs from the 13 pixels of the design, the client area and
// every control are the design's lengths times the ratio of the two text heights, and the logo is its
// picture scaled to its new size, each of its pixels a block of whole pixels.
//
//   window_probe LOGO.BMP    prints every measure and "FAIL" beside each that breaks the rule; exit 1 then
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(const char* what, int got, int want) {
  std::printf("%-28s %5d  (rule %d)%s\n", what, got, want, got == want ? "" : "  FAIL");
  if (got != want) ++failures;
}

// MulDiv's rounding: to the nearest, halves away from zero.
int Rule(int design, int textHeight) { return MulDiv(design, textHeight, 13); }

struct TDesign {
  const char* Class;
  const char* Text;  // the text on show, code page 1252; empty for the logo
  int Left, Top, Width, Height;
};

// The layout of the form description at 96 pixels per inch.
const TDesign Layout[] = {
    {"Static", "", 60, 24, 227, 97},
    {"Static", "R\xE9pertoire d'installation d'AMVO 6:", 24, 160, 192, 13},
    {"Edit", nullptr, 24, 176, 309, 21},
    {"Button", "&D\xE9marrer", 24, 212, 89, 25},
    {"Button", "Annuler", 136, 212, 89, 25},
    {"Button", "&Aide", 244, 212, 89, 25},
};

struct TFound {
  HWND Window = nullptr;
  RECT Rect{};
};

struct TSearch {
  HWND Form;
  std::vector<HWND> Children;
};

BOOL CALLBACK Collect(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<TSearch*>(data);
  if (GetParent(child) == search->Form) search->Children.push_back(child);
  return TRUE;
}

RECT ClientRectOf(HWND form, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::vector<unsigned char> ReadFile(const char* name) {
  std::vector<unsigned char> bytes;
  if (FILE* f = std::fopen(name, "rb")) {
    unsigned char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
  }
  return bytes;
}

// The colour (0xRRGGBB) of the logo's pixel x, y; -1 when the file is no 4-bit bitmap.
int LogoPixel(const std::vector<unsigned char>& bmp, int x, int y) {
  if (bmp.size() < 54 + 64) return -1;
  auto le32 = [&](size_t o) { return bmp[o] | bmp[o + 1] << 8 | bmp[o + 2] << 16 | bmp[o + 3] << 24; };
  int width = le32(18), height = le32(22), bits = bmp[28] | bmp[29] << 8;
  if (bits != 4 || width <= x || height <= y) return -1;
  size_t stride = (static_cast<size_t>(width) * 4 + 31) / 32 * 4;
  size_t row = le32(10) + stride * static_cast<size_t>(height - 1 - y);
  if (row + stride > bmp.size()) return -1;
  int index = (bmp[row + x / 2] >> (x % 2 ? 0 : 4)) & 15;
  size_t entry = 14 + le32(14) + static_cast<size_t>(index) * 4;
  return bmp[entry + 2] << 16 | bmp[entry + 1] << 8 | bmp[entry];
}

// The logo as the screen shows it: each design pixel's block, read at its centre, is that pixel's colour.
void CheckLogoPixels(HWND logo, const std::vector<unsigned char>& bmp) {
  RECT r;
  GetWindowRect(logo, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, copy);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  int wrong = 0, checked = 0;
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 227; ++x) {
      int want = LogoPixel(bmp, x, y);
      if (want < 0) {
        ++wrong;
        continue;
      }
      int sx = (2 * x + 1) * w / (2 * 227), sy = (2 * y + 1) * h / (2 * 97);
      unsigned got = static_cast<unsigned*>(bits)[sy * w + sx] & 0xFFFFFF;
      ++checked;
      if (got != static_cast<unsigned>(want)) ++wrong;
    }
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(copy);
  ReleaseDC(nullptr, screen);
  std::printf("logo pixels at their blocks' centres: %d of %d differ%s\n", wrong, checked, wrong ? "  FAIL" : "");
  if (wrong || !checked) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_probe LOGO.BMP\n");
    return 2;
  }
  HWND form = nullptr;
  for (int i = 0; i < 100 && !(form = FindWindowA("TForm", "AMVO Setup")); ++i) Sleep(100);
  if (!form) {
    std::printf("no setup window  FAIL\n");
    return 1;
  }

  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  HFONT font = CreateFontA(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                           "MS Sans Serif");
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  int th = metrics.tmHeight;
  std::printf("screen %d pixels per inch; MS Sans Serif 8 points: height %d, text height %d\n", dpi,
              -MulDiv(8, dpi, 72), th);

  RECT frame, client;
  GetWindowRect(form, &frame);
  GetClientRect(form, &client);
  Check("window left", frame.left, 200);
  Check("window top", frame.top, 96);
  Check("client width", client.right, Rule(361, th));
  Check("client height", client.bottom, Rule(256, th));

  TSearch search{form, {}};
  EnumChildWindows(form, Collect, reinterpret_cast<LPARAM>(&search));
  bool used[16] = {};
  for (const TDesign& d : Layout) {
    HWND found = nullptr;
    for (size_t i = 0; i < search.Children.size() && i < 16 && !found; ++i) {
      HWND c = search.Children[i];
      char cls[32] = {}, text[128] = {};
      GetClassNameA(c, cls, sizeof cls);
      GetWindowTextA(c, text, sizeof text);
      bool isBitmap = (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
      if (used[i] || lstrcmpiA(cls, d.Class) != 0) continue;
      if (!lstrcmpiA(cls, "Static") && isBitmap != (d.Text[0] == 0)) continue;
      if (d.Text && d.Text[0] && std::string(text) != d.Text) continue;
      used[i] = true;
      found = c;
    }
    std::string name = std::string(d.Class) + (d.Text && d.Text[0] ? std::string(" ") + d.Text : d.Text ? " logo" : "");
    if (!found) {
      std::printf("%s: not found  FAIL\n", name.c_str());
      ++failures;
      continue;
    }
    RECT r = ClientRectOf(form, found);
    std::printf("%s\n", name.c_str());
    Check("  left", r.left, Rule(d.Left, th));
    Check("  top", r.top, Rule(d.Top, th));
    Check("  height", r.bottom - r.top, Rule(d.Height, th));
    if (!lstrcmpA(d.Class, "Static") && d.Text[0]) {
      // The label sizes itself to its text: no narrower than the text in the font, at most a pixel of the
      // design wider.
      SIZE extent{};
      GetTextExtentPoint32A(screen, d.Text, lstrlenA(d.Text), &extent);
      int width = r.right - r.left;
      bool fits = width >= extent.cx && width <= extent.cx + Rule(1, th) + 1;
      std::printf("  width %d for a text %ld wide%s\n", width, extent.cx, fits ? "" : "  FAIL");
      if (!fits) ++failures;
    } else {
      Check("  width", r.right - r.left, Rule(d.Width, th));
    }
    if (d.Text && !d.Text[0]) CheckLogoPixels(found, ReadFile(argv[1]));
  }
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  std::printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
