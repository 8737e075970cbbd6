/*
 * Decodes uncompressed Windows bitmaps and icons held in memory into RGBA pixels, top row first,
 * and scales such pictures. Both file readers check their own headers and leave the rest to
 * DecodeDib, telling it where the info header lies and how many rows to expect. There the sizes
 * and offsets taken from the data are compared with the buffer length before pixels are read. A
 * bitmap that fails gives false and an empty image; an icon picture that fails is left out of the
 * result.
 */
#include "vcl/fltk/DibImage.h"

#include <cstddef>
#include <cstdlib>

namespace vcl::fltk {

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
constexpr int MaxSide = 4096;  // far above any picture of the program; bounds the allocation

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t o) {
  return static_cast<std::uint32_t>(b[o]) | static_cast<std::uint32_t>(b[o + 1]) << 8 |
         static_cast<std::uint32_t>(b[o + 2]) << 16 | static_cast<std::uint32_t>(b[o + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t o) {
  return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8);
}
// Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 = 16
// bytes.
std::size_t Stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// A device-independent bitmap at `dib` (its BITMAPINFOHEADER), its pixels at `bits`. `rows` is the height of
// the colour part (an icon's header gives colour and mask together).
bool DecodeDib(const std::vector<std::uint8_t>& b, std::size_t dib, std::size_t bits, int rows, bool hasMask,
               TRgbaImage& image) {
  if (dib + InfoHeaderSize > b.size() || Le32(b, dib) < InfoHeaderSize) return false;
  auto width = static_cast<std::int32_t>(Le32(b, dib + 4));
  std::uint16_t depth = Le16(b, dib + 14);
  std::uint32_t compression = Le32(b, dib + 16);
  std::uint32_t used = Le32(b, dib + 32);
  bool topDown = rows < 0;
  int height = std::abs(rows);
  if (width <= 0 || width > MaxSide || height == 0 || height > MaxSide || compression != 0) return false;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return false;

  const bool direct = depth >= 24;
  // A stored count of 0 means the full palette, for example 16 entries at 4 bits.
  std::size_t colours = direct ? 0 : (used ? used : 1u << depth);
  if (!direct && colours > (1u << depth)) return false;
  std::size_t palette = dib + Le32(b, dib);
  if (palette + colours * 4 > b.size()) return false;
  // Icons pass 0, as their pixels follow the palette directly.
  if (bits == 0) bits = palette + colours * 4;
  std::size_t stride = Stride(width, depth);
  std::size_t maskStride = Stride(width, 1);
  std::size_t need = stride * static_cast<std::size_t>(height) + (hasMask ? maskStride * height : 0);
  // The first test keeps the unsigned subtraction in the second from wrapping around.
  if (bits > b.size() || b.size() - bits < need) return false;

  image.Width = width;
  image.Height = height;
  image.Pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom up unless the height is negative: of 3 rows, output row 0 comes from
    // stored row 2.
    int src = topDown ? y : height - 1 - y;
    std::size_t row = bits + stride * static_cast<std::size_t>(src);
    std::size_t mask = bits + stride * height + maskStride * static_cast<std::size_t>(src);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &image.Pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      if (direct) {
        const std::uint8_t* p = &b[row + static_cast<std::size_t>(x) * (depth / 8)];
        px[0] = p[2], px[1] = p[1], px[2] = p[0];
      } else {
        std::size_t bit = static_cast<std::size_t>(x) * depth;
        // The leftmost pixel sits in the high bits: at depth 4, x = 1 starts at bit 4, the shift
        // is 8 - 4 - 4 = 0, and the low half of byte 0 is read.
        unsigned index = (b[row + bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        // A shortened palette may not cover the index; entry 0 exists because colours is at least
        // 1 here.
        if (index >= colours) index = 0;
        const std::uint8_t* p = &b[palette + index * 4];
        px[0] = p[2], px[1] = p[1], px[2] = p[0];
      }
      bool transparent = hasMask && (b[mask + x / 8] & (0x80 >> (x % 8)));
      px[3] = transparent ? 0 : 255;
    }
  }
  // 32 bits a pixel carry their own alpha (the mask then only serves old systems); a picture whose alpha
  // is zero throughout has none and keeps the mask's.
  if (depth == 32) {
    bool anyAlpha = false;
    // Only the presence of a nonzero alpha matters here, so the rows are scanned in stored order.
    for (int y = 0; y < height && !anyAlpha; ++y) {
      std::size_t row = bits + stride * static_cast<std::size_t>(y);
      for (int x = 0; x < width && !anyAlpha; ++x) anyAlpha = b[row + static_cast<std::size_t>(x) * 4 + 3] != 0;
    }
    if (anyAlpha)
      for (int y = 0; y < height; ++y) {
        int src = topDown ? y : height - 1 - y;
        std::size_t row = bits + stride * static_cast<std::size_t>(src);
        for (int x = 0; x < width; ++x)
          image.Pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3] =
              b[row + static_cast<std::size_t>(x) * 4 + 3];
      }
  }
  return true;
}

}  // namespace

