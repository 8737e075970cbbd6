// The smallest parse: for each segment of the input, the mix of literals and matches with the fewest bits.
//
// In this format a literal costs 9 bits (its byte and its control bit) and a match 17 (two bytes and the bit)
// whatever its length and distance; the control bits travel eight to a byte, so a stream of L literals and M
// matches takes L + 2M + ceil((L + M) / 8) bytes, and the fewest bits give the fewest bytes. A match of
// length n at a position means every length from 3 to n is there too (the same source, cut short), so the
// longest match at each position is all a parse needs to know: the cheapest way to finish the segment from
// position i is a literal and the cheapest from i + 1, or a match of some length k and the cheapest from
// i + k. Filled in from the segment's end backwards, this is the cheapest parse of the whole segment.
//
// Segments are parsed independently (on several threads), each with the window of bytes before it as the
// source of its matches, so memory stays bounded; only a match that would cross a segment's end is lost. The
// tokens are put together in order on the calling thread.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "lz/Lz.h"
#include "lz/LzMatchFinder.h"
#include "lz/LzPackModes.h"
#include "lz/LzStream.h"

namespace lz {

using namespace detail;

namespace {

using TPos = TTreeMatchFinder::TPos;

constexpr uint32_t LiteralBits = 9;
constexpr uint32_t MatchBits = 17;
// The sources the first byte of a segment may reach.
constexpr size_t Prefix = size_t(TTreeMatchFinder::MaxDistance);
// The bytes after a segment that the keys of its last positions cover.
constexpr size_t Lookahead = TTreeMatchFinder::Key;

struct TSegment {
  explicit TSegment(size_t size)
      : Buf(new uint8_t[Prefix + size + Lookahead + TTreeMatchFinder::Slack]), Kinds(new uint8_t[size / 8 + 1]) {}

  uint8_t* Data() { return Buf.get() + Prefix; }

  // The window before the segment, the segment, then the bytes after it (zeros past the end of the input):
  // the finder's keys never reach further. Once parsed, the segment's bytes give way to the tokens' payload,
  // which never gets ahead of the bytes it stands for.
  std::unique_ptr<uint8_t[]> Buf;
  size_t Len = 0;      // bytes of input in the segment
  uint64_t Start = 0;  // where its first byte is in the input
  // The parse: the tokens' payload at Data(), and one bit per token, set for a literal.
  std::unique_ptr<uint8_t[]> Kinds;
  size_t Tokens = 0;
  bool Parsed = false;
};

// What parsing a segment needs for a while, one per thread.
struct TScratch {
  explicit TScratch(size_t size)
      : Finder(std::make_unique<TTreeMatchFinder>()), Lens(new uint8_t[size]), Slots(new uint16_t[size]) {}
  std::unique_ptr<TTreeMatchFinder> Finder;
  std::unique_ptr<uint8_t[]> Lens;    // the longest match at each position, then the choice made there
  std::unique_ptr<uint16_t[]> Slots;  // the window slot that match copies from
};

void ParseSegment(TSegment& s, TScratch& w) {
  const uint8_t* const buf = s.Buf.get();
  const size_t n = s.Len;
  uint8_t* const lens = w.Lens.get();
  uint16_t* const slots = w.Slots.get();

  // The longest match at every position; the window before the segment goes into the trees first.
  TTreeMatchFinder& finder = *w.Finder;
  finder.Reset();
  TPos from = 0;
  for (TPos p = 0; p < TPos(Prefix); ++p) finder.Insert(buf, p, from);
  // Input position x sits at window slot (x + WindowStart) & WindowMask; buffer index q holds input position
  // Start - Prefix + q.
  const uint64_t slotBase = s.Start + WindowStart - Prefix;
  for (size_t i = 0; i < n; ++i) {
    size_t len = finder.Insert(buf, TPos(Prefix + i), from);
    const size_t left = n - i;
    if (len > left) len = left >= MinMatch ? left : 0;
    lens[i] = uint8_t(len);
    slots[i] = uint16_t((slotBase + uint64_t(from)) & WindowMask);
  }

  // From the end backwards: the fewest bits from each position to the end of the segment, and the token that
  // starts that way (0 for a literal, else the match length). Ties go to the match, and to the longer one.
  uint32_t cost[32];
  cost[n & 31] = 0;
  for (size_t i = n; i-- > 0;) {
    uint32_t best = cost[(i + 1) & 31] + LiteralBits;
    uint8_t choice = 0;
    const size_t longest = lens[i];
    for (size_t k = MinMatch; k <= longest; ++k) {
      const uint32_t c = cost[(i + k) & 31] + MatchBits;
      if (c <= best) {
        best = c;
        choice = uint8_t(k);
      }
    }
    cost[i & 31] = best;
    lens[i] = choice;
  }

  // The tokens of that parse, from the start.
  uint8_t* const data = s.Data();
  uint8_t* pay = data;
  uint8_t* kinds = s.Kinds.get();
  unsigned bits = 0, count = 0;
  size_t tokens = 0;
  for (size_t i = 0; i < n; ++tokens) {
    const size_t k = lens[i];
    if (k == 0) {
      bits |= 1u << count;
      *pay++ = data[i];
      ++i;
    } else {
      pay = PutMatch(pay, slots[i], k);
      i += k;
    }
    if (++count == 8) {
      *kinds++ = uint8_t(bits);
      bits = count = 0;
    }
  }
  if (count > 0) *kinds = uint8_t(bits);
  s.Tokens = tokens;
}

class TBestPacker {
 public:
  TBestPacker(TReader& in, TWriter& out, uint32_t length, unsigned threads, size_t segment)
      : FIn(in, length), FOut(out), FThreads(std::max(threads, 1u)), FSegmentSize(std::max(segment, Lookahead)) {
    std::memset(FHistory, WindowFill, sizeof FHistory);
  }

