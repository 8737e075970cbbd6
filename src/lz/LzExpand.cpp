#include <cstring>
#include <memory>

#include "lz/Lz.h"
#include "lz/LzStream.h"

namespace lz {

using namespace detail;

namespace {

constexpr size_t InBufSize = 64 * 1024;
// Large enough to keep system calls rare, small enough to stay in the cache next to the window that precedes
// it.
constexpr size_t OutBlock = 64 * 1024;
constexpr size_t GroupIn = 1 + 8 * 2;      // a control byte and eight matches
constexpr size_t GroupOut = 8 * MaxMatch;  // eight longest matches
constexpr size_t OutSlack = 32;            // a fixed-size copy may run past its token
constexpr size_t InSlack = 32;             // a literal is copied as a fixed-size block too

// The input buffer of the expander: whole groups are decoded straight out of it, and only the few bytes at a
// refill are handled one by one.
class TInput {
 public:
  // The bytes past the data are read (and then ignored) by the fixed-size copies, so they must be defined.
  explicit TInput(TReader& reader) : FReader(reader) { std::memset(FBuf, 0, sizeof FBuf); }

  size_t Avail() const { return FLen - FPos; }
  const uint8_t* Data() const { return FBuf + FPos; }
  void Skip(size_t n) { FPos += n; }
  bool Failed() const { return FState == InputError; }

  // Tops the buffer up to at least `want` bytes unless the reader ends or fails first. Both ends are sticky:
  // the reader is not asked again.
  void Want(size_t want) {
    if (Avail() >= want || FState != 0) return;
    std::memmove(FBuf, FBuf + FPos, Avail());
    FLen -= FPos;
    FPos = 0;
    while (FLen < want && FState == 0) {
      const ptrdiff_t got = FReader.Read(FBuf + FLen, InBufSize - FLen);
      // A reader that claims more than it was given room for is as broken as one that reports an error.
      if (got < 0 || size_t(got) > InBufSize - FLen) FState = InputError;
      else if (got == 0) FState = EndOfInput;
      else FLen += size_t(got);
    }
  }

  // The next byte, EndOfInput or InputError.
  int Next() {
    if (FPos == FLen) Want(1);
    return FPos < FLen ? FBuf[FPos++] : FState;
  }

 private:
  TReader& FReader;
  uint8_t FBuf[InBufSize + InSlack];
  size_t FPos = 0;
  size_t FLen = 0;
  int FState = 0;
};

// The window is the 4096 bytes just before the output block, in one flat buffer: a match is a plain copy from
// a fixed distance back, and the block goes to the writer without another copy. The blanks every expander
// starts with are the first window.
class TExpander {
 public:
  TExpander(TInput& in, TWriter& out, uint32_t expected) : FIn(in), FOut(out), FExpected(expected) {
    std::memset(FWin, WindowFill, WindowSize);
  }

  TResult Run() {
    TStatus s = Decode();
    // What was decoded before a failure still goes out, so Written tells the caller how far the stream was
    // good.
    if (s != TStatus::WriteError && !Flush() && s == TStatus::Ok) s = TStatus::WriteError;
    return {s, FAccepted};
  }

 private:
  TStatus Decode() {
    for (;;) {
      if (FPos >= WindowSize + OutBlock && !FlushAndSlide()) return TStatus::WriteError;
      FIn.Want(GroupIn);
      TStatus s;
      if (const size_t n = SafeGroups()) FastGroups(n);
      else if (!CheckedGroup(s)) return s;
    }
  }

  // How many whole groups may be decoded with no check per byte: each has its input at hand, stays within the
  // promised length, and starts inside the output block.
  size_t SafeGroups() const {
    const size_t byInput = FIn.Avail() / GroupIn;
    const uint64_t byLength = (FExpected - FProduced) / GroupOut;
    const size_t byBlock = (WindowSize + OutBlock - FPos + GroupOut - 1) / GroupOut;
    size_t n = byInput < byBlock ? byInput : byBlock;
    return byLength < n ? size_t(byLength) : n;
  }

  // Slot of the ring window that FWin[i] stands for.
  size_t SlotOf(size_t i) const { return (i + FSlotBias) & WindowMask; }

  // Distance back from FWin[i] to the match source in `slot`: 1..4096, where 4096 is the slot about to be
  // overwritten, which still holds its old byte.
  size_t DistanceTo(size_t i, size_t slot) const { return ((SlotOf(i) - slot - 1) & WindowMask) + 1; }

