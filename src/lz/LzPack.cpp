#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "lz/Lz.h"
#include "lz/LzPackModes.h"
#include "lz/LzStream.h"

namespace lz {

using namespace detail;

namespace {

// Positions are indexes into Buf, a stretch of a virtual stream that begins with the expander's initial
// window (WindowSize blanks) followed by the input, so a match may reach back into the blanks like into any
// earlier input. Virtual position v sits at window slot (v + WindowStart) & WindowMask in the expander. Buf
// slides by whole windows, so an index keeps its slot.
using TPos = int32_t;
// The chains keep positions in 16 bits, so the tables stay in the first level cache; a position is rebuilt as
// the nearest one at or before the position it is looked up from. An entry that is stale or left over from
// the start only adds a candidate in the window whose bytes are compared like any other, so it can cost a
// little time, never a wrong match.
using TLink = uint16_t;
inline TPos Rebuilt(TPos from, TLink link) { return from - TPos(TLink(TLink(from) - link)); }

// A source one full window back is the very slot the expander is about to overwrite. Expanders read it before
// they write it, but nothing is gained by leaning on that.
constexpr TPos MaxDistance = WindowSize - 1;
constexpr unsigned HashBits = 15;
constexpr size_t ReadChunk = 256 * 1024;
constexpr size_t LoadSlack = 32;  // word loads may look past the data
constexpr size_t BufSize = 2 * WindowSize + ReadChunk + LoadSlack;

// How hard each parse looks. Longer chains find little more in a window of only 4096 bytes and a longest
// match of 18.
constexpr int GreedyChain = 32;
constexpr int LazyChain = 16;
// Lazy parsing looks one byte ahead only when the match in hand is short enough for the next one to be worth
// a literal.
constexpr size_t LazyUpTo = 8;

struct TMatch {
  size_t Len = 0;
  TPos From = 0;
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Common prefix of a and b, at most MaxMatch; both may be read MaxMatch + 6 bytes ahead.
inline size_t CommonPrefix(const uint8_t* a, const uint8_t* b) {
  for (size_t len = 0; len < 16; len += 8) {
    const uint64_t x = Load64(a + len) ^ Load64(b + len);
    if (x != 0) return len + size_t(__builtin_ctzll(x) >> 3);
  }
  const uint64_t x = Load64(a + 16) ^ Load64(b + 16);
  return x != 0 ? 16 + size_t(__builtin_ctzll(x) >> 3) : 24;
}

// The longest match for `at` among the most recent `chain` candidates, at most maxLen long. The source may
// run into the bytes being matched (a run), as the expander copies byte by byte. `at` is the newest position
// in its chain.
inline TMatch FindMatch(const uint8_t* buf, const TLink* head, const TLink* prev, TPos at, size_t hash, size_t maxLen,
                        int chain) {
  TMatch best;
  if (maxLen < MinMatch) return best;
  const uint8_t* const cur = buf + at;
  const TPos oldest = at - MaxDistance;
  TPos cand = Rebuilt(at, head[hash]);
  if (cand == at) cand = Rebuilt(at, prev[size_t(at) & WindowMask]);
  if (cand == at) return best;
  for (; cand >= oldest && chain > 0; --chain) {
    const uint8_t* const from = buf + cand;
    // Only a candidate that also matches one byte past the best so far can beat it.
    if (from[best.Len] == cur[best.Len]) {
      size_t len = CommonPrefix(from, cur);
      if (len > maxLen) len = maxLen;
      if (len > best.Len) {
        best = {len, cand};
        if (len == maxLen) break;
      }
    }
    const TPos next = Rebuilt(cand, prev[size_t(cand) & WindowMask]);
    if (next >= cand) break;  // the slot was reused by a newer position
    cand = next;
  }
  return best;
}

inline size_t HashAt(const uint8_t* p) {
  const uint32_t key = Load32(p) & 0xFFFFFFu;
  return (key * 2654435761u) >> (32 - HashBits);
}

class TPacker {
 public:
  TPacker(TReader& in, TWriter& out, uint32_t length, TParse parse)
      : FIn(in, length), FOut(out), FParse(parse), FBuf(new uint8_t[BufSize]()) {
    std::memset(FBuf.get(), WindowFill, WindowSize);
    FFill = WindowSize;
    FCursor = WindowSize;
  }

  TResult Run(char lastChar) {
    FOut.Header(THeader{lastChar, FIn.Length()});
    TStatus s = Encode();
    if (s == TStatus::Ok && !FIn.Whole()) s = TStatus::Damaged;
    if (!FOut.Finish() && s == TStatus::Ok) s = TStatus::WriteError;
    return {s, FOut.Written()};
  }

 private:
  TStatus Encode() {
    for (;;) {
      const TStatus s = Refill();
      if (s != TStatus::Ok) return s;
      if (FIn.Ended() && size_t(FCursor) == FFill) return TStatus::Ok;
      const bool ok = FParse == TParse::Lazy ? EncodeBuffered<true>() : EncodeBuffered<false>();
      if (!ok) return TStatus::WriteError;
    }
  }

