/*
 * Copies each embedded byte array into a function-local static vector on the first call; later
 * calls return the same object, so the references outlive their callers.
 */
#include "res/Logo.h"

#include <cstddef>

extern const unsigned char LogoBytes[];
extern const std::size_t LogoBytesSize;
extern const unsigned char IconBytes[];
extern const std::size_t IconBytesSize;

namespace res {

const std::vector<unsigned char>& LogoBitmap() {
  static const std::vector<unsigned char> bitmap(LogoBytes, LogoBytes + LogoBytesSize);
  return bitmap;
}

const std::vector<unsigned char>& IconFile() {
  static const std::vector<unsigned char> icon(IconBytes, IconBytes + IconBytesSize);
  return icon;
}

}  // namespace res
