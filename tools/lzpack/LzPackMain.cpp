// lzpack: makes the packed files of an installation medium, and expands them.
//
//   lzpack SRC DST                        pack SRC into DST
//   lzpack --best [--threads=N] SRC DST   pack SRC into the smallest DST the
//                                         format allows, N segments at once
//                                         (default: the cores, at most 4)
//   lzpack -x SRC DST                     expand the packed file SRC into DST
//
// DST appears complete or not at all: the output goes to a fresh file in
// DST's folder, is synced, and only then renamed to DST.
#include "lz/Lz.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void Fail(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "lzpack: %s: %s\n", name.c_str(), what.c_str());
}

std::string ErrorText(int err) { return std::strerror(err); }

struct TFdReader : lz::TReader {
  explicit TFdReader(int fd) : Fd(fd) {}
  ptrdiff_t Read(uint8_t* buf, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(Fd, buf, n);
      if (got >= 0) return got;
      if (errno != EINTR) {
        Error = errno;
        return -1;
      }
    }
  }
  int Fd;
  int Error = 0;
};

// Every byte or the error: a short write is retried.
int WriteAll(int fd, const uint8_t* buf, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, buf, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    buf += put;
    n -= size_t(put);
  }
  return 0;
}

// Writes on a thread of its own, so that the kernel copies one block and
// starts it on its way to the disk while the codec makes the next: the
// final fsync then finds little left to do. An error shows in the next
// Write() or in Finish(). Memory stays fixed: a few blocks in turn.
class TFdWriter : public lz::TWriter {
 public:
  explicit TFdWriter(int fd) : Fd(fd) {
    for (auto& b : Blocks) b.Data.reset(new uint8_t[BlockSize]);
    for (size_t i = 1; i < BlockCount; ++i) Free.push_back(&Blocks[i]);
    Current = &Blocks[0];
    Worker = std::thread([this] { Drain(); });
  }
  ~TFdWriter() override { Finish(); }

  bool Write(const uint8_t* buf, size_t n) override {
    while (n > 0) {
      if (Current->Len == BlockSize && !HandOver()) return false;
      const size_t k = std::min(n, BlockSize - Current->Len);
      std::memcpy(Current->Data.get() + Current->Len, buf, k);
      Current->Len += k;
      buf += k;
      n -= k;
    }
    std::lock_guard<std::mutex> lock(M);
    return Error == 0;
  }

  // Waits for every byte to reach the file; false (Error set) when one did not.
  bool Finish() {
    if (Worker.joinable()) {
      {
        std::lock_guard<std::mutex> lock(M);
        if (Current->Len > 0) Full.push_back(Current);
        Current = nullptr;
        Done = true;
      }
      Changed.notify_all();
      Worker.join();
    }
    return Error == 0;
  }

  int Error = 0;

 private:
  static constexpr size_t BlockSize = 256 * 1024;
  static constexpr size_t BlockCount = 4;
  static constexpr uint64_t WritebackStep = 2 << 20;
  struct TBlock {
    std::unique_ptr<uint8_t[]> Data;
    size_t Len = 0;
  };

  bool HandOver() {
    std::unique_lock<std::mutex> lock(M);
    Full.push_back(Current);
    Changed.notify_all();
    Changed.wait(lock, [this] { return !Free.empty(); });
    Current = Free.front();
    Free.pop_front();
    Current->Len = 0;
    return Error == 0;
  }

  void Drain() {
    uint64_t written = 0, started = 0;
    for (;;) {
      TBlock* b;
      bool failed;
      {
        std::unique_lock<std::mutex> lock(M);
        Changed.wait(lock, [this] { return !Full.empty() || Done; });
        if (Full.empty()) return;
        b = Full.front();
        Full.pop_front();
        failed = Error != 0;  // after a failure nothing more goes out
      }
      int err = 0;
      if (!failed) {
        err = WriteAll(Fd, b->Data.get(), b->Len);
        written += b->Len;
        if (err == 0 && written - started >= WritebackStep) {
          ::sync_file_range(Fd, off64_t(started), off64_t(written - started), SYNC_FILE_RANGE_WRITE);
          started = written;
        }
      }
      {
        std::lock_guard<std::mutex> lock(M);
        if (err != 0 && Error == 0) Error = err;
        Free.push_back(b);
      }
      Changed.notify_all();
    }
  }

  int Fd;
  TBlock Blocks[BlockCount];
  TBlock* Current = nullptr;
  std::deque<TBlock*> Full;
  std::deque<TBlock*> Free;
  bool Done = false;
  std::mutex M;
  std::condition_variable Changed;
  std::thread Worker;
};

// The temporary file's name, for the signal handler: an interrupted run
// leaves nothing behind either.
char PendingName[4096];

