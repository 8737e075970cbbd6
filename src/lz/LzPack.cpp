#include "Lz.h"
#include "LzStream.h"

#include <cstring>
#include <memory>
#include <vector>

namespace lz {

using namespace detail;

namespace {

// Positions count through a virtual stream that begins with the expander's
// initial window (WindowSize blanks) followed by the input, so a match may
// reach back into the blanks like into any earlier input. Position v sits
// at window slot (v + WindowStart) & WindowMask in the expander.
using TPos = int64_t;

// A source one full window back is the very slot the expander is about to
// overwrite. Expanders read it before they write it, but nothing is gained
// by leaning on that.
constexpr TPos MaxDistance = WindowSize - 1;
constexpr unsigned HashBits = 14;
constexpr int MaxChain = 128;  // bounds the search: linear time whatever the data
constexpr size_t ReadChunk = 64 * 1024;

struct TMatch {
  size_t Len = 0;
  TPos From = 0;
};

class TPacker {
 public:
  TPacker(TReader& in, TWriter& out, uint32_t length)
      : In(in), Out(out), Length(length), Buf(WindowSize + ReadChunk + MaxMatch),
        Head(size_t(1) << HashBits, -1), Prev(WindowSize, -1) {
    std::memset(Buf.data(), WindowFill, WindowSize);
    Fill = WindowSize;
    Cursor = WindowSize;
  }

  TResult Run(char lastChar) {
    uint8_t header[HeaderSize];
    WriteHeader(header, THeader{lastChar, Length});
    TStatus s = Out.PutBlock(header, HeaderSize) ? Encode() : TStatus::WriteError;
    if (s == TStatus::Ok && Taken != Length) s = TStatus::Damaged;
    if (!Out.Flush() && s == TStatus::Ok) s = TStatus::WriteError;
    return {s, Out.Written()};
  }

 private:
  TStatus Encode() {
    for (;;) {
      const TStatus s = Refill();
      if (s != TStatus::Ok) return s;
      const size_t ahead = Ahead();
      if (ahead == 0) break;
      InsertBefore(Cursor);
      const TMatch m = FindMatch(ahead < MaxMatch ? ahead : MaxMatch);
      const bool ok = m.Len >= MinMatch ? PutMatch(m) : PutLiteral(At(Cursor));
      if (!ok) return TStatus::WriteError;
      Cursor += m.Len >= MinMatch ? TPos(m.Len) : 1;
    }
    return FlushGroup() ? TStatus::Ok : TStatus::WriteError;
  }

  size_t Ahead() const { return size_t(Base + TPos(Fill) - Cursor); }
  uint8_t At(TPos v) const { return Buf[size_t(v - Base)]; }

  // Keeps at least one longest match of input ahead of the cursor, and one
  // window behind it, in the buffer.
  TStatus Refill() {
    while (!Ended && Ahead() < MaxMatch) {
      if (Buf.size() - Fill < ReadChunk / 2) Slide();
      const ptrdiff_t got = In.Read(Buf.data() + Fill, Buf.size() - Fill);
      if (got < 0 || size_t(got) > Buf.size() - Fill) return TStatus::ReadError;
      if (got == 0) {
        Ended = true;
        break;
      }
      Fill += size_t(got);
      Taken += uint64_t(got);
      if (Taken > Length) return TStatus::Damaged;  // more than promised
    }
    return TStatus::Ok;
  }

  void Slide() {
    const TPos keepFrom = Cursor - TPos(WindowSize);
    const size_t drop = size_t(keepFrom - Base);
    std::memmove(Buf.data(), Buf.data() + drop, Fill - drop);
    Fill -= drop;
    Base = keepFrom;
  }

  size_t HashAt(TPos v) const {
    const uint32_t key = uint32_t(At(v)) << 16 | uint32_t(At(v + 1)) << 8 | At(v + 2);
    return (key * 2654435761u) >> (32 - HashBits);
  }

  void InsertBefore(TPos limit) {
    const TPos end = Base + TPos(Fill);
    for (; Inserted < limit && Inserted + 2 < end; ++Inserted) {
      const size_t h = HashAt(Inserted);
      Prev[size_t(Inserted) & WindowMask] = Head[h];
      Head[h] = Inserted;
    }
  }

  // Greedy: the longest match among the most recent candidates. The source
  // may run into the bytes being matched (a run), as the expander copies
  // byte by byte.
  TMatch FindMatch(size_t maxLen) const {
    TMatch best;
    if (maxLen < MinMatch) return best;
    const TPos oldest = Cursor - MaxDistance;
    TPos cand = Head[HashAt(Cursor)];
    for (int chain = MaxChain; cand >= 0 && cand >= oldest && chain > 0; --chain) {
      const size_t len = MatchLength(cand, maxLen);
      if (len > best.Len) {
        best = {len, cand};
        if (len == maxLen) break;
      }
      const TPos next = Prev[size_t(cand) & WindowMask];
      if (next >= cand) break;  // the slot was reused by a newer position
      cand = next;
    }
    return best;
  }

  size_t MatchLength(TPos from, size_t maxLen) const {
    const uint8_t* a = &Buf[size_t(from - Base)];
    const uint8_t* b = &Buf[size_t(Cursor - Base)];
    size_t len = 0;
    while (len < maxLen && a[len] == b[len]) ++len;
    return len;
  }

  bool PutLiteral(uint8_t b) {
    Group[0] |= uint8_t(1u << Tokens);
    Group[GroupLen++] = b;
    return EndToken();
  }

  bool PutMatch(const TMatch& m) {
    const size_t slot = size_t(m.From + TPos(WindowStart)) & WindowMask;
    Group[GroupLen++] = uint8_t(slot);
    Group[GroupLen++] = uint8_t((slot >> 4 & 0xF0) | (m.Len - MinMatch));
    return EndToken();
  }

  bool EndToken() { return ++Tokens < 8 || FlushGroup(); }

  bool FlushGroup() {
    if (Tokens == 0) return true;
    const bool ok = Out.PutBlock(Group, GroupLen);
    Group[0] = 0;
    GroupLen = 1;
    Tokens = 0;
    return ok;
  }

  TReader& In;
  TByteSink Out;
  const uint32_t Length;
  uint64_t Taken = 0;
  bool Ended = false;

  std::vector<uint8_t> Buf;  // virtual positions Base .. Base + Fill
  TPos Base = 0;
  size_t Fill = 0;
  TPos Cursor = 0;
  TPos Inserted = 0;
  std::vector<TPos> Head;
  std::vector<TPos> Prev;

  uint8_t Group[1 + 8 * 2] = {0};  // control byte and up to eight tokens
  size_t GroupLen = 1;
  unsigned Tokens = 0;
};

}  // namespace

TResult Pack(TReader& in, TWriter& out, uint32_t length, char lastChar) {
  auto packer = std::make_unique<TPacker>(in, out, length);
  return packer->Run(lastChar);
}

}  // namespace lz