  ~TBestPacker() { StopWorkers(); }

  TResult Run(char lastChar) {
    FOut.Header(THeader{lastChar, FIn.Length()});
    TStatus s = Encode();
    StopWorkers();
    if (s == TStatus::Ok && !FIn.Whole()) s = TStatus::Damaged;
    if (!FOut.Finish() && s == TStatus::Ok) s = TStatus::WriteError;
    return {s, FOut.Written()};
  }

 private:
  // Reads segments while there is room for them, hands them to be parsed, and writes the oldest one out as
  // soon as it is parsed.
  TStatus Encode() {
    // Twice as many segments as threads: a thread that is done with its segment finds another while an older
    // one is still being parsed.
    const size_t slots = FThreads == 1 ? 1 : 2 * FThreads;
    bool more = true;
    for (;;) {
      while (more && FInFlight.size() < slots) {
        TSegment* seg = FreeSegment();
        const TStatus s = Read(*seg);
        if (s != TStatus::Ok) {
          FFree.push_back(seg);
          return s;
        }
        more = !(FIn.Ended() && FCarryLen == 0);
        if (seg->Len == 0) {
          FFree.push_back(seg);
          break;
        }
        FInFlight.push_back(seg);
        Submit(*seg, !more);
      }
      if (FInFlight.empty()) return TStatus::Ok;
      TSegment* oldest = FInFlight.front();
      WaitParsed(*oldest);
      FInFlight.pop_front();
      const bool ok = Emit(*oldest);
      FFree.push_back(oldest);
      if (!ok) return TStatus::WriteError;
    }
  }

  TSegment* FreeSegment() {
    if (FFree.empty()) {
      FSegments.push_back(std::make_unique<TSegment>(FSegmentSize));
      return FSegments.back().get();
    }
    TSegment* seg = FFree.back();
    FFree.pop_back();
    return seg;
  }

  // The next segment: the window before it, up to FSegmentSize bytes, and what follows them, read ahead and
  // kept for the next segment.
  TStatus Read(TSegment& seg) {
    std::memcpy(seg.Buf.get(), FHistory, Prefix);
    uint8_t* const data = seg.Data();
    size_t have = FCarryLen;
    std::memcpy(data, FCarry, FCarryLen);
    FCarryLen = 0;
    const size_t want = FSegmentSize + Lookahead;
    while (!FIn.Ended() && have < want) {
      size_t got = 0;
      if (const TStatus s = FIn.Read(data + have, want - have, got); s != TStatus::Ok) return s;
      have += got;
    }
    seg.Len = std::min(have, FSegmentSize);
    FCarryLen = have - seg.Len;
    std::memcpy(FCarry, data + seg.Len, FCarryLen);
    const size_t end = seg.Len + Lookahead + TTreeMatchFinder::Slack;
    std::memset(data + have, 0, end - have);
    seg.Start = FStart;
    FStart += seg.Len;
    seg.Parsed = false;
    // The window the next segment starts from.
    if (seg.Len >= Prefix) {
      std::memcpy(FHistory, data + seg.Len - Prefix, Prefix);
    } else {
      std::memmove(FHistory, FHistory + seg.Len, Prefix - seg.Len);
      std::memcpy(FHistory + Prefix - seg.Len, data, seg.Len);
    }
    return TStatus::Ok;
  }

