// The LZ service over host files: handles, damaged and unreadable input, a full destination, memory, the
// digest an expansion takes of what it writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "platform/Sha256.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/Sys.h"
#include "platform/posix/SysFiles.h"
#include "support/posix/TempPrefix.h"

using namespace platform;
using namespace platform::posix;

namespace {

std::string Header(std::uint32_t length, char mode = 'A') {
  std::string h = "SZDD\x88\xF0\x27\x33";
  h += mode;
  h += 't';
  for (int i = 0; i < 4; ++i) h += static_cast<char>((length >> (8 * i)) & 0xFF);
  return h;
}

// "abcabcabcabc" and five blanks: literals, an overlapping match, a match into the initial blanks.
const std::string kStream("\x07"
                          "abc"
                          "\xF0\xF6"
                          "\x00\x02",
                          8);
const std::string kExpanded = "abcabcabcabc     ";
std::string Packed(std::uint32_t promised = 17) { return Header(promised) + kStream; }

long MaxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The resident memory (KiB) that `work` adds to the peak, measured in a child process so that earlier
// tests' peaks cannot hide it. -1 when the child failed or `work` returned false.
long PeakGainKiB(const std::function<bool()>& work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const long before = MaxRssKiB();
    const long gain = work() ? MaxRssKiB() - before : -1;
    const ssize_t put = write(pipeFds[1], &gain, sizeof gain);
    _exit(put == sizeof gain ? 0 : 1);
  }
  close(pipeFds[1]);
  long gain = -1;
  if (child < 0 || read(pipeFds[0], &gain, sizeof gain) != sizeof gain) gain = -1;
  close(pipeFds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return gain;
}

class TLzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(Host("").c_str(), 0777), 0);
    ASSERT_EQ(Fs.SetCurrentDirectoryA("C:\\t"), ErrSuccess);
  }
  void TearDown() override { EXPECT_EQ(Fs.OpenHandleCount(), 0u) << "a test left a handle open"; }

  std::string Host(const std::string& name) const {
    return Temp.Root() + "/drive_c/t" + (name.empty() ? "" : "/" + name);
  }
  void File(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(posix_test::WriteHostFile(Host(name), bytes));
  }
  std::string Bytes(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(posix_test::ReadHostFile(Host(name), bytes));
    return bytes;
  }
  LONG Expand(const std::string& source, const std::string& dest = "out") {
    const int in = Fs.Lz().LZOpenFileA(source, OfRead);
    if (in < 0) return in;
    const int out = Fs.Lz().LZOpenFileA(dest, OfCreate);
    EXPECT_GE(out, 0);
    const LONG result = Fs.Lz().LZCopy(in, out);
    Fs.Lz().LZClose(in);
    Fs.Lz().LZClose(out);
    return result;
  }

  posix_test::TTempPrefix Temp;
  TPrefix Prefix{Temp.Root()};
  TPosixFileSystem Fs{Prefix};
};

TEST_F(TLzTest, BadHandles) {
  File("src", Packed());
  const int in = Fs.Lz().LZOpenFileA("src", OfRead);
  const int out = Fs.Lz().LZOpenFileA("dst", OfCreate);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  EXPECT_EQ(Fs.Lz().LZCopy(9999, out), LzErrorBadInHandle);
  EXPECT_EQ(Fs.Lz().LZCopy(in, 9999), LzErrorBadOutHandle);
  EXPECT_EQ(Fs.Lz().LZCopy(out, out), LzErrorBadInHandle) << "a destination is no source";
  EXPECT_EQ(Fs.Lz().LZCopy(in, in), LzErrorBadOutHandle) << "a source is no destination";
  EXPECT_EQ(Fs.Lz().LZOpenFileA("src", 0x0002), LzErrorBadInHandle) << "no other open style";
  Fs.Lz().LZClose(in);
  EXPECT_EQ(Fs.Lz().LZCopy(in, out), LzErrorBadInHandle) << "a closed handle";
  Fs.Lz().LZClose(out);
  Fs.Lz().LZClose(-5);
}

