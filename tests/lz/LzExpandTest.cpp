/*
 * Feeds packed streams, whole, cut short, overlong or malformed, through the expander and checks
 * the status, the count of bytes written and the bytes themselves. Input comes from memory readers
 * and output goes to memory writers, some of which fail at a chosen point, so that read and write
 * errors can be told apart from damaged data. The tests hold the expander to one rule: Ok means
 * that exactly the promised length came out of a stream that ended properly.
 */
#include "LzTestSupport.h"

#include <gtest/gtest.h>

using namespace lztest;
using lz::TStatus;

namespace {

TEST(LzExpand, HandmadeStreams) {
  for (const auto& s : HandmadeStreams()) {
    // Reads of one byte split each token and its control byte across calls; SIZE_MAX leaves the
    // read size to the expander.
    for (size_t chunk : {size_t(1), SIZE_MAX}) {
      TBytes out;
      const lz::TResult r = ExpandBytes(WithHeader(s.Body, uint32_t(s.Expanded.size())), out, chunk);
      EXPECT_EQ(r.Status, TStatus::Ok) << s.Name;
      EXPECT_EQ(r.Written, s.Expanded.size()) << s.Name;
      EXPECT_EQ(out, s.Expanded) << s.Name;
    }
  }
}

TEST(LzExpand, BodyAloneAfterAHeaderReadElsewhere) {
  const auto& s = HandmadeStreams()[1];
  TMemReader in(s.Body);
  TMemWriter out;
  const lz::TResult r = lz::ExpandBody(in, out, uint32_t(s.Expanded.size()));
  EXPECT_EQ(r.Status, TStatus::Ok);
  EXPECT_EQ(out.Data, s.Expanded);
}

// Control byte 0x01 has bit 0 set, so 'a' is a literal and goes to window position 0xFF0. The next
// bit is clear, so F0 FF is a match: position 0xFF0, length 15 + 3 = 18. It copies the literal and
// then its own output, which makes 1 + 18 = 19.
const TBytes Run19 = {0x01, 'a', 0xF0, 0xFF};  // 19 times 'a'

TEST(LzExpand, StreamShorterThanPromisedIsDamaged) {
  for (uint32_t promised : {20u, 100u, 0xFFFFFFFFu}) {
    TBytes out;
    const lz::TResult r = ExpandBytes(WithHeader(Run19, promised), out);
    EXPECT_EQ(r.Status, TStatus::Damaged) << promised;
    EXPECT_EQ(out, TBytes(19, 'a')) << "what there was still went out";
  }
}

TEST(LzExpand, StreamLongerThanPromisedStopsAtThePromisedLength) {
  // 18 ends inside the match, 1 right after the literal, 0 before anything.
  for (uint32_t promised : {18u, 1u, 0u}) {
    TBytes out;
    const lz::TResult r = ExpandBytes(WithHeader(Run19, promised), out);
    EXPECT_EQ(r.Status, TStatus::Damaged) << promised;
    EXPECT_EQ(r.Written, promised);
    EXPECT_EQ(out, TBytes(promised, 'a'));
  }
}

TEST(LzExpand, HalfAMatchIsDamagedWhateverTheLength) {
  // A clear control bit announces a match of two bytes, but only the first is there. Lengths 0 and
  // 1 are already reached when the input breaks off, and 3 and 4 are what the shortest match would
  // bring; all four must fail.
  const struct {
    TBytes Body;
    uint32_t Length;
  } cases[] = {{{0x00, 0x00}, 0}, {{0x00, 0x00}, 3}, {{0x01, 'a', 0xF0}, 1}, {{0x01, 'a', 0xF0}, 4}};
  for (const auto& c : cases) {
    TBytes out;
    EXPECT_EQ(ExpandBytes(WithHeader(c.Body, c.Length), out).Status, TStatus::Damaged)
        << c.Body.size() << " bytes, length " << c.Length;
  }
}

TEST(LzExpand, ControlByteWithNothingAfterItIsOkOnlyAtTheFullLength) {
  const TBytes justControl = {0x00};
  TBytes out;
  EXPECT_EQ(ExpandBytes(WithHeader(justControl, 0), out).Status, TStatus::Ok);
  EXPECT_EQ(ExpandBytes(WithHeader(justControl, 3), out).Status, TStatus::Damaged);
  const auto& trailing = HandmadeStreams()[8];
  // The stream is picked by its index, so the name guards against a change in the order of the
  // list.
  ASSERT_STREQ(trailing.Name, "TrailingControlByte");
  EXPECT_EQ(ExpandBytes(WithHeader(trailing.Body, 9), out).Status, TStatus::Damaged);
}

TEST(LzExpand, NotAHeaderIsDamagedAndWritesNothing) {
  // The last input has a good signature, a length of 1 and a fitting body, so only its mode byte
  // 'B' can get it refused.
  const TBytes inputs[] = {{},
                           Bytes("SZDD"),
                           Bytes("plain text, not packed at all"),
                           {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'B', 0, 1, 0, 0, 0, 0xFF, 'x'}};
  for (const auto& in : inputs) {
    TMemReader reader(in);
    TFailingWriter writer(0);
    const lz::TResult r = lz::Expand(reader, writer);
    EXPECT_EQ(r.Status, TStatus::Damaged) << in.size();
    EXPECT_EQ(r.Written, 0u);
    EXPECT_EQ(writer.RefusedCalls, 0u) << "the writer was never asked";
  }
}

// Every prefix of a packed file, down to an empty one, and cut inside the
// header too: none of them may pass for a complete file.
TEST(LzExpand, EveryTruncationIsDamaged) {
  struct TCase {
    std::string Name;
    TBytes File;
  };
  std::vector<TCase> cases = {{"mixed", PackBytes(MixedData(900, 7))},
                              {"repeats", PackBytes(Bytes("abcabcabc abc abcabc"))}};
  for (const auto& s : HandmadeStreams()) cases.push_back({s.Name, WithHeader(s.Body, uint32_t(s.Expanded.size()))});
  for (const auto& c : cases) {
    // A trailing control byte carries no data: losing only it is harmless.
    const size_t end = c.Name == "TrailingControlByte" ? c.File.size() - 1 : c.File.size();
    for (size_t cut = 0; cut < end; ++cut) {
      const TBytes prefix(c.File.begin(), c.File.begin() + ptrdiff_t(cut));
      TBytes out;
      EXPECT_EQ(ExpandBytes(prefix, out).Status, TStatus::Damaged)
          << c.Name << " cut at " << cut << " of " << c.File.size();
    }
  }
}

TEST(LzExpand, ReadErrorAnywhereIsAReadError) {
  const TBytes data = MixedData(200000, 3);
  const TBytes packed = PackBytes(data);
  // 13, 14 and 15 lie around the end of the 14-byte header. At packed.size() all the data has
  // arrived and only the read that should find the end fails, which must still not count as Ok.
  for (size_t failAt : {size_t(0), size_t(5), size_t(13), size_t(14), size_t(15), size_t(1000), packed.size() / 2,
                        packed.size() - 1, packed.size()}) {
    TFailingReader in(packed, failAt);
    TMemWriter out;
    const lz::TResult r = lz::Expand(in, out);
    EXPECT_EQ(r.Status, TStatus::ReadError) << "fail at " << failAt;
    EXPECT_EQ(r.Written, out.Data.size());
    EXPECT_TRUE(std::equal(out.Data.begin(), out.Data.end(), data.begin())) << "a prefix";
  }
}

TEST(LzExpand, ReaderGivingMoreThanAskedIsAReadError) {
  struct TLyingReader : lz::TReader {
    // Claims one byte more than was asked for; believing it would take the expander past the end
    // of its buffer.
    ptrdiff_t Read(uint8_t*, size_t n) override { return ptrdiff_t(n + 1); }
  } in;
  TMemWriter out;
  EXPECT_EQ(lz::ExpandBody(in, out, 10).Status, TStatus::ReadError);
}

TEST(LzExpand, WriteErrorStopsAtOnce) {
  const TBytes packed = PackBytes(MixedData(300000, 4));
  // 0: the first flush, a small file's only write, fails; 1 and 3: later ones.
  for (size_t okCalls : {0u, 1u, 3u}) {
    TMemReader in(packed);
    TFailingWriter out(okCalls);
    const lz::TResult r = lz::Expand(in, out);
    EXPECT_EQ(r.Status, TStatus::WriteError) << okCalls;
    // Written counts only what the writer took, not what was expanded and then refused.
    EXPECT_EQ(r.Written, out.Accepted);
    EXPECT_EQ(out.RefusedCalls, 1u) << "no write after the refused one";
  }
  const TBytes small = PackBytes(Bytes("short"));
  TMemReader in(small);
  TFailingWriter out(0);
  EXPECT_EQ(lz::Expand(in, out).Status, TStatus::WriteError);
}

TEST(LzExpand, ReaderIsNotAskedAgainAfterTheEnd) {
  const TBytes packed = PackBytes(MixedData(5000, 5));
  // Reads of at most 100 bytes, so the end comes after many calls and has to be remembered once
  // seen.
  TMemReader in(packed, 100);
  TMemWriter out;
  ASSERT_EQ(lz::Expand(in, out).Status, TStatus::Ok);
  EXPECT_EQ(in.CallsAfterEnd, 1u);
}

}  // namespace