extern "C" void OnFatalSignal(int sig) {
  if (PendingName[0] != '\0') ::unlink(PendingName);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallSignalHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, OnFatalSignal);
  // Past a file size limit, write() should fail with EFBIG and go through
  // the normal cleanup rather than kill the process.
  ::signal(SIGXFSZ, SIG_IGN);
}

// What may stand at DST: nothing, or a regular file that is then replaced.
bool DestinationAllowed(const std::string& dst, bool& exists) {
  struct stat st;
  if (::lstat(dst.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      exists = false;
      return true;
    }
    Fail(dst, ErrorText(errno));
    return false;
  }
  exists = true;
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISLNK(st.st_mode)) Fail(dst, "is a symbolic link; not replaced");
  else if (S_ISDIR(st.st_mode)) Fail(dst, "is a directory");
  else Fail(dst, "not a regular file; not replaced");
  return false;
}

class TOutputFile {
 public:
  explicit TOutputFile(std::string dst) : Dst(std::move(dst)) {}
  ~TOutputFile() { Discard(); }

  bool Create() {
    bool exists;
    if (!DestinationAllowed(Dst, exists)) return false;
    const size_t slash = Dst.rfind('/');
    Folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Dst.substr(0, slash);
    const std::string base = slash == std::string::npos ? Dst : Dst.substr(slash + 1);
    if (base.empty()) {
      Fail(Dst, "not a file name");
      return false;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      Temp = Folder + "/." + base + ".lzpack-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      if (Temp.size() >= sizeof PendingName) break;
      std::memcpy(PendingName, Temp.c_str(), Temp.size() + 1);
      Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (Fd >= 0) return true;
      PendingName[0] = '\0';
      if (errno != EEXIST) {
        Fail(Dst, "cannot create a file in " + Folder + ": " + ErrorText(errno));
        return false;
      }
    }
    Fail(Dst, "cannot find a free temporary name in " + Folder);
    return false;
  }

  int Handle() const { return Fd; }

  bool Commit() {
    if (::fsync(Fd) != 0) return WriteFailed(errno);
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) return WriteFailed(errno);
    if (!RenameIntoPlace()) return false;
    PendingName[0] = '\0';
    Temp.clear();
    SyncFolder();
    return true;
  }

 private:
  bool WriteFailed(int err) {
    Fail(Dst, "write error: " + ErrorText(err));
    return false;
  }

  // A new name never replaces what appeared meanwhile; an existing regular
  // file is replaced, anything else (a symbolic link above all) never is.
  bool RenameIntoPlace() {
    bool exists;
    if (!DestinationAllowed(Dst, exists)) return false;
    if (!exists) {
      if (::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, Dst.c_str(), RENAME_NOREPLACE) == 0) return true;
      if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
        Fail(Dst, ErrorText(errno));
        return false;
      }
      if (!DestinationAllowed(Dst, exists)) return false;
    }
    if (::rename(Temp.c_str(), Dst.c_str()) == 0) return true;
    Fail(Dst, ErrorText(errno));
    return false;
  }

  void SyncFolder() const {
    const int dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
  }

  void Discard() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (!Temp.empty()) ::unlink(Temp.c_str());
    Temp.clear();
    PendingName[0] = '\0';
  }

  std::string Dst;
  std::string Folder;
  std::string Temp;
  int Fd = -1;
};

