// lzpack as a program: exit codes, messages, and that DST is complete or
// absent, never partial.
#include "lz/LzTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

using namespace lztest;

namespace {

// GoogleTest builds a new fixture object for each test, and with it a new Dir, so one test never
// sees another's files and the whole listing of Dir can be compared with a fixed list.
class LzPackTool : public ::testing::Test {
 protected:
  // The program's path goes in front as argv[0], so `args` holds just what a user would type after
  // the name. The last two parameters are handed on as run options; a test lowers them to make
  // writes fail or to keep a run that might block short.
  TRun Lzpack(const std::vector<std::string>& args, uint64_t fileSizeLimit = 0, unsigned boundSeconds = 120) {
    std::vector<std::string> argv = {LZPACK_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    TRunOptions options;
    options.FileSizeLimit = fileSizeLimit;
    options.BoundSeconds = boundSeconds;
    return RunProgram(argv, options);
  }

  // One line on stderr naming `name`, containing `what`, and exit status 1.
  void ExpectFailure(const TRun& run, const std::string& name, const std::string& what) {
    EXPECT_EQ(run.ExitCode, 1);
    // With a start position of 0, rfind can match only at the very beginning, so this is a
    // starts-with check: for the name "/t/in_" the text must begin with "lzpack: /t/in_: ".
    EXPECT_EQ(run.Stderr.rfind("lzpack: " + name + ": ", 0), 0u) << run.Stderr;
    EXPECT_NE(run.Stderr.find(what), std::string::npos) << run.Stderr;
    // Exactly one line end rejects both a message that lacks its newline (count 0) and a second
    // message after the first (count 2).
    EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
  }

  TTempDir Dir;
};

TEST_F(LzPackTool, PacksAndExpandsBack) {
  const TBytes data = MixedData(300000, 1);
  WriteFile(Dir / "notes.txt", data);
  TRun run = Lzpack({Dir / "notes.txt", Dir / "notes.tx_"});
  // A failed run must end the test here, since the steps below read the file it should have made.
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr, "");
  const TBytes packed = ReadFile(Dir / "notes.tx_");
  lz::THeader h;
  ASSERT_TRUE(lz::ParseHeader(packed.data(), packed.size(), h));
  EXPECT_EQ(h.LastChar, 't') << "the last character of the source's name";
  EXPECT_EQ(h.Length, data.size());

  run = Lzpack({"-x", Dir / "notes.tx_", Dir / "back"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_TRUE(ReadFile(Dir / "back") == data);
  // The expected names stand in ascending byte order: '_' (0x5F) comes before 't' (0x74), so
  // notes.tx_ precedes notes.txt. A name added to the test has to keep that order.
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"back", "notes.tx_", "notes.txt"})) << "no temporary file left";
}

// --best makes the same file on any number of threads, smaller than the
// fast parse, and it expands back.
TEST_F(LzPackTool, BestPacksSmallerAndExpandsBack) {
  const TBytes data = MixedData(1500000, 4);
  WriteFile(Dir / "map.amk", data);
  ASSERT_EQ(Lzpack({Dir / "map.amk", Dir / "fast"}).ExitCode, 0);
  // The thread count is left to the tool once, then set to 1, 3 and 64. 64 is the highest count
  // accepted; WrongArgumentsGiveUsage has 65 refused.
  const std::vector<std::vector<std::string>> ways = {{"--best"},
                                                      {"--best", "--threads=1"},
                                                      {"--best", "--threads=3"},
                                                      {"--best", "--threads=64"}};
  TBytes first;
  for (const auto& way : ways) {
    std::vector<std::string> args = way;
    args.push_back(Dir / "map.amk");
    // Each way writes to the same name, so the runs after the first also replace an existing
    // output, and the listing at the end still holds only four files.
    args.push_back(Dir / "map.am_");
    const TRun run = Lzpack(args);
    ASSERT_EQ(run.ExitCode, 0) << way.back() << ": " << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    const TBytes packed = ReadFile(Dir / "map.am_");
    // The first way's output becomes the reference. Its own comparison below is trivially true;
    // the three later ways are the ones really compared.
    if (first.empty()) first = packed;
    EXPECT_TRUE(packed == first) << way.back();
  }
  lz::THeader h;
  ASSERT_TRUE(lz::ParseHeader(first.data(), first.size(), h));
  EXPECT_EQ(h.LastChar, 'k');
  EXPECT_LT(first.size(), ReadFile(Dir / "fast").size());
  // The file on disk is the one from the last way, 64 threads. As it was compared with `first`,
  // expanding it once stands for all four ways.
  ASSERT_EQ(Lzpack({"-x", Dir / "map.am_", Dir / "back"}).ExitCode, 0);
  EXPECT_TRUE(ReadFile(Dir / "back") == data);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"back", "fast", "map.am_", "map.amk"})) << "no temporary file left";
}

