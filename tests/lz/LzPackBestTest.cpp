// The smallest parse: its match finder against a search of every earlier position, its parse against every
// parse there is, and its streams through the expanders.
#include "LzTestSupport.h"
#include "lz/LzMatchFinder.h"
#include "lz/LzPackModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace lztest;
using lz::TStatus;

namespace {

constexpr size_t Window = 4096;
constexpr size_t MinMatch = 3;
constexpr size_t MaxMatch = 18;
constexpr size_t MaxDistance = Window - 1;

TBytes PackBest(const TBytes& data, unsigned threads = 1, size_t segment = lz::detail::BestSegment,
                size_t chunk = SIZE_MAX) {
  TMemReader in(data, chunk);
  TMemWriter out;
  const lz::TResult r = lz::detail::PackBestWith(in, out, uint32_t(data.size()), 'b', threads, segment);
  if (r.Status != TStatus::Ok || r.Written != out.Data.size()) throw std::runtime_error("packing failed");
  return out.Data;
}

// The input after the blanks every expander starts its window with.
TBytes WithBlanks(const TBytes& data) {
  TBytes v(Window, ' ');
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// Whether a match of exactly `len` bytes can stand at position i of data, by trying every source in reach,
// byte by byte as an expander copies.
bool MatchAvailable(const TBytes& blanked, size_t i, size_t len) {
  const size_t at = Window + i;
  if (len < MinMatch || len > MaxMatch || at + len > blanked.size()) return false;
  for (size_t d = 1; d <= MaxDistance; ++d) {
    size_t k = 0;
    while (k < len && blanked[at - d + k] == blanked[at + k]) ++k;
    if (k == len) return true;
  }
  return false;
}

// The longest match at each position by the same search (0 when none).
std::vector<size_t> LongestMatches(const TBytes& data) {
  const TBytes blanked = WithBlanks(data);
  std::vector<size_t> longest(data.size(), 0);
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t at = Window + i;
    const size_t cap = std::min(MaxMatch, data.size() - i);
    for (size_t d = 1; d <= MaxDistance && longest[i] < cap; ++d) {
      size_t k = 0;
      while (k < cap && blanked[at - d + k] == blanked[at + k]) ++k;
      if (k >= MinMatch) longest[i] = std::max(longest[i], k);
    }
  }
  return longest;
}

// The size of a stream of `bits` bits of tokens: 8 bits a byte, each token with its control bit.
size_t StreamSize(uint64_t bits) { return lz::HeaderSize + size_t((bits + 7) / 8); }

// The fewest bits of any parse at all: every sequence of literals and matches of every available length is
// tried, cut off only where it can no longer beat the best found (no token costs less than 17 bits per
// 18 bytes).
uint64_t ExhaustiveFewestBits(const TBytes& data) {
  const TBytes blanked = WithBlanks(data);
  const size_t n = data.size();
  std::vector<std::vector<bool>> avail(n, std::vector<bool>(MaxMatch + 1, false));
  for (size_t i = 0; i < n; ++i)
    for (size_t len = MinMatch; len <= MaxMatch; ++len) avail[i][len] = MatchAvailable(blanked, i, len);
  uint64_t best = 9 * n;  // every byte a literal
  std::function<void(size_t, uint64_t)> walk = [&](size_t i, uint64_t bits) {
    if (i == n) {
      best = std::min(best, bits);
      return;
    }
    if (bits + (17 * (n - i) + 17) / 18 >= best) return;
    for (size_t len = std::min(MaxMatch, n - i); len >= MinMatch; --len)
      if (avail[i][len]) walk(i + len, bits + 17);
    walk(i + 1, bits + 9);
  };
  walk(0, 0);
  return best;
}

// The fewest bits by the textbook recurrence over the searched matches, for inputs too long to try every
// parse of.
uint64_t ReferenceFewestBits(const TBytes& data) {
  const std::vector<size_t> longest = LongestMatches(data);
  const size_t n = data.size();
  std::vector<uint64_t> cost(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    cost[i] = cost[i + 1] + 9;
    for (size_t len = MinMatch; len <= longest[i]; ++len) cost[i] = std::min(cost[i], cost[i + len] + 17);
  }
  return cost[0];
}

// Short inputs over a few letters, so matches are everywhere, some of them reaching into the initial blanks.
TBytes SmallAlphabet(size_t size, uint32_t seed, const std::string& letters) {
  std::mt19937 rng(seed);
  TBytes out(size);
  for (auto& b : out) b = uint8_t(letters[rng() % letters.size()]);
  return out;
}

void ExpectExpandsTo(const TBytes& packed, const TBytes& data, const std::string& what) {
  TBytes back;
  const lz::TResult r = ExpandBytes(packed, back);
  ASSERT_EQ(r.Status, TStatus::Ok) << what;
  EXPECT_TRUE(back == data) << what << ": our expander gives other bytes";
}

TEST(LzPackBest, NoParseIsSmallerThanOursOnShortInputs) {
  struct TCase {
    const char* Letters;
    size_t MinSize, MaxSize;
  };
  const TCase cases[] = {{"ab", 8, 36}, {"ab ", 8, 36}, {"abc", 20, 40}, {"a", 1, 40}, {" x", 4, 30}};
  int seed = 0;
  for (const TCase& c : cases) {
    for (size_t size = c.MinSize; size <= c.MaxSize; size += 2) {
      for (int k = 0; k < 3; ++k) {
        const TBytes data = SmallAlphabet(size, uint32_t(++seed), c.Letters);
        const std::string what = std::string(data.begin(), data.end());
        const TBytes packed = PackBest(data);
        ExpectExpandsTo(packed, data, what);
        EXPECT_EQ(packed.size(), StreamSize(ExhaustiveFewestBits(data))) << what;
      }
    }
  }
}

// Longer inputs, over several windows: the trees lose no source as positions leave the window, and the parse
// stays the cheapest.
TEST(LzPackBest, MatchesTheCheapestParseOverSearchedMatches) {
  const std::vector<std::pair<std::string, TBytes>> inputs = {
      {"two letters", SmallAlphabet(12000, 7, "ab")},
      {"four letters", SmallAlphabet(12000, 8, "acgt")},
      {"mixed", MixedData(20000, 9)},
      {"blanks then text",
       [] {
         TBytes v(5000, ' ');
         const TBytes t = MixedData(9000, 10);
         v.insert(v.end(), t.begin(), t.end());
         return v;
       }()},
  };
  for (const auto& [name, data] : inputs) {
    const TBytes packed = PackBest(data);
    ExpectExpandsTo(packed, data, name);
    EXPECT_EQ(packed.size(), StreamSize(ReferenceFewestBits(data))) << name;
  }
}

TEST(LzPackBest, MatchFinderAgreesWithASearchOfEveryPosition) {
  const std::vector<std::pair<std::string, TBytes>> inputs = {
      {"two letters", SmallAlphabet(20000, 1, "ab")},
      {"sixteen letters", SmallAlphabet(20000, 2, "abcdefghijklmnop")},
      {"mixed", MixedData(20000, 3)},
      {"period 4095",
       [] {
         TBytes v = RandomData(4095, 4);
         for (size_t i = 0; v.size() < 20000; ++i) v.push_back(i % 5 == 0 ? uint8_t(i) : v[v.size() - 4095]);
         return v;
       }()},
      {"one byte", TBytes(20000, 'q')},
  };
  lz::detail::TTreeMatchFinder finder;
  for (const auto& [name, data] : inputs) {
    // The finder reads whole keys, so it gets the input with blanks before and zeros after; lengths are
    // capped at the input's end here.
    TBytes buf = WithBlanks(data);
    buf.resize(buf.size() + MaxMatch + lz::detail::TTreeMatchFinder::Slack, 0);
    const std::vector<size_t> longest = LongestMatches(data);
    finder.Reset();
    int32_t from = 0;
    for (size_t p = 1; p < Window; ++p) finder.Insert(buf.data(), int32_t(p), from);
    size_t wrong = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      const int32_t p = int32_t(Window + i);
      size_t len = finder.Insert(buf.data(), p, from);
      const size_t left = data.size() - i;
      if (len > left) len = left >= MinMatch ? left : 0;
      if (len != longest[i]) {
        if (++wrong <= 5) ADD_FAILURE() << name << " at " << i << ": " << len << " instead of " << longest[i];
        continue;
      }
      if (len == 0) continue;
      EXPECT_TRUE(from < p && p - from <= int32_t(MaxDistance)) << name << " at " << i;
      EXPECT_TRUE(std::equal(buf.begin() + from, buf.begin() + from + ptrdiff_t(len), buf.begin() + p))
          << name << " at " << i << ": the source does not match";
    }
    EXPECT_EQ(wrong, 0u) << name;
  }
}