  // One thread parses on the spot, and so does any packer whose input fits in a single segment, or that could
  // start no thread; otherwise the workers do.
  void Submit(TSegment& seg, bool last) {
    if (FWorkers.empty() && !FInline && !(last && FInFlight.size() == 1)) {
      try {
        for (unsigned i = 0; i < FThreads; ++i) FWorkers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // as many as the system gave, or none
      }
      FInline = FWorkers.empty();
    }
    if (FWorkers.empty()) {
      if (!FScratch) FScratch = std::make_unique<TScratch>(FSegmentSize);
      ParseSegment(seg, *FScratch);
      seg.Parsed = true;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(FM);
      FQueue.push_back(&seg);
    }
    FChanged.notify_all();
  }

  void Work() {
    TScratch scratch(FSegmentSize);
    for (;;) {
      TSegment* seg;
      {
        std::unique_lock<std::mutex> lock(FM);
        FChanged.wait(lock, [this] { return !FQueue.empty() || FStopping; });
        if (FQueue.empty()) return;
        seg = FQueue.front();
        FQueue.pop_front();
      }
      ParseSegment(*seg, scratch);
      {
        std::lock_guard<std::mutex> lock(FM);
        seg->Parsed = true;
      }
      FChanged.notify_all();
    }
  }

  void WaitParsed(TSegment& seg) {
    if (FWorkers.empty()) return;
    std::unique_lock<std::mutex> lock(FM);
    FChanged.wait(lock, [&] { return seg.Parsed; });
  }

  // The segments not yet taken are dropped; the ones being parsed finish.
  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(FM);
      FQueue.clear();
      FStopping = true;
    }
    FChanged.notify_all();
    for (auto& t : FWorkers) t.join();
    FWorkers.clear();
  }

  // The tokens of a segment, eight to a control byte, carrying on the group the segment before left open.
  bool Emit(const TSegment& seg) {
    const uint8_t* pay = seg.Buf.get() + Prefix;
    const uint8_t* const kinds = seg.Kinds.get();
    TTokenCursor tokens = FOut.Cursor();
    bool ok = true;
    for (size_t t = 0; t < seg.Tokens; ++t) {
      if (kinds[t >> 3] >> (t & 7) & 1) {
        tokens.Literal(*pay++);
      } else {
        tokens.Match(pay);
        pay += 2;
      }
      if (tokens.Closed() && !FOut.FlushFull(tokens)) {
        ok = false;
        break;
      }
    }
    FOut.Keep(tokens);
    return ok;
  }

  TPackInput FIn;
  TTokenWriter FOut;
  const unsigned FThreads;
  const size_t FSegmentSize;

  uint64_t FStart = 0;        // where the next segment begins in the input
  uint8_t FHistory[Prefix];   // the window before it
  uint8_t FCarry[Lookahead];  // its first bytes, read with the one before
  size_t FCarryLen = 0;

  std::vector<std::unique_ptr<TSegment>> FSegments;
  std::vector<TSegment*> FFree;
  std::deque<TSegment*> FInFlight;  // in input order
  std::unique_ptr<TScratch> FScratch;

  bool FInline = FThreads == 1;
  std::vector<std::thread> FWorkers;
  std::deque<TSegment*> FQueue;
  bool FStopping = false;
  std::mutex FM;
  std::condition_variable FChanged;
};

}  // namespace

namespace detail {

TResult PackBestWith(TReader& in, TWriter& out, uint32_t length, char lastChar, unsigned threads, size_t segment) {
  auto packer = std::make_unique<TBestPacker>(in, out, length, threads, segment);
  return packer->Run(lastChar);
}

}  // namespace detail

TResult PackBest(TReader& in, TWriter& out, uint32_t length, char lastChar, unsigned threads) {
  return PackBestWith(in, out, length, lastChar, threads, BestSegment);
}

}  // namespace lz