  // Tokens for the input in the buffer, up to where a longest match and one byte more no longer fit ahead (or
  // to the end of the input). The state lives in locals meanwhile, the tokens' cursor too (see TTokenCursor).
  //
  // Greedy takes the longest match at each position. Lazy gives a match up for a literal when the match one
  // byte later is longer, and keeps that one for the next step, so no position is searched twice.
  template <bool Lazy>
  bool EncodeBuffered() {
    const uint8_t* const buf = FBuf.get();
    TLink* const head = FHead;
    TLink* const prev = FPrev;
    const TPos fill = TPos(FFill);
    const TPos stop = FIn.Ended() ? fill : fill - TPos(MaxMatch);
    const TPos hashEnd = fill - 2;  // a position needs three bytes to be hashed
    TPos cur = FCursor;
    TPos ins = FInserted;
    TTokenCursor tokens = FOut.Cursor();
    TMatch pending = FPending;
    bool havePending = FHavePending;

    auto insertUpTo = [&](TPos limit) {
      if (limit > hashEnd) limit = hashEnd;
      for (; ins < limit; ++ins) {
        const size_t h = HashAt(buf + ins);
        prev[size_t(ins) & WindowMask] = head[h];
        head[h] = TLink(ins);
      }
    };
    auto maxLenAt = [&](TPos p) {
      const size_t ahead = size_t(fill - p);
      return ahead < MaxMatch ? ahead : MaxMatch;
    };
    // The match at p, once every position up to p is in its chain.
    auto search = [&](TPos p, int chain) {
      insertUpTo(p + 1);
      if (ins != p + 1) return TMatch{};  // fewer than three bytes left
      return FindMatch(buf, head, prev, p, HashAt(buf + p), maxLenAt(p), chain);
    };

    bool ok = true;
    while (cur < stop) {
      TMatch m;
      if (Lazy && havePending) {
        m = pending;
        havePending = false;
      } else {
        m = search(cur, Lazy ? LazyChain : GreedyChain);
      }
      if (Lazy && m.Len >= MinMatch && m.Len <= LazyUpTo && cur + 1 < fill) {
        const TMatch next = search(cur + 1, LazyChain);
        if (next.Len > m.Len) {
          pending = next;
          havePending = true;
          m.Len = 0;
        }
      }
      if (m.Len < MinMatch) {
        tokens.Literal(buf[cur]);
        ++cur;
      } else {
        tokens.Match((size_t(m.From) + WindowStart) & WindowMask, m.Len);
        cur += TPos(m.Len);
      }
      if (tokens.Closed() && !FOut.FlushFull(tokens)) {
        ok = false;
        break;
      }
    }
    FCursor = cur;
    FInserted = ins;
    FOut.Keep(tokens);
    FPending = pending;
    FHavePending = havePending;
    return ok;
  }

  size_t Ahead() const { return FFill - size_t(FCursor); }

  // Keeps at least one longest match and a lookahead byte ahead of the cursor, and one window behind it, in
  // the buffer.
  TStatus Refill() {
    while (!FIn.Ended() && Ahead() <= MaxMatch) {
      if (BufSize - LoadSlack - FFill < ReadChunk / 2) Slide();
      const size_t room = BufSize - LoadSlack - FFill;
      size_t got = 0;
      if (const TStatus s = FIn.Read(FBuf.get() + FFill, room, got); s != TStatus::Ok) return s;
      FFill += got;
    }
    return TStatus::Ok;
  }

  // Drops whole windows from the front, keeping one window behind the cursor, and moves every remembered
  // position with the bytes.
  void Slide() {
    const size_t drop = (size_t(FCursor) - WindowSize) & ~WindowMask;
    if (drop == 0) return;
    std::memmove(FBuf.get(), FBuf.get() + drop, FFill - drop);
    FFill -= drop;
    FCursor -= TPos(drop);
    FInserted -= TPos(drop);
    if (FHavePending) FPending.From -= TPos(drop);
    for (TLink& p : FHead) p = TLink(p - drop);
    for (TLink& p : FPrev) p = TLink(p - drop);
  }

  TPackInput FIn;
  TTokenWriter FOut;
  const TParse FParse;

  std::unique_ptr<uint8_t[]> FBuf;  // the blanks and the input, up to FFill
  size_t FFill = 0;
  TPos FCursor = 0;
  TPos FInserted = 0;
  TLink FHead[size_t(1) << HashBits] = {};
  TLink FPrev[WindowSize] = {};
  TMatch FPending;
  bool FHavePending = false;
};

}  // namespace

namespace detail {

TResult PackWith(TReader& in, TWriter& out, uint32_t length, char lastChar, TParse parse) {
  auto packer = std::make_unique<TPacker>(in, out, length, parse);
  return packer->Run(lastChar);
}

}  // namespace detail

TResult Pack(TReader& in, TWriter& out, uint32_t length, char lastChar) {
  return PackWith(in, out, length, lastChar, DefaultParse);
}

}  // namespace lz
