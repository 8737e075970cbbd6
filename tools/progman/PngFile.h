// A PNG file of RGBA pixels, written without a compression library: the image data go in deflate's stored
// blocks, which every PNG reader takes. An icon of 48 x 48 pixels is 9 KB so; nothing here needs smaller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace progman {

// `rgba`: rows top-down, 4 bytes a pixel (red, green, blue, alpha), width * height * 4 bytes. Empty for an
// image without pixels or whose size does not match.
std::string PngFile(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace progman