bool DecodeBitmapFile(const std::vector<std::uint8_t>& file, TRgbaImage& image) {
  image = {};
  if (file.size() < FileHeaderSize + InfoHeaderSize || file[0] != 'B' || file[1] != 'M') return false;
  std::size_t bits = Le32(file, 10);
  // DecodeDib takes 0 to mean that the pixels follow the palette, so a file giving 0 is refused
  // before it gets there.
  if (bits == 0) return false;
  auto height = static_cast<std::int32_t>(Le32(file, FileHeaderSize + 8));
  // The magnitude of this value does not fit an int, so std::abs in DecodeDib could not handle it.
  if (height == INT32_MIN) return false;
  TRgbaImage decoded;
  if (!DecodeDib(file, FileHeaderSize, bits, height, false, decoded)) return false;
  image = std::move(decoded);
  return true;
}

TRgbaImage ScaledNearest(const TRgbaImage& image, int width, int height) {
  TRgbaImage scaled;
  if (width <= 0 || height <= 0 || image.Width <= 0 || image.Height <= 0) return scaled;
  scaled.Width = width;
  scaled.Height = height;
  scaled.Pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Samples at the middle of the target pixel: from 4 rows to 2, y = 0 gives 4 / 4 = 1 and y = 1
    // gives 12 / 4 = 3. The result stays below image.Height, and computing in long long keeps the
    // products from overflowing an int.
    int sy = static_cast<int>((2LL * y + 1) * image.Height / (2LL * height));
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>((2LL * x + 1) * image.Width / (2LL * width));
      const std::uint8_t* from = &image.Pixels[(static_cast<std::size_t>(sy) * image.Width + sx) * 4];
      std::uint8_t* to = &scaled.Pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int i = 0; i < 4; ++i) to[i] = from[i];
    }
  }
  return scaled;
}

std::vector<TRgbaImage> DecodeIconFile(const std::vector<std::uint8_t>& file) {
  std::vector<TRgbaImage> images;
  if (file.size() < 6 || Le16(file, 0) != 0 || Le16(file, 2) != 1) return images;
  std::size_t count = Le16(file, 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * i;
    // Later entries lie further on, so the first one cut off by the end of the file ends the
    // search.
    if (entry + 16 > file.size()) break;
    std::size_t offset = Le32(file, entry + 12);
    if (offset > file.size() || file.size() - offset < InfoHeaderSize) continue;
    auto doubled = static_cast<std::int32_t>(Le32(file, offset + 8));
    // A height of 64 stands for 32 colour rows and 32 mask rows; an odd or non-positive one cannot
    // be halved that way.
    if (doubled <= 0 || doubled % 2) continue;
    TRgbaImage image;
    if (DecodeDib(file, offset, 0, doubled / 2, true, image)) images.push_back(std::move(image));
  }
  return images;
}

}  // namespace vcl::fltk
