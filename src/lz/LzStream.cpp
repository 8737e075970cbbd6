#include "LzStream.h"

#include <cstring>

namespace lz::detail {

TStatus TPackInput::Read(uint8_t* at, size_t room, size_t& got) {
  got = 0;
  const ptrdiff_t n = Reader.Read(at, room);
  if (n < 0 || static_cast<size_t>(n) > room) return TStatus::ReadError;
  if (n == 0) {
    AtEnd = true;
    return TStatus::Ok;
  }
  got = static_cast<size_t>(n);
  Taken += got;
  return Taken > Promised ? TStatus::Damaged : TStatus::Ok;
}

bool TTokenWriter::Flush() {
  if (Broken) return false;
  if (Len > 0 && !Writer.Write(Buf, Len)) {
    Broken = true;
    return false;
  }
  Accepted += Len;
  Len = 0;
  return true;
}

}  // namespace lz::detail