// A single segment is parsed as a whole, so the fast parse can never win.
TEST(LzPackBest, NeverLargerThanTheFastParse) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const TBytes data = MixedData(300000, seed);
    EXPECT_LE(PackBest(data).size(), PackBytes(data).size()) << seed;
  }
  const TBytes text = MixedData(1 << 20, 5);
  EXPECT_LT(PackBest(text).size(), PackBytes(text).size() * 99 / 100) << "a few percent smaller on mixed data";
}

// Every stream is checked by our expander and libmspack, and the smaller ones by msexpand too (it reads and
// writes a byte per system call).
void ExpectEveryExpanderAgrees(const TBytes& packed, const TBytes& data, const std::string& what) {
  ExpectExpandsTo(packed, data, what);
  TTempDir dir;
  WriteFile(dir / "in_", packed);
  ASSERT_TRUE(MspackExpand(dir / "in_", dir / "mspack")) << what;
  EXPECT_TRUE(ReadFile(dir / "mspack") == data) << what << ": libmspack expands it differently";
  const std::string msexpand = MSEXPAND_PROGRAM;
  if (data.size() <= 256 * 1024) {
    const TRun run = RunProgram({msexpand}, {.Stdin = dir / "in_", .Stdout = dir / "msexpand"});
    ASSERT_EQ(run.ExitCode, 0) << what << ": " << run.Stderr;
    EXPECT_TRUE(ReadFile(dir / "msexpand") == data) << what << ": msexpand expands it differently";
  }
}