  // Groups with neither the input nor the promised length near its end. A literal is a one-byte copy from the
  // input and a match a copy from the output, both of a fixed 18 bytes of which only the token's length
  // counts: the choice between them is a selection, not a jump, which the processor could not guess for
  // packed binaries.
  void FastGroups(size_t groups) {
    const uint8_t* p = FIn.Data();
    const uint8_t* const start = p;
    uint8_t* const base = FWin + FPos;
    uint8_t* o = base;
    // (address of FWin[i] + toSlot) & WindowMask is one less than i's slot.
    const uintptr_t toSlot = FSlotBias - uintptr_t(FWin) - 1;
    while (groups-- > 0) {
      unsigned control = *p++;
      for (int bit = 0; bit < 8; ++bit, control >>= 1) {
        // All ones for a match, zero for a literal. The compiler turns a plain `?:` here back into a jump,
        // hence the masks.
        const size_t literal = control & 1;
        const size_t match = literal - 1;
        const size_t b1 = p[1];
        const size_t slot = size_t(p[0]) | (b1 & 0xF0) << 4;
        const size_t back = (uintptr_t(o) + toSlot - slot) & WindowMask;  // distance - 1
        const uintptr_t from = uintptr_t(o) - 1 - back;
        const auto src = reinterpret_cast<const uint8_t*>(uintptr_t(p) ^ ((from ^ uintptr_t(p)) & match));
        const size_t len = (((b1 & 0x0F) + MinMatch - 1) & match) + 1;
        p += 2 - literal;
        // A literal's source is the input, as good as far away.
        if ((back | literal << 12) >= 7) CopyFar(o, src);
        else CopyNear(o, src, back + 1, len);
        o += len;
      }
    }
    FIn.Skip(size_t(p - start));
    FProduced += uint64_t(o - base);
    FPos = size_t(o - FWin);
  }

  // 18 bytes from a source at least 8 bytes back or out of the output, in pieces that each read only bytes
  // already in place.
  static void CopyFar(uint8_t* o, const uint8_t* src) {
    std::memcpy(o, src, 8);
    std::memcpy(o + 8, src + 8, 8);
    std::memcpy(o + 16, src + 16, 2);
  }

  // A match that repeats its own first bytes: each byte is the one `d` (below 8) places before it, written by
  // this very copy.
  static void CopyNear(uint8_t* o, const uint8_t* src, size_t d, size_t len) {
    if (d == 1) std::memset(o, src[0], len);
    else
      for (size_t i = 0; i < len; ++i) o[i] = src[i];
  }

  // One group near an end, byte by byte: the stream may stop after any whole token, and never gives more than
  // the promised length. False with the outcome in `s` once decoding is over.
  bool CheckedGroup(TStatus& s) {
    int control = FIn.Next();
    if (control < 0) return (s = Ended(control)), false;
    for (int bit = 0; bit < 8; ++bit, control >>= 1) {
      const int b0 = FIn.Next();
      if (b0 < 0) return (s = Ended(b0)), false;
      if (control & 1) {
        if (!Emit(uint8_t(b0))) return (s = TStatus::Damaged), false;
        continue;
      }
      const int b1 = FIn.Next();
      if (b1 < 0) return (s = b1 == InputError ? TStatus::ReadError : TStatus::Damaged), false;  // half a match
      const size_t d = DistanceTo(FPos, size_t(b0) | (size_t(b1) & 0xF0) << 4);
      for (size_t i = (size_t(b1) & 0x0F) + MinMatch; i > 0; --i)
        if (!Emit(FWin[FPos - d])) return (s = TStatus::Damaged), false;
    }
    return true;
  }

  // The stream may stop after any whole token; it is complete only if it gave exactly the promised length.
  TStatus Ended(int why) const {
    if (why == InputError) return TStatus::ReadError;
    return FProduced == FExpected ? TStatus::Ok : TStatus::Damaged;
  }

  // False when the byte would be one more than the header promised.
  bool Emit(uint8_t b) {
    if (FProduced == FExpected) return false;
    FWin[FPos++] = b;
    ++FProduced;
    return true;
  }

  bool Flush() {
    if (FBroken) return false;
    const size_t n = FPos - WindowSize;
    if (n == 0) return true;
    if (!FOut.Write(FWin + WindowSize, n)) {
      FBroken = true;
      return false;
    }
    FAccepted += n;
    return true;
  }

  // Writes the block and keeps its last 4096 bytes as the next window.
  bool FlushAndSlide() {
    if (!Flush()) return false;
    FSlotBias = SlotOf(FPos - WindowSize);
    std::memcpy(FWin, FWin + FPos - WindowSize, WindowSize);
    FPos = WindowSize;
    return true;
  }

  TInput& FIn;
  TWriter& FOut;
  const uint64_t FExpected;
  uint64_t FProduced = 0;
  uint64_t FAccepted = 0;
  bool FBroken = false;
  // FWin[WindowSize] is the first byte of the output and sits in slot 0xFF0.
  size_t FSlotBias = WindowStart;
  size_t FPos = WindowSize;
  uint8_t FWin[WindowSize + OutBlock + GroupOut + OutSlack];
};

TResult ExpandFrom(TInput& in, TWriter& out, uint32_t expectedLength) {
  auto expander = std::make_unique<TExpander>(in, out, expectedLength);
  return expander->Run();
}

}  // namespace

TResult ExpandBody(TReader& in, TWriter& out, uint32_t expectedLength) {
  auto source = std::make_unique<TInput>(in);
  return ExpandFrom(*source, out, expectedLength);
}

TResult Expand(TReader& in, TWriter& out) {
  auto source = std::make_unique<TInput>(in);
  source->Want(HeaderSize);
  const size_t got = source->Avail() < HeaderSize ? source->Avail() : HeaderSize;
  if (got < HeaderSize && source->Failed()) return {TStatus::ReadError, 0};
  THeader header;
  if (!ParseHeader(source->Data(), got, header)) return {TStatus::Damaged, 0};
  source->Skip(HeaderSize);
  return ExpandFrom(*source, out, header.Length);
}

}  // namespace lz
