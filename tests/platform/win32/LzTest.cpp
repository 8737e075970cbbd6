// The LZ expansion services on the system's LZ32, with packed files written here byte by byte. What every
// packed file expands to is stated in the contract suite for both platforms; here what is LZ32's own.
#include <gtest/gtest.h>

#include <random>

#include "lz/Lz.h"
#include "lz/LzMemory.h"
#include "platform/win32/Win32Services.h"
#include "support/win32/Scratch.h"

namespace {

using platform::LONG;
using platform::win32::TWin32Services;
using namespace wintest;

TBytes Header(std::uint32_t promised) {
  TBytes h = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(promised >> (8 * i)));
  return h;
}

// A packed file whose stream holds only literals: a control byte of all ones before every eight bytes.
TBytes PackLiterals(const std::string& text, std::uint32_t promised) {
  TBytes out = Header(promised);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 8 == 0) out.push_back(0xFF);
    out.push_back(static_cast<unsigned char>(text[i]));
  }
  return out;
}

class LzTest : public ::testing::Test {
 protected:
  TScratch Scratch;
  TWin32Services Services;
};

TEST_F(LzTest, OpenForReadingNeedsARegularFile) {
  MakeDirectory(Scratch / "folder._");
  EXPECT_LT(Services.LZOpenFileA(Scratch / "missing._", platform::OfRead), 0);
  EXPECT_LT(Services.LZOpenFileA(Scratch / "folder._", platform::OfRead), 0);
  EXPECT_LT(Services.LZOpenFileA(Scratch / "missing\\file._", platform::OfRead), 0);
  EXPECT_LT(Services.LZOpenFileA("NUL", platform::OfRead), 0);
}

TEST_F(LzTest, OpenForCreationEmptiesAnExistingFile) {
  WriteText(Scratch / "temp.$$$", "older content");
  const int dest = Services.LZOpenFileA(Scratch / "temp.$$$", platform::OfCreate);
  ASSERT_GE(dest, 0);
  Services.LZClose(dest);
  EXPECT_EQ(ReadText(Scratch / "temp.$$$"), "");
  EXPECT_LT(Services.LZOpenFileA(Scratch / "missing\\temp.$$$", platform::OfCreate), 0);
  MakeDirectory(Scratch / "folder");
  EXPECT_LT(Services.LZOpenFileA(Scratch / "folder", platform::OfCreate), 0);
  EXPECT_LT(Services.LZOpenFileA(Scratch / "FOLDER.", platform::OfCreate), 0);
}

TEST_F(LzTest, OpenForCreationRefusesAReadOnlyFile) {
  WriteText(Scratch / "readonly", "keep");
  AddAttributes(Scratch / "readonly", FILE_ATTRIBUTE_READONLY);
  EXPECT_LT(Services.LZOpenFileA(Scratch / "readonly", platform::OfCreate), 0);
  EXPECT_EQ(ReadText(Scratch / "readonly"), "keep");
}

// A handle number that LZ32 hands out again must not carry the checks of the file it was before.
TEST_F(LzTest, AReusedHandleForgetsTheEarlierFile) {
  WriteBytes(Scratch / "bad._", PackLiterals("abc", 9));
  WriteText(Scratch / "plain", "plain");
  const int bad = Services.LZOpenFileA(Scratch / "bad._", platform::OfRead);
  ASSERT_GE(bad, 0);
  Services.LZClose(bad);
  const int plain = Services.LZOpenFileA(Scratch / "plain", platform::OfRead);
  ASSERT_GE(plain, 0);
  const int dest = Services.LZOpenFileA(Scratch / "out", platform::OfCreate);
  EXPECT_EQ(Services.LZCopy(plain, dest), 5);
  Services.LZClose(dest);
  Services.LZClose(plain);
  EXPECT_EQ(ReadText(Scratch / "out"), "plain");
}

// Words, noise and runs, so the packer finds matches of every length and distance.
TBytes SampleData(std::size_t size, unsigned seed) {
  static const char* const words[] = {"carte ", "symbole ", "nord ", "échelle ", "\r\n", "1:10000 "};
  std::mt19937 rng(seed);
  TBytes out;
  while (out.size() < size) {
    const std::size_t n = 1 + rng() % 2000;
    switch (rng() % 3) {
      case 0:
        for (std::size_t i = 0; i < n / 4; ++i)
          for (const char* c = words[rng() % 6]; *c; ++c) out.push_back(static_cast<unsigned char>(*c));
        break;
      case 1:
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(rng()));
        break;
      case 2: out.insert(out.end(), n, static_cast<unsigned char>(rng() % 3 == 0 ? ' ' : rng())); break;
    }
  }
  out.resize(size);
  return out;
}

// The smallest parse of our packer, read by the system's own expander.
TEST_F(LzTest, CopyExpandsTheSmallestParse) {
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 3u * 1024 * 1024 + 5}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
      const TBytes data = SampleData(size, unsigned(size));
      lz::TMemoryReader in(data);
      lz::TAppendWriter<TBytes> packed;
      ASSERT_EQ(lz::PackBest(in, packed, static_cast<std::uint32_t>(size), 'p', threads).Status, lz::TStatus::Ok);
      WriteBytes(Scratch / "source._", packed.Data);
      const int source = Services.LZOpenFileA(Scratch / "source._", platform::OfRead);
      ASSERT_GE(source, 0);
      const int dest = Services.LZOpenFileA(Scratch / "temp.$$$", platform::OfCreate);
      ASSERT_GE(dest, 0);
      EXPECT_EQ(Services.LZCopy(source, dest), static_cast<LONG>(size));
      Services.LZClose(dest);
      Services.LZClose(source);
      TBytes back;
      ASSERT_TRUE(ReadBytes(Scratch / "temp.$$$", back));
      EXPECT_TRUE(back == data) << "LZ32 expands it differently";
    }
  }
}

}  // namespace