TEST(LzPackBest, RoundTripsThroughEveryExpander) {
  for (size_t size : {0, 1, 2, 3, 18, 19, 4095, 4096, 4097, 100003}) {
    for (unsigned threads : {1u, 4u}) {
      const std::string what = std::to_string(size) + " bytes, " + std::to_string(threads) + " threads";
      ExpectEveryExpanderAgrees(PackBest(MixedData(size, uint32_t(size)), threads), MixedData(size, uint32_t(size)),
                                "mixed " + what);
      ExpectEveryExpanderAgrees(PackBest(TBytes(size, ' '), threads), TBytes(size, ' '), "blanks " + what);
    }
  }
  const TBytes big = MixedData(3 * 1024 * 1024 + 17, 77);
  const TBytes oneThread = PackBest(big);
  ExpectEveryExpanderAgrees(oneThread, big, "3 MiB");
  for (unsigned threads : {2u, 8u}) {
    const TBytes packed = PackBest(big, threads, lz::detail::BestSegment, 65536 + 3);
    EXPECT_EQ(packed, oneThread) << "the same stream whatever the threads and reads: " << threads;
  }
}

// Every segment end falls inside a long run or repeat: each segment's matches stop at its end, and the next
// one carries on from there with the window of the bytes before it.
TEST(LzPackBest, SegmentEndsInsideLongMatches) {
  const size_t seg = lz::detail::BestSegment;
  TBytes runs = RandomData(seg - 5, 1);
  runs.insert(runs.end(), 40, 'r');  // a run across the end of the first segment
  const TBytes repeat(runs.end() - 3000, runs.end() - 2900);
  runs.insert(runs.end(), repeat.begin(), repeat.end());
  const TBytes tail = RandomData(seg - 150, 2);
  runs.insert(runs.end(), tail.begin(), tail.end());
  runs.insert(runs.end(), repeat.begin(), repeat.end());  // a repeat across the second end
  ExpectEveryExpanderAgrees(PackBest(runs, 2), runs, "runs across 1 MiB ends");

  // Runs of one byte parse the same in one segment or many, but for the match each segment end cuts short: at
  // most a token more per end.
  const TBytes same(3 * seg + 11, 'z');
  const TBytes whole = PackBest(same, 1, same.size());
  const TBytes cut = PackBest(same, 3);
  ExpectEveryExpanderAgrees(cut, same, "3 MiB of one byte");
  EXPECT_LE(cut.size(), whole.size() + 3 * 3) << "three segment ends";

  // Segments far smaller than the window: their window comes from several segments before them and from the
  // initial blanks. Each end costs at most the match it cuts: a few literals on either side of it.
  const TBytes mixed = MixedData(20000, 3);
  const size_t oneSegment = PackBest(mixed).size();
  for (size_t small : {size_t(18), size_t(19), size_t(100), size_t(4095), size_t(4097)}) {
    for (unsigned threads : {1u, 3u}) {
      const std::string what = "segments of " + std::to_string(small) + ", " + std::to_string(threads) + " threads";
      const TBytes packed = PackBest(mixed, threads, small, 777);
      ExpectEveryExpanderAgrees(packed, mixed, what);
      EXPECT_LE(packed.size(), oneSegment + 7 * (mixed.size() / small)) << what;
    }
  }
}

