// What the expander and the packers share: the window, a packer's input and the packed stream both packers
// write. Internal to the codec.
#pragma once

#include "lz/Lz.h"

namespace lz::detail {

// The LZSS window every expander starts from: all blanks, first byte written 16 places before its end.
constexpr size_t WindowSize = 4096;
constexpr size_t WindowMask = WindowSize - 1;
constexpr size_t WindowStart = 0xFF0;
constexpr uint8_t WindowFill = 0x20;
constexpr size_t MinMatch = 3;
constexpr size_t MaxMatch = 18;

constexpr int EndOfInput = -1;
constexpr int InputError = -2;

// A packer's input: the length its header promises, and not a byte more. A reader that claims more than it
// was given room for is as broken as one that reports an error.
class TPackInput {
 public:
  TPackInput(TReader& reader, uint32_t length) : FReader(reader), FPromised(length) {}

  // Up to `room` bytes at `at`, `got` of them; none at the end of the input, and Ended() from then on.
  // Damaged once more than the promised length came.
  TStatus Read(uint8_t* at, size_t room, size_t& got);
  bool Ended() const { return FAtEnd; }
  // As many bytes came as were promised.
  bool Whole() const { return FTaken == FPromised; }
  uint32_t Length() const { return FPromised; }

 private:
  TReader& FReader;
  const uint32_t FPromised;
  uint64_t FTaken = 0;
  bool FAtEnd = false;
};

// A match's two bytes: the low 8 bits of the window slot it copies from, then the high 4 beside its length
// less MinMatch. The end of the pair.
inline uint8_t* PutMatch(uint8_t* out, size_t slot, size_t len) {
  *out++ = uint8_t(slot);
  *out++ = uint8_t((slot >> 4 & 0xF0) | (len - MinMatch));
  return out;
}

// Where a packer's token loop puts its tokens, eight to a group, each group led by a control byte whose bit n
// is set when token n is a literal. The loop keeps it in a local while it runs: the bytes stored through its
// pointers could otherwise be any member, as far as the compiler knows, and every member would be read again
// after each of them.
struct TTokenCursor {
  uint8_t* Out;      // where the next byte goes
  uint8_t* Ctrl;     // the control byte of the open group
  unsigned Control;  // its bits so far
  unsigned Count;    // tokens in the open group; 0 when none is open

  void Literal(uint8_t b) {
    Open();
    Control |= 1u << Count;
    *Out++ = b;
  }
  void Match(size_t slot, size_t len) {
    Open();
    Out = PutMatch(Out, slot, len);
  }
  // A match already in its two bytes.
  void Match(const uint8_t* pair) {
    Open();
    *Out++ = pair[0];
    *Out++ = pair[1];
  }
  // After each token: true when it closed its group.
  bool Closed() {
    if (++Count < 8) return false;
    *Ctrl = uint8_t(Control);
    Count = 0;
    return true;
  }
  void Open() {
    if (Count != 0) return;
    Ctrl = Out++;
    Control = 0;
  }
};

// The packed stream: the header, then the tokens, written out in whole groups once FlushAt bytes or more are
// waiting.
class TTokenWriter {
 public:
  static constexpr size_t FlushAt = 64 * 1024;

  explicit TTokenWriter(TWriter& writer) : FWriter(writer) {}

  // First of all.
  void Header(const THeader& header) {
    WriteHeader(FBuf, header);
    FLen = HeaderSize;
  }
  // The token loop takes a cursor when it starts and gives it back when it stops.
  TTokenCursor Cursor() { return {FBuf + FLen, FBuf + FCtrlAt, FControl, FCount}; }
  void Keep(const TTokenCursor& c) {
    FLen = size_t(c.Out - FBuf);
    FCtrlAt = size_t(c.Ctrl - FBuf);
    FControl = c.Control;
    FCount = c.Count;
  }
  // With the cursor's group just closed: the waiting bytes written out once there are FlushAt of them. False
  // once a write failed.
  bool FlushFull(TTokenCursor& c) {
    if (size_t(c.Out - FBuf) < FlushAt) return true;
    FLen = size_t(c.Out - FBuf);
    c.Out = FBuf;
    return Flush();
  }
  // The open group closed as it stands and every byte written out; false once a write failed.
  bool Finish() {
    if (FCount > 0) FBuf[FCtrlAt] = uint8_t(FControl);
    return Flush();
  }
  uint64_t Written() const { return FAccepted; }

 private:
  bool Flush();

  TWriter& FWriter;
  uint8_t FBuf[FlushAt + 1 + 8 * 2];  // one group more than FlushAt - 1 bytes
  size_t FLen = 0;
  size_t FCtrlAt = 0;  // where the control byte of the open group goes
  unsigned FControl = 0;
  unsigned FCount = 0;
  uint64_t FAccepted = 0;
  bool FBroken = false;
};

}  // namespace lz::detail
