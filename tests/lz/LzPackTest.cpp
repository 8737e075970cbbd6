/*
 * Runs the packer on data held in memory. Good input makes a round trip through pack and expand,
 * or has its packed size held against a bound that follows from the format. Wrong lengths and
 * failing streams go straight to Pack, because PackBytes would turn the status under test into an
 * exception.
 */
#include "LzTestSupport.h"

#include <gtest/gtest.h>

using namespace lztest;
using lz::TStatus;

namespace {

// The chunk caps the reads of both packing and expanding. A failed ASSERT_TRUE leaves only this
// helper, so the calling loop goes on.
void ExpectRoundTrip(const TBytes& data, size_t chunk, const std::string& what) {
  const TBytes packed = PackBytes(data, 'k', chunk);
  lz::THeader h;
  ASSERT_TRUE(lz::ParseHeader(packed.data(), packed.size(), h)) << what;
  EXPECT_EQ(h.Length, data.size()) << what;
  EXPECT_EQ(h.LastChar, 'k') << what;
  TBytes back;
  const lz::TResult r = ExpandBytes(packed, back, chunk);
  EXPECT_EQ(r.Status, TStatus::Ok) << what;
  EXPECT_TRUE(back == data) << what << ": expanded data differs";
}

TEST(LzPack, RoundTripAroundTheWindowSize) {
  // Sizes gather round the shortest match (3), the longest (18) and the 4096-byte window; 4113 is
  // 4095 + 18.
  for (size_t size : {0, 1, 2, 3, 17, 18, 19, 4095, 4096, 4097, 4113, 65536 + 7}) {
    for (size_t chunk : {SIZE_MAX, size_t(1), size_t(4099)}) {
      const std::string what = std::to_string(size) + " bytes, chunk " + std::to_string(chunk);
      ExpectRoundTrip(MixedData(size, uint32_t(size)), chunk, "mixed " + what);
      ExpectRoundTrip(RandomData(size, uint32_t(size)), chunk, "random " + what);
      ExpectRoundTrip(TBytes(size, ' '), chunk, "blanks " + what);
      ExpectRoundTrip(TBytes(size, 0), chunk, "zeros " + what);
    }
  }
}

TEST(LzPack, RoundTripOfSeveralMegabytes) {
  ExpectRoundTrip(MixedData(3 * 1024 * 1024 + 123, 11), SIZE_MAX, "3 MiB mixed");
  ExpectRoundTrip(MixedData(1024 * 1024, 12), 777, "1 MiB mixed, odd reads");
}

// Sizes that catch a packer that never matches, or that ignores the blanks
// the expander starts with.
TEST(LzPack, UsesMatchesAndTheInitialBlanks) {
  EXPECT_EQ(PackBytes(TBytes(18, ' ')).size(), lz::HeaderSize + 1 + 2);
  // At best 18 bytes cost 2.125, a match plus its control bit: 1048576 / 18 * 2.125 is about
  // 123800.
  EXPECT_LT(PackBytes(TBytes(1024 * 1024, 'x')).size(), 130000u);
  const TBytes text = MixedData(500000, 21);
  EXPECT_LT(PackBytes(text).size(), text.size() / 2);
}

TEST(LzPack, IncompressibleDataGrowsByAtMostOneControlBytePerEight) {
  for (size_t size : {1u, 8u, 9u, 100000u}) {
    const TBytes packed = PackBytes(RandomData(size, 5));
    // The division rounds up: 9 literals need two control bytes, so 11 bytes after the header.
    EXPECT_LE(packed.size(), lz::HeaderSize + size + (size + 7) / 8) << size;
  }
}

TEST(LzPack, InputOfAnotherLengthThanDeclaredIsDamaged) {
  const TBytes data = MixedData(100000, 8);
  for (uint32_t declared : {0u, 1u, 99999u, 100001u, 0xFFFFFFFFu}) {
    TMemReader in(data);
    TMemWriter out;
    EXPECT_EQ(lz::Pack(in, out, declared, 'x').Status, TStatus::Damaged) << declared;
  }
}

TEST(LzPack, ReadErrorIsAReadError) {
  const TBytes data = MixedData(200000, 9);
  // Failing at data.size() delivers every byte and then an error in place of the end, so Pack must
  // read past the last byte to notice.
  for (size_t failAt : {size_t(0), size_t(10), size_t(70000), data.size()}) {
    TFailingReader in(data, failAt);
    TMemWriter out;
    EXPECT_EQ(lz::Pack(in, out, uint32_t(data.size()), 'x').Status, TStatus::ReadError) << failAt;
  }
}

TEST(LzPack, WriteErrorStopsAtOnce) {
  const TBytes data = RandomData(300000, 10);
  for (size_t okCalls : {0u, 1u, 4u}) {
    TMemReader in(data);
    TFailingWriter out(okCalls);
    const lz::TResult r = lz::Pack(in, out, uint32_t(data.size()), 'x');
    EXPECT_EQ(r.Status, TStatus::WriteError) << okCalls;
    EXPECT_EQ(r.Written, out.Accepted);
    // A second refused call would mean that Pack went on writing after the error.
    EXPECT_EQ(out.RefusedCalls, 1u);
  }
  const TBytes empty;
  TMemReader in(empty);
  TFailingWriter out(0);
  EXPECT_EQ(lz::Pack(in, out, 0, 'x').Status, TStatus::WriteError) << "even the header alone";
}

}  // namespace
