#include "LzStream.h"

#include <cstring>

namespace lz::detail {

int TByteSource::Refill() {
  if (State != 0) return State;
  const ptrdiff_t got = Reader.Read(Buf.data(), Buf.size());
  // A reader that claims more than it was given room for is as broken as
  // one that reports an error.
  if (got < 0 || static_cast<size_t>(got) > Buf.size()) {
    State = InputError;
    return State;
  }
  if (got == 0) {
    State = EndOfInput;
    return State;
  }
  Pos = 1;
  Len = static_cast<size_t>(got);
  return Buf[0];
}

size_t TByteSource::Take(uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    const int b = Next();
    if (b < 0) break;
    dst[done++] = static_cast<uint8_t>(b);
  }
  return done;
}

bool TByteSink::PutBlock(const uint8_t* p, size_t n) {
  while (n > 0) {
    if (Len == Buf.size() && !Flush()) return false;
    const size_t k = n < Buf.size() - Len ? n : Buf.size() - Len;
    std::memcpy(Buf.data() + Len, p, k);
    Len += k;
    p += k;
    n -= k;
  }
  return !Broken;
}

bool TByteSink::Flush() {
  if (Broken) return false;
  if (Len == 0) return true;
  if (!Writer.Write(Buf.data(), Len)) {
    Broken = true;
    return false;
  }
  Accepted += Len;
  Len = 0;
  return true;
}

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