// The errors of the fast packer, for every way of running the smallest parse: a segment at a time, several at
// once, small segments on threads.
struct TRunWay {
  unsigned Threads;
  size_t Segment;
};
const TRunWay RunWays[] = {{1, lz::detail::BestSegment}, {4, lz::detail::BestSegment}, {3, 4096}};

TEST(LzPackBest, InputOfAnotherLengthThanDeclaredIsDamaged) {
  const TBytes data = MixedData(100000, 8);
  for (const TRunWay& way : RunWays) {
    for (uint32_t declared : {0u, 1u, 99999u, 100001u, 0xFFFFFFFFu}) {
      TMemReader in(data, 5000);
      TMemWriter out;
      EXPECT_EQ(lz::detail::PackBestWith(in, out, declared, 'x', way.Threads, way.Segment).Status, TStatus::Damaged)
          << declared << ", " << way.Threads << " threads";
    }
    TMemReader in(data, 5000);
    TMemWriter out;
    EXPECT_EQ(lz::detail::PackBestWith(in, out, uint32_t(data.size()), 'x', way.Threads, way.Segment).Status,
              TStatus::Ok);
    EXPECT_EQ(in.CallsAfterEnd, 1u) << "the reader is not asked again once it said end";
  }
}

TEST(LzPackBest, ReadErrorIsAReadError) {
  const TBytes data = MixedData(200000, 9);
  for (const TRunWay& way : RunWays) {
    for (size_t failAt : {size_t(0), size_t(10), size_t(70000), data.size()}) {
      TFailingReader in(data, failAt);
      TMemWriter out;
      EXPECT_EQ(lz::detail::PackBestWith(in, out, uint32_t(data.size()), 'x', way.Threads, way.Segment).Status,
                TStatus::ReadError)
          << failAt << ", " << way.Threads << " threads";
    }
  }
}

TEST(LzPackBest, WriteErrorStopsAtOnce) {
  const TBytes data = RandomData(300000, 10);
  for (const TRunWay& way : RunWays) {
    for (size_t okCalls : {0u, 1u, 4u}) {
      TMemReader in(data);
      TFailingWriter out(okCalls);
      const lz::TResult r = lz::detail::PackBestWith(in, out, uint32_t(data.size()), 'x', way.Threads, way.Segment);
      EXPECT_EQ(r.Status, TStatus::WriteError) << okCalls << ", " << way.Threads << " threads";
      EXPECT_EQ(r.Written, out.Accepted);
      EXPECT_EQ(out.RefusedCalls, 1u);
    }
  }
}

}  // namespace