TEST_F(LzPackTool, EmptyFileRoundTrip) {
  WriteFile(Dir / "empty", {});
  ASSERT_EQ(Lzpack({Dir / "empty", Dir / "empty_"}).ExitCode, 0);
  // With no data to pack, nothing follows the header; a single stray body byte would already fail
  // this.
  EXPECT_EQ(ReadFile(Dir / "empty_").size(), lz::HeaderSize);
  ASSERT_EQ(Lzpack({"-x", Dir / "empty_", Dir / "back"}).ExitCode, 0);
  EXPECT_TRUE(ReadFile(Dir / "back").empty());
}

TEST_F(LzPackTool, ReplacesAnExistingFile) {
  WriteFile(Dir / "a", Bytes("new content"));
  // The old file is the longer one, so that bytes left over from it would show if the new content
  // were written over it without cutting it to length.
  WriteFile(Dir / "a_", Bytes("old content, longer than the new one"));
  ASSERT_EQ(Lzpack({Dir / "a", Dir / "a_"}).ExitCode, 0);
  ASSERT_EQ(Lzpack({"-x", Dir / "a_", Dir / "a"}).ExitCode, 0) << "expanding over its own source";
  EXPECT_EQ(ReadFile(Dir / "a"), Bytes("new content"));
}

TEST_F(LzPackTool, NotAPackedFile) {
  WriteFile(Dir / "plain", Bytes("just some text"));
  const TRun run = Lzpack({"-x", Dir / "plain", Dir / "out"});
  EXPECT_EQ(run.ExitCode, 1);
  // A file that does not start like a packed one gets this message, whereas a real packed file cut
  // to 10 bytes is reported as damaged in DamagedInputLeavesNoOutput. The text is compared whole,
  // path and newline included.
  EXPECT_EQ(run.Stderr, "lzpack: " + (Dir / "plain") + ": not a packed file\n");
  EXPECT_FALSE(Exists(Dir / "out"));
}

// Damaged input of every kind: no DST, and an existing DST kept as it was.
TEST_F(LzPackTool, DamagedInputLeavesNoOutput) {
  const TBytes packed = PackBytes(MixedData(100000, 2));
  const TBytes longer = [&] {
    TBytes b = packed;
    // The lowest bit of the length is flipped: an even length such as 100000 becomes 100001, so
    // the body, itself untouched, ends one byte before the header says it should.
    b[10] ^= 1;  // header promises one byte more or less
    return b;
  }();
  // The 10-byte case stops just before the length byte altered above, so the header itself is
  // incomplete; the other cases keep a full header and go wrong in the body or in the length.
  const std::vector<std::pair<std::string, TBytes>> cases = {
      {"truncated body", TBytes(packed.begin(), packed.end() - 1)},
      {"truncated header", TBytes(packed.begin(), packed.begin() + 10)},
      {"wrong length", longer},
      {"half", TBytes(packed.begin(), packed.begin() + ptrdiff_t(packed.size() / 2))}};
  for (const auto& [name, file] : cases) {
    WriteFile(Dir / "in_", file);
    TRun run = Lzpack({"-x", Dir / "in_", Dir / "new"});
    ExpectFailure(run, Dir / "in_", "damaged packed file");
    EXPECT_FALSE(Exists(Dir / "new")) << name;

    WriteFile(Dir / "old", Bytes("keep me"));
    run = Lzpack({"-x", Dir / "in_", Dir / "old"});
    ExpectFailure(run, Dir / "in_", "damaged packed file");
    EXPECT_EQ(ReadFile(Dir / "old"), Bytes("keep me")) << name;
    // The full listing covers both runs of this round: neither "new" nor a temporary file may
    // remain next to the input and the kept file.
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"in_", "old"})) << name;
  }
}

TEST_F(LzPackTool, DestinationThatCannotBeWritten) {
  WriteFile(Dir / "src", Bytes("content"));
  WriteFile(Dir / "file", Bytes("a plain file"));
  ::mkdir((Dir / "folder").c_str(), 0755);
  // Three different obstacles: the parent folder does not exist, the parent is a plain file, and
  // the destination itself is a folder.
  const std::vector<std::string> dsts = {Dir / "missing/out", Dir / "file/out", Dir / "folder"};
  for (const auto& dst : dsts) {
    // The message has to name the destination, not the readable source, because that is the path
    // the user must correct.
    ExpectFailure(Lzpack({Dir / "src", dst}), dst, "");
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"file", "folder", "src"})) << dst;
  }
}

