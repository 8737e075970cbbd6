// In the sanitizer build every report must fail the process that makes it: each fault of the probe ends it
// with a failure status and its report, and the probe without a fault passes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/Medium.h"

extern char** environ;

namespace {

struct TProbeRun {
  int Status = -1;  // exit status, or 128 + signal
  std::string Output;
};

TProbeRun RunProbe(const std::string& kind) {
  medium::TScratch scratch;
  const std::string log = scratch.Root() + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = SANITIZER_PROBE;
  std::string argument = kind;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  TProbeRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Output = medium::ReadFile(log);
  return run;
}

struct TFault {
  const char* Kind;
  const char* Report;
};
void PrintTo(const TFault& f, std::ostream* os) { *os << f.Kind; }

class SanitizerTest : public testing::TestWithParam<TFault> {};

TEST_P(SanitizerTest, AReportFailsTheProcess) {
  const TProbeRun run = RunProbe(GetParam().Kind);
  EXPECT_NE(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find(GetParam().Report), std::string::npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(Faults, SanitizerTest,
                         testing::Values(TFault{"heap-overflow", "heap-buffer-overflow"},
                                         TFault{"use-after-free", "heap-use-after-free"},
                                         TFault{"signed-overflow", "signed integer overflow"},
                                         TFault{"misaligned", "misaligned address"},
                                         TFault{"leak", "detected memory leaks"}),
                         [](const auto& info) {
                           std::string name = info.param.Kind;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(SanitizerProbeTest, WithoutAFaultItPasses) {
  const TProbeRun run = RunProbe("none");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

}  // namespace
