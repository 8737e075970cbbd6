// The setup program with a pipe around it (`setup | tee log`, `out=$(setup)`): the Program Manager stand-in
// it starts idles on after setup has ended, and must hold nothing of setup's, as WinExec passes no handle.
// So the pipe is at its end as soon as setup has ended, while the stand-in still runs; the stand-in's
// standard streams are the null device, and a descriptor setup had open is not among its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "HardeningSupport.h"
#include "MediumManifest.h"
#include "SetupMn.h"
#include "support/Samples.h"
#include "support/posix/Medium.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStandardErrorKept = true;  // the sanitizer build hands its reports on through it
#else
constexpr bool kStandardErrorKept = false;
#endif

std::string LinkOf(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// The processes whose program file is `program`.
std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (LinkOf(entry.path().string() + "/exe") == program) found.push_back(std::stoi(name));
  }
  return found;
}

class StartedProgramTest : public testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : ProcessesOf(Progman)) kill(pid, SIGTERM);  // the stand-in this test had started
  }
  medium::TScratch S;
  std::string Progman;
};

TEST_F(StartedProgramTest, APipeAroundSetupEndsWithSetupNotWithTheStandIn) {
  S.WriteMedium();
  const std::string folder = S.MediumHost();
  hardening::WriteMediumManifest(folder, samples::SampleManifest());
  fs::copy_file(HEADLESS_SETUP, folder + "/setup");
  fs::copy_file(PROGMAN_PROGRAM, folder + "/progman");  // beside setup, where WinExec looks first
  Progman = fs::canonical(folder + "/progman").string();
  const std::string kept = S.Root() + "/kept-open";
  medium::WriteFile(kept, "a file setup holds open without close-on-exec");
  const int keptFd = open(kept.c_str(), O_RDONLY);  // setup's descriptor 3
  ASSERT_GE(keptFd, 0);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // setup's standard output and (where the build lets the stand-in have none of it) its error on the pipe.
  const int errFd = kStandardErrorKept ? -1 : out[1];
  const pid_t setup =
      hardening::Spawn({folder + "/setup"},
                       hardening::Environment({"SETUP_PREFIX=" + S.Prefix(), "PROGMAN_IDLE_SECONDS=60"}), out[1],
                       keptFd, errFd);
  close(out[1]);
  close(keptFd);
  ASSERT_GT(setup, 0);
  std::string printed;
  char buffer[512];
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  for (;;) {  // until setup ends, reading what it prints so that it never blocks on the pipe
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) printed.append(buffer, static_cast<size_t>(n));
    }
    if (waitpid(setup, &status, WNOHANG) == setup) break;
    if (std::chrono::steady_clock::now() > bound) {
      kill(setup, SIGKILL);
      waitpid(setup, &status, 0);
      FAIL() << "setup did not end";
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(printed, "") << "the group was made: no message";
  const std::vector<pid_t> standIns = ProcessesOf(Progman);
  ASSERT_EQ(standIns.size(), 1u) << "the stand-in was started and idles on";
  // The pipe's end, while the stand-in still runs: nobody but setup ever wrote to it.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0) << "the pipe is still held: " << (n < 0 && errno == EAGAIN ? "a writer is left" : "read failed");
  close(out[0]);
  EXPECT_EQ(ProcessesOf(Progman), standIns) << "the stand-in must still run for the end to prove anything";

  const std::string fds = "/proc/" + std::to_string(standIns[0]) + "/fd";
  for (int fd = 0; fd < 3; ++fd) {
    if (fd == 2 && kStandardErrorKept) continue;
    EXPECT_EQ(LinkOf(fds + "/" + std::to_string(fd)), "/dev/null") << "descriptor " << fd;
  }
  for (const auto& entry : fs::directory_iterator(fds))
    EXPECT_NE(LinkOf(entry.path().string()), kept) << "setup's descriptor went to the stand-in";
}

}  // namespace