TEST_F(TLzTest, HandleNumbersAreNeverReused) {
  File("src", "x");
  const int first = Fs.Lz().LZOpenFileA("src", OfRead);
  Fs.Lz().LZClose(first);
  const int second = Fs.Lz().LZOpenFileA("src", OfRead);
  EXPECT_NE(first, second);
  Fs.Lz().LZClose(first);  // a second close of the old number must leave the new handle alone
  const int out = Fs.Lz().LZOpenFileA("dst", OfCreate);
  EXPECT_EQ(Fs.Lz().LZCopy(second, out), 1);
  Fs.Lz().LZClose(second);
  Fs.Lz().LZClose(out);
}

TEST_F(TLzTest, ASourceIsReadOnce) {
  File("good", Packed());
  File("bad", Packed(99));
  const int out = Fs.Lz().LZOpenFileA("dst", OfCreate);
  const int good = Fs.Lz().LZOpenFileA("good", OfRead);
  const int bad = Fs.Lz().LZOpenFileA("bad", OfRead);
  EXPECT_EQ(Fs.Lz().LZCopy(good, out), 17);
  EXPECT_EQ(Fs.Lz().LZCopy(good, out), 0);
  EXPECT_EQ(Fs.Lz().LZCopy(bad, out), LzErrorRead);
  EXPECT_EQ(Fs.Lz().LZCopy(bad, out), LzErrorRead) << "a damaged source stays damaged";
  Fs.Lz().LZClose(good);
  Fs.Lz().LZClose(bad);
  Fs.Lz().LZClose(out);
}

TEST_F(TLzTest, EveryCutOfAPackedFileIsDamagedOnceItHoldsTheSignature) {
  const std::string whole = Packed();
  for (size_t n = 0; n < whole.size(); ++n) {
    File("cut", whole.substr(0, n));
    const LONG result = Expand("cut");
    if (n < 8) {
      EXPECT_EQ(result, static_cast<LONG>(n)) << n << " bytes hold no signature: a plain file";
    } else {
      EXPECT_EQ(result, LzErrorRead) << n;
    }
  }
  File("whole", whole);
  EXPECT_EQ(Expand("whole"), 17);
  EXPECT_EQ(Bytes("out"), kExpanded);
}

TEST_F(TLzTest, UnknownPackingModeIsDamaged) {
  File("mode", Header(17, 'B') + kStream);
  EXPECT_EQ(Expand("mode"), LzErrorRead);
}

TEST_F(TLzTest, UnreadableSourceIsAReadError) {
  // /proc/self/mem is a regular file whose first page is not mapped: read() fails with EIO.
  EXPECT_EQ(Expand("Z:\\proc\\self\\mem"), LzErrorRead);
}

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  void (*FOldHandler)(int);
};

TEST_F(TLzTest, DestinationThatRefusesBytesIsAWriteError) {
  File("plain", std::string(300000, 'p'));
  // Many blanks from few bytes: 8 matches of 18 blanks per control byte.
  std::string body;
  for (int group = 0; group < 1000; ++group) {
    body += '\0';
    for (int m = 0; m < 8; ++m) body += std::string("\x00\x0F", 2);
  }
  File("packed", Header(1000 * 8 * 18) + body);
  TFileSizeLimit limit(64 * 1024);
  EXPECT_EQ(Expand("plain"), LzErrorWrite);
  EXPECT_EQ(Expand("packed"), LzErrorWrite);
}

