// Our codec against programs written by others: libmspack expands what we
// pack, and we expand what Debian's mscompress packs.
#include "LzTestSupport.h"

#include <gtest/gtest.h>

using namespace lztest;
using lz::TStatus;

namespace {

// The sizes lie around the limits of the format: 3 is the shortest match, 18 the longest, 4096 the
// window. Blanks can match the window's initial content from the first byte on, while zeros need a
// literal first. Seeds come from the size, so each run gets the same data.
std::vector<std::pair<std::string, TBytes>> OracleInputs() {
  std::vector<std::pair<std::string, TBytes>> inputs;
  for (size_t size : {0, 1, 2, 3, 16, 17, 18, 19, 4095, 4096, 4097, 8192, 100003}) {
    inputs.push_back({"mixed " + std::to_string(size), MixedData(size, uint32_t(size) + 100)});
    inputs.push_back({"random " + std::to_string(size), RandomData(size, uint32_t(size) + 200)});
    inputs.push_back({"blanks " + std::to_string(size), TBytes(size, ' ')});
    inputs.push_back({"zeros " + std::to_string(size), TBytes(size, 0)});
  }
  inputs.push_back({"mixed 2 MiB", MixedData(2 * 1024 * 1024, 300)});
  return inputs;
}

TEST(LzOracle, LibmspackExpandsWhatWePack) {
  TTempDir dir;
  for (const auto& [name, data] : OracleInputs()) {
    WriteFile(dir / "in_", PackBytes(data));
    // The file names are reused for each input, so a failure has to end the test here; going on
    // could compare the output of the round before.
    ASSERT_TRUE(MspackExpand(dir / "in_", dir / "out")) << name;
    EXPECT_TRUE(ReadFile(dir / "out") == data) << name << ": libmspack expands it differently";
  }
}

// Confirms the expected bytes of the handmade streams themselves, which the tests of our own
// expander take as given.
TEST(LzOracle, LibmspackAgreesWithTheHandmadeStreams) {
  TTempDir dir;
  for (const auto& s : HandmadeStreams()) {
    WriteFile(dir / "in_", WithHeader(s.Body, uint32_t(s.Expanded.size())));
    ASSERT_TRUE(MspackExpand(dir / "in_", dir / "out")) << s.Name;
    EXPECT_EQ(ReadFile(dir / "out"), s.Expanded) << s.Name;
  }
}

TEST(LzOracle, MsexpandExpandsWhatWePack) {
  const std::string msexpand = MSEXPAND_PROGRAM;
  TTempDir dir;
  for (const auto& [name, data] : OracleInputs()) {
    // 'n' is the character that the underscore of data.bi_ replaces, as in data.bin.
    WriteFile(dir / "data.bi_", PackBytes(data, 'n'));
    const TRun run = RunProgram({msexpand}, {.Stdin = dir / "data.bi_", .Stdout = dir / "data.bin"});
    ASSERT_EQ(run.ExitCode, 0) << name << ": " << run.Stderr;
    EXPECT_TRUE(ReadFile(dir / "data.bin") == data) << name << ": msexpand expands it differently";
  }
}

// mscompress packs files of fewer than 16 bytes wrongly (its own expander
// disagrees with it), so the sizes here start at 16.
TEST(LzOracle, WeExpandWhatMscompressPacks) {
  const std::string mscompress = MSCOMPRESS_PROGRAM;
  TTempDir dir;
  std::vector<std::pair<std::string, TBytes>> inputs;
  for (size_t size : {16, 17, 18, 100, 4095, 4096, 4097, 70001}) {
    inputs.push_back({"mixed " + std::to_string(size), MixedData(size, uint32_t(size) + 400)});
    inputs.push_back({"random " + std::to_string(size), RandomData(size, uint32_t(size) + 500)});
    inputs.push_back({"blanks " + std::to_string(size), TBytes(size, ' ')});
  }
  inputs.push_back({"mixed 2 MiB", MixedData(2 * 1024 * 1024, 600)});
  for (const auto& [name, data] : inputs) {
    WriteFile(dir / "plain", data);
    // Removes the result of the round before; otherwise a run that wrote nothing but exited with 0
    // would have the old file read as its own.
    std::remove((dir / "plain_").c_str());
    const TRun run = RunProgram({mscompress, dir / "plain"});
    ASSERT_EQ(run.ExitCode, 0) << name << ": " << run.Stderr;
    const TBytes packed = ReadFile(dir / "plain_");
    TBytes out;
    const lz::TResult r = ExpandBytes(packed, out);
    // Ok also shows that the length in the header written by mscompress agrees with its stream.
    EXPECT_EQ(r.Status, TStatus::Ok) << name;
    EXPECT_TRUE(out == data) << name << ": we expand it differently";
  }
}

}  // namespace
