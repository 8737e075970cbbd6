/*
 * Checks input bytes against the promised length and passes buffered output to the writer,
 * refusing further writes after one fails.
 */
#include "lz/LzStream.h"

#include <cstring>

namespace lz::detail {

TStatus TPackInput::Read(uint8_t* at, size_t room, size_t& got) {
  got = 0;
  const ptrdiff_t n = FReader.Read(at, room);
  if (n < 0 || static_cast<size_t>(n) > room) return TStatus::ReadError;
  if (n == 0) {
    FAtEnd = true;
    return TStatus::Ok;
  }
  got = static_cast<size_t>(n);
  FTaken += got;
  // FTaken is 64-bit, so one byte past a promise of 0xFFFFFFFF compares greater instead of
  // wrapping to 0.
  return FTaken > FPromised ? TStatus::Damaged : TStatus::Ok;
}

bool TTokenWriter::Flush() {
  if (FBroken) return false;
  if (FLen > 0 && !FWriter.Write(FBuf, FLen)) {
    FBroken = true;
    return false;
  }
  FAccepted += FLen;
  FLen = 0;
  return true;
}

}  // namespace lz::detail
