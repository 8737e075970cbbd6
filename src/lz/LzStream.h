// Buffered byte access over TReader / TWriter, shared by the expander and the
// packer. Internal to the codec.
#pragma once

#include "Lz.h"

#include <array>

namespace lz::detail {

// The LZSS window every expander starts from: all blanks, first byte written
// 16 places before its end.
constexpr size_t WindowSize = 4096;
constexpr size_t WindowMask = WindowSize - 1;
constexpr size_t WindowStart = 0xFF0;
constexpr uint8_t WindowFill = 0x20;
constexpr size_t MinMatch = 3;
constexpr size_t MaxMatch = 18;

constexpr size_t StreamBufSize = 32 * 1024;
constexpr int EndOfInput = -1;
constexpr int InputError = -2;

class TByteSource {
 public:
  explicit TByteSource(TReader& reader) : Reader(reader) {}

  // The next byte, EndOfInput or InputError. Both ends are sticky: once the
  // reader said "end" or failed, it is not asked again.
  int Next() { return Pos < Len ? Buf[Pos++] : Refill(); }

  // Up to n bytes into dst; fewer only at the end or on an error (Failed()).
  size_t Take(uint8_t* dst, size_t n);
  bool Failed() const { return State == InputError; }

 private:
  int Refill();

  TReader& Reader;
  std::array<uint8_t, StreamBufSize> Buf;
  size_t Pos = 0;
  size_t Len = 0;
  int State = 0;
};

class TByteSink {
 public:
  explicit TByteSink(TWriter& writer) : Writer(writer) {}

  // False once a write failed; nothing more reaches the writer after that.
  bool Put(uint8_t b) {
    if (Len == Buf.size() && !Flush()) return false;
    Buf[Len++] = b;
    return true;
  }
  bool PutBlock(const uint8_t* p, size_t n);
  bool Flush();
  bool Failed() const { return Broken; }
  uint64_t Written() const { return Accepted; }

 private:
  TWriter& Writer;
  std::array<uint8_t, StreamBufSize> Buf;
  size_t Len = 0;
  uint64_t Accepted = 0;
  bool Broken = false;
};

}  // namespace lz::detail
