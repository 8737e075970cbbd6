// In the sanitizer build, a report made by a process that nobody waits for (the Program Manager stand-in
// that WinExec starts, a program it starts in turn) must still fail the test that started it. Linked into
// a test program, this makes the standard error its children inherit a pipe: a thread passes everything
// on to the real standard error at once and keeps it. After the tests it waits, bounded, until the last
// child has let go of the pipe (each holds it as its standard error, so its end shows that no child is
// left), and fails on any sanitizer report in what came through. This process's own reports go straight
// to the real standard error, as before. (Log files would not do: GCC's UBSan beside ASan ignores
// log_path.)
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define CHILD_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHILD_SANITIZERS 1
#endif
#endif

#if defined(CHILD_SANITIZERS)
extern "C" void __sanitizer_set_report_fd(void* fd);
#endif

namespace {

#if defined(CHILD_SANITIZERS)

constexpr auto ChildrenBound = std::chrono::seconds(60);  // a stand-in idles out well within it
// What every sanitizer report holds: ASan's and LSan's "==PID==ERROR: ", UBSan's "file:line:col: runtime error: ".
constexpr const char* Markers[] = {"==ERROR: ", ": runtime error: "};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class TChildSanitizerReports : public testing::Environment {
 public:
  void SetUp() override {
    FRealError = fcntl(2, F_DUPFD_CLOEXEC, 3);
    int ends[2];
    if (FRealError < 0 || pipe2(ends, O_CLOEXEC) != 0) return;
    OwnReportsTo(FRealError);
    dup2(ends[1], 2);  // without close-on-exec: every child inherits it
    close(ends[1]);
    FRead = ends[0];
    FTee = std::thread([this] { Tee(); });
  }

  void TearDown() override {
    if (FRead < 0) return;
    dup2(FRealError, 2);  // our own end goes; the children's ends remain
    std::unique_lock lock(FMutex);
    if (!FEnded.wait_for(lock, ChildrenBound, [this] { return FAtEnd; })) {
      std::fprintf(stderr, "note: a child still holds its standard error; its later reports go unseen\n");
      FTee.detach();
    } else {
      lock.unlock();
      FTee.join();
      lock.lock();
    }
    for (const char* marker : Markers) {
      const size_t at = FText.find(marker);
      if (at == std::string::npos) continue;
      const size_t from = FText.rfind('\n', at);
      ADD_FAILURE() << "a sanitizer report from a child process:\n"
                    << FText.substr(from == std::string::npos ? 0 : from + 1, 4000);
      break;
    }
  }

 private:
  // This process's own reports skip the pipe, so that they are seen even when they end the process.
  static void OwnReportsTo(int fd) {
    void* asFd = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
    __sanitizer_set_report_fd(asFd);
    // GCC's UBSan is a library of its own, with its own report file.
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
      if (auto set = reinterpret_cast<void (*)(void*)>(dlsym(ubsan, "__sanitizer_set_report_fd"))) set(asFd);
      dlclose(ubsan);
    }
  }

  void Tee() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(FRead, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      WriteAll(FRealError, buffer, static_cast<size_t>(n));
      std::lock_guard lock(FMutex);
      FText.append(buffer, static_cast<size_t>(n));
    }
    std::lock_guard lock(FMutex);
    FAtEnd = true;
    FEnded.notify_all();
  }

  int FRealError = -1, FRead = -1;
  std::thread FTee;
  std::mutex FMutex;
  std::condition_variable FEnded;
  bool FAtEnd = false;
  std::string FText;
};

testing::Environment* const ChildSanitizerReports = testing::AddGlobalTestEnvironment(new TChildSanitizerReports);

#endif

}  // namespace