class TInputFile {
 public:
  ~TInputFile() {
    if (Fd >= 0) ::close(Fd);
  }
  // `regularOnly`: anything but a regular file is refused by its kind before it is opened, since opening a
  // FIFO without a writer would wait for one for ever. The open itself never waits either, and what it
  // opened must still be a regular file (the name may have changed hands in between).
  bool Open(const std::string& name, bool regularOnly) {
    if (regularOnly) {
      if (::stat(name.c_str(), &Stat) != 0) {
        Fail(name, ErrorText(errno));
        return false;
      }
      if (!KindAllowed(name, true)) return false;
    }
    Fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (Fd < 0 || ::fstat(Fd, &Stat) != 0) {
      Fail(name, ErrorText(errno));
      return false;
    }
    if (!KindAllowed(name, regularOnly)) return false;
    if (regularOnly) ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  int Fd = -1;
  struct stat Stat {};

 private:
  bool KindAllowed(const std::string& name, bool regularOnly) const {
    if (S_ISDIR(Stat.st_mode)) {
      Fail(name, "is a directory");
      return false;
    }
    if (regularOnly && !S_ISREG(Stat.st_mode)) {
      Fail(name, "not a regular file");
      return false;
    }
    return true;
  }
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReportCodecFailure(lz::TStatus s, const std::string& src, const std::string& dst, const TFdReader& in,
                        const TFdWriter& out, const char* damaged) {
  switch (s) {
    case lz::TStatus::Ok: return true;
    case lz::TStatus::Damaged: Fail(src, damaged); break;
    case lz::TStatus::ReadError: Fail(src, "read error: " + ErrorText(in.Error)); break;
    case lz::TStatus::WriteError: Fail(dst, "write error: " + ErrorText(out.Error)); break;
  }
  return false;
}

struct TPackChoice {
  bool Best = false;
  unsigned Threads = 1;
};

int PackFile(const std::string& src, const std::string& dst, const TPackChoice& choice) {
  TInputFile in;
  if (!in.Open(src, true)) return ExitFailure;
  if (uint64_t(in.Stat.st_size) > lz::MaxLength) {
    Fail(src, "too large to pack (the packed format holds at most 4294967295 bytes)");
    return ExitFailure;
  }
  const std::string base = BaseName(src);
  const char lastChar = base.empty() ? '\0' : base.back();
  TOutputFile out(dst);
  if (!out.Create()) return ExitFailure;
  TFdReader reader(in.Fd);
  TFdWriter writer(out.Handle());
  const uint32_t length = uint32_t(in.Stat.st_size);
  lz::TResult r = choice.Best ? lz::PackBest(reader, writer, length, lastChar, choice.Threads)
                              : lz::Pack(reader, writer, length, lastChar);
  if (!writer.Finish() && r.Status == lz::TStatus::Ok) r.Status = lz::TStatus::WriteError;
  if (!ReportCodecFailure(r.Status, src, dst, reader, writer, "changed size while being packed")) return ExitFailure;
  return out.Commit() ? 0 : ExitFailure;
}

// The header is read and checked here first, so a file that is not packed
// at all gets its own message and no output is created for it.
bool ReadHeader(int fd, const std::string& src, lz::THeader& header) {
  uint8_t raw[lz::HeaderSize];
  size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::read(fd, raw + got, sizeof raw - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(src, "read error: " + ErrorText(errno));
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (!lz::HasSignature(raw, got)) {
    Fail(src, "not a packed file");
    return false;
  }
  if (!lz::ParseHeader(raw, got, header)) {
    Fail(src, "damaged packed file");
    return false;
  }
  return true;
}

int ExpandFile(const std::string& src, const std::string& dst) {
  TInputFile in;
  if (!in.Open(src, false)) return ExitFailure;
  lz::THeader header;
  if (!ReadHeader(in.Fd, src, header)) return ExitFailure;
  TOutputFile out(dst);
  if (!out.Create()) return ExitFailure;
  TFdReader reader(in.Fd);
  TFdWriter writer(out.Handle());
  lz::TResult r = lz::ExpandBody(reader, writer, header.Length);
  if (!writer.Finish() && r.Status == lz::TStatus::Ok) r.Status = lz::TStatus::WriteError;
  if (!ReportCodecFailure(r.Status, src, dst, reader, writer, "damaged packed file")) return ExitFailure;
  return out.Commit() ? 0 : ExitFailure;
}

int Usage() {
  std::fputs("usage: lzpack SRC DST                        pack SRC into DST\n"
             "       lzpack --best [--threads=N] SRC DST   pack SRC into the smallest DST, N threads (1-64)\n"
             "       lzpack -x SRC DST                     expand the packed file SRC into DST\n",
             stderr);
  return ExitUsage;
}

// Each thread of --best holds about 5 MiB; past four, the disk or the
// reading thread is the limit rather than the parse.
constexpr unsigned DefaultThreads = 4;
constexpr unsigned MaxThreads = 64;

// "--threads=N" with N in 1 .. MaxThreads.
bool ParseThreads(const char* arg, unsigned& threads) {
  static const char prefix[] = "--threads=";
  if (std::strncmp(arg, prefix, sizeof prefix - 1) != 0) return false;
  const char* digits = arg + sizeof prefix - 1;
  if (*digits < '1' || *digits > '9') return false;
  unsigned long n = 0;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    n = n * 10 + unsigned(*c - '0');
    if (n > MaxThreads) return false;
  }
  threads = unsigned(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalHandlers();
  if (argc == 4 && std::strcmp(argv[1], "-x") == 0) return ExpandFile(argv[2], argv[3]);
  TPackChoice choice;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--best") == 0) {
    choice.Best = true;
    const unsigned cores = std::thread::hardware_concurrency();
    choice.Threads = std::clamp(cores, 1u, DefaultThreads);
    ++i;
    if (i < argc && std::strncmp(argv[i], "--threads=", 10) == 0 && !ParseThreads(argv[i++], choice.Threads))
      return Usage();
  }
  if (argc - i == 2 && std::strcmp(argv[i], "-x") != 0) return PackFile(argv[i], argv[i + 1], choice);
  return Usage();
}
