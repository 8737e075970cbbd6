// Windows bitmaps and icons decoded into RGBA pixels, for a toolkit that reads neither from memory.
#pragma once

#include <cstdint>
#include <vector>

namespace vcl::fltk {

struct TRgbaImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // rows top-down, 4 bytes a pixel: red, green, blue, alpha
};

// A bitmap file (BITMAPFILEHEADER onwards), uncompressed, 1, 4, 8 or 24 bits a pixel. False for anything
// else or anything cut short; `image` is then left empty.
bool DecodeBitmapFile(const std::vector<std::uint8_t>& file, TRgbaImage& image);

// The picture at `width` x `height` (both positive): each target pixel takes the source pixel under its
// centre, so that at a larger size every pixel becomes a block of whole pixels, with no blur.
TRgbaImage ScaledNearest(const TRgbaImage& image, int width, int height);

// Every image of an icon file that decodes (1, 4, 8, 24 or 32 bits a pixel); the mask's set bits become
// transparent pixels, and a 32-bit picture's own alpha counts where it has one.
std::vector<TRgbaImage> DecodeIconFile(const std::vector<std::uint8_t>& file);

}  // namespace vcl::fltk
