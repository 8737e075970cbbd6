// Every kept input of every fuzz target, seeds and regression cases alike, through the same check that the
// fuzzer applies; so a fault the fuzzer once found stays found in the ordinary suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FuzzChecks.h"

namespace fs = std::filesystem;

namespace {

using TCheck = std::string (*)(const uint8_t*, size_t);

// Name does three jobs: corpus subfolder, printed parameter and test-name suffix, so renaming a
// target means renaming its folder too.
struct TTarget {
  const char* Name;
  TCheck Check;
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct's
// raw bytes.
void PrintTo(const TTarget& t, std::ostream* os) { *os << t.Name; }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // An empty file sets failbit on `s`, yet str() still gives "", so the check runs with size 0.
  s << in.rdbuf();
  return s.str();
}

std::string Apply(TCheck check, const std::string& bytes) {
  return check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class CorpusTest : public testing::TestWithParam<TTarget> {};

TEST_P(CorpusTest, EveryKeptInputKeepsThePromise) {
  const fs::path folder = fs::path(FUZZ_CORPUS) / GetParam().Name;
  // Must stop the test here, since directory_iterator throws on a missing folder.
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps failure output repeatable.
  std::sort(files.begin(), files.end());
  EXPECT_GE(files.size(), 3u) << "the seed corpus went missing";
  for (const auto& file : files) EXPECT_EQ(Apply(GetParam().Check, Slurp(file)), "") << file.filename();
}

// Suffixes must be unique and hold only letters, digits and underscores, giving for example
// Targets/CorpusTest.EveryKeptInputKeepsThePromise/lz_expand.
INSTANTIATE_TEST_SUITE_P(Targets, CorpusTest,
                         testing::Values(TTarget{"lz_expand", fuzzcheck::CheckLzExpand},
                                         TTarget{"regfile", fuzzcheck::CheckRegFile},
                                         TTarget{"progman_commands", fuzzcheck::CheckProgmanCommands},
                                         TTarget{"host_names", fuzzcheck::CheckHostNames}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
