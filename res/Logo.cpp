#include "res/Logo.h"

#include <cstddef>

extern const unsigned char LogoBytes[];
extern const std::size_t LogoBytesSize;

namespace res {

const std::vector<unsigned char>& LogoBitmap() {
  static const std::vector<unsigned char> bitmap(LogoBytes, LogoBytes + LogoBytesSize);
  return bitmap;
}

}  // namespace res
