/*
 * Checks the 14-byte header in both directions against one known sample: parsing gives its fields,
 * writing gives its bytes, and parsing refuses input that is too short or has a wrong signature or
 * mode.
 */
#include "LzTestSupport.h"

#include <gtest/gtest.h>

using namespace lztest;

namespace {

// The header of a 24-byte file as Debian's mscompress writes it.
const TBytes KnownHeader = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 0x18, 0, 0, 0};

TEST(LzHeader, ReadsAHeaderMadeByAnotherPacker) {
  // Filled with other values first, so that the checks below show both fields were really set.
  lz::THeader h{'?', 7};
  ASSERT_TRUE(lz::ParseHeader(KnownHeader.data(), KnownHeader.size(), h));
  EXPECT_EQ(h.LastChar, '\0');
  EXPECT_EQ(h.Length, 24u);
}

TEST(LzHeader, WritesTheSameBytes) {
  uint8_t out[lz::HeaderSize];
  lz::WriteHeader(out, lz::THeader{'\0', 24});
  EXPECT_EQ(TBytes(out, out + lz::HeaderSize), KnownHeader);
}

TEST(LzHeader, LengthAndLastCharSurviveARoundTrip) {
  // Four different length bytes reveal a wrong byte order; the lengths and characters with the top
  // bit set reveal a sign extension.
  const lz::THeader cases[] = {{'t', 0}, {'_', 1}, {'\xE9', 0x12345678}, {'\0', 0xFFFFFFFF}, {'e', 0x80000000}};
  for (const auto& c : cases) {
    uint8_t raw[lz::HeaderSize];
    lz::WriteHeader(raw, c);
    lz::THeader back;
    ASSERT_TRUE(lz::ParseHeader(raw, sizeof raw, back));
    EXPECT_EQ(back.LastChar, c.LastChar);
    EXPECT_EQ(back.Length, c.Length);
  }
}

TEST(LzHeader, ShortInputIsNoHeader) {
  for (size_t n = 0; n < lz::HeaderSize; ++n) {
    lz::THeader h{'q', 99};
    EXPECT_FALSE(lz::ParseHeader(KnownHeader.data(), n, h)) << n;
    EXPECT_EQ(h.Length, 99u) << "left unchanged";
  }
}

TEST(LzHeader, EverySignatureByteAndTheModeAreChecked) {
  for (size_t i = 0; i <= 8; ++i) {
    TBytes bad = KnownHeader;
    bad[i] ^= 0x20;  // 'A' -> 'a' for the mode
    lz::THeader h;
    EXPECT_FALSE(lz::ParseHeader(bad.data(), bad.size(), h)) << "byte " << i;
    // Bytes 0 to 7 are the signature and byte 8 is the mode, so only the change at 8 leaves the
    // signature intact while the header is refused.
    EXPECT_EQ(lz::HasSignature(bad.data(), bad.size()), i == 8) << "byte " << i;
  }
}

TEST(LzHeader, SignatureNeedsEightBytes) {
  for (size_t n = 0; n < lz::SignatureSize; ++n) EXPECT_FALSE(lz::HasSignature(KnownHeader.data(), n)) << n;
  // Eight bytes suffice here, though they are too few for ParseHeader.
  EXPECT_TRUE(lz::HasSignature(KnownHeader.data(), lz::SignatureSize));
}

}  // namespace
