// In the sanitizer build every report must fail the process that makes it: each fault of the probe ends it
// with a failure status and its report, and the probe without a fault passes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/posix/Medium.h"

extern char** environ;

namespace {

struct TProbeRun {
  int Status = -1;  // exit status, or 128 + signal
  std::string Output;
};

// Runs `program` with one argument (none when empty) and the environment `env`, its output into a file.
TProbeRun Run(const std::string& path, const std::string& kind, char** env) {
  medium::TScratch scratch;
  const std::string log = scratch.Root() + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = path;
  std::string argument = kind;
  char* argv[] = {program.data(), kind.empty() ? nullptr : argument.data(), nullptr};
  pid_t pid = -1;
  TProbeRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Output = medium::ReadFile(log);
  return run;
}

TProbeRun RunProbe(const std::string& kind) { return Run(SANITIZER_PROBE, kind, environ); }

// The test program whose test starts the probe through WinExec and never waits for it.
TProbeRun RunUnwaited(const std::string& kind) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PROBE_FAULT=", 12) != 0) env.emplace_back(*e);
  env.push_back("PROBE_FAULT=" + kind);
  std::vector<char*> pointers;
  for (auto& e : env) pointers.push_back(e.data());
  pointers.push_back(nullptr);
  return Run(UNWAITED_CHILD_PROBE, "", pointers.data());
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

// A report in a process nobody waits for fails the test program that started it.
TEST_P(SanitizerTest, AReportOfAnUnwaitedChildFailsItsTest) {
  const TProbeRun run = RunUnwaited(GetParam().Kind);
  EXPECT_NE(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("a sanitizer report from a child process"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(GetParam().Report), std::string::npos) << run.Output;
}

TEST(SanitizerProbeTest, AnUnwaitedChildWithoutAFaultPasses) {
  const TProbeRun run = RunUnwaited("none");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

TEST(SanitizerProbeTest, WithoutAFaultItPasses) {
  const TProbeRun run = RunProbe("none");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

}  // namespace