TEST_F(LzPackTool, NeverReplacesASymbolicLink) {
  WriteFile(Dir / "src", Bytes("content"));
  WriteFile(Dir / "target", Bytes("target content"));
  // The link's text is relative and so resolves inside the link's own folder, which makes it a
  // working link to the file written above.
  ASSERT_EQ(::symlink("target", (Dir / "link").c_str()), 0);
  ExpectFailure(Lzpack({Dir / "src", Dir / "link"}), Dir / "link", "symbolic link");
  // readlink adds no terminating zero. The zeroed buffer and the size reduced by one guarantee one
  // for the string comparison below.
  char buf[64] = {};
  ASSERT_GT(::readlink((Dir / "link").c_str(), buf, sizeof buf - 1), 0) << "still a link";
  EXPECT_STREQ(buf, "target");
  // Both ends are checked: replacing the name would lose the link, while writing through it would
  // change the target.
  EXPECT_EQ(ReadFile(Dir / "target"), Bytes("target content"));
}

// A file size limit makes the writes fail part way, even for root.
TEST_F(LzPackTool, WriteFailurePartWayLeavesNoOutput) {
  // Random data hardly shrinks, so the packed output passes the 50000-byte limit just as the
  // 200000 expanded bytes do, and both directions fail while writing.
  WriteFile(Dir / "big", RandomData(200000, 3));
  WriteFile(Dir / "big_", PackBytes(RandomData(200000, 3)));
  const std::vector<std::vector<std::string>> runs = {{Dir / "big", Dir / "out"}, {"-x", Dir / "big_", Dir / "out"}};
  for (const auto& args : runs) {
    ExpectFailure(Lzpack(args, 50000), Dir / "out", "write error");
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"big", "big_"})) << args[0];
  }
}

// Packing takes a regular file only: a FIFO nobody writes to is refused by its kind before it is opened,
// since opening it for reading would wait for a writer for ever; a device is refused the same way.
TEST_F(LzPackTool, RefusesInputThatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  const std::vector<std::vector<std::string>> runs = {{Dir / "fifo", Dir / "out"},
                                                      {"--best", Dir / "fifo", Dir / "out"},
                                                      {"/dev/zero", Dir / "out"}};
  for (const auto& args : runs) {
    // The source is always the second argument from the end, whatever options come first: with
    // "--best" there are three arguments and the source is at index 1.
    const std::string& src = args[args.size() - 2];
    // The bound is 20 seconds instead of the default 120, so a tool that did wait on the FIFO or
    // read the endless device would be noticed sooner.
    ExpectFailure(Lzpack(args, 0, 20), src, "not a regular file");
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"fifo"})) << src;
  }
}

TEST_F(LzPackTool, RefusesFilesOver4GiB) {
  WriteFile(Dir / "huge", {});
  // The size is exactly 4294967296 bytes, one more than a 32-bit number can hold. The cast comes
  // before the shift because shifting a 32-bit int by 32 is undefined.
  ASSERT_EQ(::truncate((Dir / "huge").c_str(), off_t(1) << 32), 0);  // sparse
  ExpectFailure(Lzpack({Dir / "huge", Dir / "huge_"}), Dir / "huge", "too large");
  EXPECT_FALSE(Exists(Dir / "huge_"));
}

TEST_F(LzPackTool, MissingSource) {
  ExpectFailure(Lzpack({Dir / "nothing", Dir / "out"}), Dir / "nothing", "No such file");
  ExpectFailure(Lzpack({"-x", Dir / "nothing", Dir / "out"}), Dir / "nothing", "No such file");
  // Neither direction may create its output before the source has been found.
  EXPECT_TRUE(Dir.Names().empty());
}

TEST_F(LzPackTool, WrongArgumentsGiveUsage) {
  // Besides wrong argument counts, these fix the rules for --threads: a whole number from 1 to 64
  // with nothing after it, and only together with --best.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"a"},
                                                       {"-x", "a"},
                                                       {"a", "b", "c"},
                                                       {"-x", "a", "b", "c"},
                                                       {"--best"},
                                                       {"--best", "a"},
                                                       {"--best", "-x", "a"},
                                                       {"--best", "a", "b", "c"},
                                                       {"--best", "--threads=0", "a", "b"},
                                                       {"--best", "--threads=65", "a", "b"},
                                                       {"--best", "--threads=2x", "a", "b"},
                                                       {"--best", "--threads=", "a", "b"},
                                                       {"--threads=2", "a", "b"}};
  for (const auto& args : cases) {
    const TRun run = Lzpack(args);
    // Status 2 is kept for a wrong command line, apart from the 1 that failures on files give.
    EXPECT_EQ(run.ExitCode, 2) << args.size();
    EXPECT_NE(run.Stderr.find("usage: lzpack"), std::string::npos);
  }
}

}  // namespace