// Writes a packed file of `length` blanks (a multiple of 8 * 16) without holding it in memory.
void WriteBlankPacked(const std::string& path, std::uint32_t length) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string header = Header(length);
  std::fwrite(header.data(), 1, header.size(), f);
  std::string group(1, '\0');
  for (int m = 0; m < 8; ++m) group += std::string("\x00\x0D", 2);  // 16 blanks from position 0
  for (std::uint32_t done = 0; done < length; done += 8 * 16) std::fwrite(group.data(), 1, group.size(), f);
  ASSERT_EQ(std::fclose(f), 0);
}

TEST_F(TLzTest, SixtyFourMegabytesExpandInConstantMemory) {
  constexpr std::uint32_t kLength = 64u << 20;
  WriteBlankPacked(Host("big.da_"), kLength);
  const long gain = PeakGainKiB([&] { return Expand("big.da_") == static_cast<LONG>(kLength); });
  RecordProperty("PeakGainKiB", static_cast<int>(gain));
  EXPECT_GE(gain, 0) << "the expansion failed";
  EXPECT_LT(gain, 8 * 1024) << "KiB of resident memory gained while expanding";
  struct stat st {};
  ASSERT_EQ(stat(Host("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kLength));
}

TEST_F(TLzTest, SixtyFourMegabytesCopyInConstantMemory) {
  constexpr off_t kLength = 64 << 20;
  File("big.dat", "");
  ASSERT_EQ(truncate(Host("big.dat").c_str(), kLength), 0);  // sparse: cheap to make, real to read
  const long gain = PeakGainKiB([&] { return Expand("big.dat") == static_cast<LONG>(kLength); });
  RecordProperty("PeakGainKiB", static_cast<int>(gain));
  EXPECT_GE(gain, 0) << "the copy failed";
  EXPECT_LT(gain, 8 * 1024) << "KiB of resident memory gained while copying";
}

// --- The digest an expansion takes of the bytes it writes, and the file it stands for

// `length` random bytes: packed as literals, so that every byte of the expanded file is the packed file's.
std::string RandomBytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string PackedLiterals(const std::string& plain) {
  std::string packed = Header(static_cast<std::uint32_t>(plain.size()));
  for (size_t at = 0; at < plain.size(); at += 8) packed += '\xFF' + plain.substr(at, 8);
  return packed;
}

std::string Hex(const std::string& bytes) {
  TSha256 digest{};
  EXPECT_TRUE(Sha256(bytes, digest));
  return HexOf(digest);
}

// The digest and length FileSha256 gives for `name`, as "hex length"; "error N" when it fails.
std::string DigestOf(TPosixFileSystem& fs, const std::string& name) {
  TSha256 digest{};
  std::uint64_t length = 0;
  if (const DWORD error = fs.FileSha256(name, digest, length); error != ErrSuccess) return "error " + std::to_string(error);
  return HexOf(digest) + " " + std::to_string(length);
}

// Blocks of 256 KiB go to the digest on a thread of their own; a file of one block is hashed at its end.
TEST_F(TLzTest, TheDigestOfAnExpansionIsThatOfTheBytesItWrote) {
  constexpr size_t kBlock = 256 * 1024;
  const size_t lengths[] = {0, 1, 8, 17, kBlock - 1, kBlock, kBlock + 1, 4 * kBlock, 5 * kBlock + 7, (3u << 20) + 5};
  for (const size_t length : lengths) {
    const std::string plain = RandomBytes(length, static_cast<unsigned>(length));
    File("src", PackedLiterals(plain));
    ASSERT_EQ(Expand("src"), static_cast<LONG>(length)) << length;
    ASSERT_EQ(Bytes("out"), plain) << length;
    EXPECT_EQ(DigestOf(Fs, "out"), Hex(plain) + " " + std::to_string(length)) << length;
  }
  // A plain file is copied as it is; its digest is read back.
  const std::string plain = RandomBytes(kBlock + 3, 7);
  File("plain", plain);
  ASSERT_EQ(Expand("plain"), static_cast<LONG>(plain.size()));
  EXPECT_EQ(DigestOf(Fs, "out"), Hex(plain) + " " + std::to_string(plain.size()));
}

// The digest stands only for the file the expansion left: one changed since, even to the same length, is
// read back, whatever changed it.
TEST_F(TLzTest, AFileChangedAfterItsExpansionIsReadBack) {
  const std::string plain = RandomBytes((1u << 20) + 11, 3);
  const std::string other = RandomBytes(plain.size(), 4);
  struct TCase {
    const char* What;
    std::function<void()> Change;
  };
  const TCase cases[] = {
      {"a byte written in place",
       [&] {
         const int fd = open(Host("out").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "!", 1, 1000), 1);
         close(fd);
       }},
      {"truncated and written again to the same length", [&] { File("out", other); }},
      {"another file of the same length renamed over it",
       [&] {
         File("other", other);
         ASSERT_EQ(rename(Host("other").c_str(), Host("out").c_str()), 0);
       }},
      {"removed and made again", [&] {
         ASSERT_EQ(unlink(Host("out").c_str()), 0);
         File("out", other);
       }},
  };
  File("src", PackedLiterals(plain));
  // The expanded file carries the packed file's time: an old one, so that any later write shows.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("src").c_str(), old, 0), 0);
  for (const TCase& c : cases) {
    ASSERT_EQ(Expand("src"), static_cast<LONG>(plain.size())) << c.What;
    ASSERT_EQ(DigestOf(Fs, "out"), Hex(plain) + " " + std::to_string(plain.size())) << c.What;
    c.Change();
    const std::string now = Bytes("out");
    ASSERT_NE(now, plain) << c.What;
    EXPECT_EQ(DigestOf(Fs, "out"), Hex(now) + " " + std::to_string(now.size())) << c.What;
  }
}

// What the writer's tap sees is what the file took, block by block: after a write that fails, it has seen
// no byte the file does not hold.
TEST(TFdWriterTap, TheTapSeesTheBytesTheFileTookAndNoOthers) {
  struct TCollect : sys::TWrittenTap {
    void Take(const uint8_t* data, size_t size) override { Seen.append(reinterpret_cast<const char*>(data), size); }
    std::string Seen;
  };
  posix_test::TTempPrefix temp;
  const std::string path = temp.Root() + "/written";
  const std::string bytes = RandomBytes((2u << 20) + 99, 5);
  static int writesLeft;
  // Fails the write after `ok` writes (-1: none), with the writes in the caller's thread or on the writer's.
  for (const int ok : {-1, 0, 1, 3}) {
    for (const bool onThread : {false, true}) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      writesLeft = ok;
      sys::SetFaultHook([](std::string_view name) -> int {
        if (name != "write" || writesLeft < 0) return 0;
        return writesLeft-- == 0 ? ENOSPC : 0;
      });
      TCollect tap;
      bool finished = false;
      {
        sys::TFdWriter writer(fd, onThread, &tap);
        bool written = true;
        for (size_t at = 0; at < bytes.size() && written; at += 4099)
          written = writer.Write(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min<size_t>(4099, bytes.size() - at));
        finished = writer.Finish() && written;
      }
      sys::SetFaultHook(nullptr);
      close(fd);
      std::string file;
      ASSERT_TRUE(posix_test::ReadHostFile(path, file));
      const std::string where = "fail after " + std::to_string(ok) + (onThread ? ", on its thread" : "");
      EXPECT_EQ(finished, ok < 0) << where;
      if (ok < 0) {
        EXPECT_EQ(file, bytes) << where;
        EXPECT_EQ(tap.Seen, bytes) << where;
      } else {
        EXPECT_LT(file.size(), bytes.size()) << where;
        EXPECT_EQ(file, bytes.substr(0, file.size())) << where;
        EXPECT_LE(tap.Seen.size(), file.size()) << where;
        EXPECT_EQ(tap.Seen, file.substr(0, tap.Seen.size())) << where;
      }
    }
  }
}

}  // namespace
