// lzpack: makes the packed files of an installation medium, and expands them.
//
//   lzpack SRC DST                        pack SRC into DST
//   lzpack --best [--threads=N] SRC DST   pack SRC into the smallest DST the format allows, N segments at once
//                                         (default: the cores, at most 4)
//   lzpack -x SRC DST                     expand the packed file SRC into DST
//
// DST appears complete or not at all: the output goes to a fresh file in DST's folder, is synced, and only
// then renamed to DST. The codec's reader and writer and the replacement are the POSIX layer's own
// (SysFiles.h); the output is written on a thread of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "lz/Lz.h"
#include "platform/posix/Sys.h"
#include "platform/posix/SysFiles.h"

namespace {

namespace sys = platform::posix::sys;
using sys::TFdReader;
using sys::TFdWriter;

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void Fail(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "lzpack: %s: %s\n", name.c_str(), what.c_str());
}

std::string ErrorText(int err) { return std::strerror(err); }

// The temporary file's name, for the signal handler: an interrupted run leaves nothing behind either.
char PendingName[4096];

extern "C" void OnFatalSignal(int sig) {
  if (PendingName[0] != '\0') ::unlink(PendingName);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallSignalHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, OnFatalSignal);
  // Past a file size limit, write() should fail with EFBIG and go through the normal cleanup rather than kill
  // the process.
  ::signal(SIGXFSZ, SIG_IGN);
}

// The mode a new file gets from the umask, as open(2) would give it.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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
  explicit TOutputFile(std::string dst) : FDst(std::move(dst)) {}
  ~TOutputFile() { Discard(); }

  bool Create() {
    bool exists;
    if (!DestinationAllowed(FDst, exists)) return false;
    const size_t slash = FDst.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : FDst.substr(0, slash);
    const std::string base = slash == std::string::npos ? FDst : FDst.substr(slash + 1);
    if (base.empty()) {
      Fail(FDst, "not a file name");
      return false;
    }
    if (folder.size() + base.size() + 9 >= sizeof PendingName) {
      Fail(FDst, "cannot find a free temporary name in " + folder);
      return false;
    }
    static const mode_t mode = NewFileMode();
    if (const int error = FOut.Begin(FDst, mode)) {
      Fail(FDst, "cannot create a file in " + folder + ": " + ErrorText(error));
      return false;
    }
    std::memcpy(PendingName, FOut.Temp().c_str(), FOut.Temp().size() + 1);
    return true;
  }

  int Handle() const { return FOut.Fd(); }

  bool Commit() {
    if (const int error = FOut.Sync()) return WriteFailed(error);
    if (!RenameIntoPlace()) return false;
    PendingName[0] = '\0';
    FOut.Committed();
    return true;
  }

 private:
  bool WriteFailed(int err) {
    Fail(FDst, "write error: " + ErrorText(err));
    return false;
  }

  // A new name never replaces what appeared meanwhile; an existing regular file is replaced, anything else (a
  // symbolic link above all) never is.
  bool RenameIntoPlace() {
    const char* temp = FOut.Temp().c_str();
    bool exists;
    if (!DestinationAllowed(FDst, exists)) return false;
    if (!exists) {
      if (sys::RenameNoReplace(temp, FDst.c_str()) == 0) return true;
      if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
        Fail(FDst, ErrorText(errno));
        return false;
      }
      if (!DestinationAllowed(FDst, exists)) return false;
    }
    if (sys::Rename(temp, FDst.c_str()) == 0) return true;
    Fail(FDst, ErrorText(errno));
    return false;
  }

  void Discard() {
    FOut.Discard();
    PendingName[0] = '\0';
  }

  std::string FDst;
  sys::TReplacement FOut;
};

class TInputFile {
 public:
  ~TInputFile() {
    if (FFd >= 0) ::close(FFd);
  }
  // `regularOnly`: anything but a regular file is refused by its kind before it is opened, since opening a
  // FIFO without a writer would wait for one for ever. The open itself never waits either, and what it opened
  // must still be a regular file (the name may have changed hands in between).
  bool Open(const std::string& name, bool regularOnly) {
    if (regularOnly) {
      if (::stat(name.c_str(), &FStat) != 0) {
        Fail(name, ErrorText(errno));
        return false;
      }
      if (!KindAllowed(name, true)) return false;
    }
    FFd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (FFd < 0 || ::fstat(FFd, &FStat) != 0) {
      Fail(name, ErrorText(errno));
      return false;
    }
    if (!KindAllowed(name, regularOnly)) return false;
    if (regularOnly) ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  int Fd() const { return FFd; }
  const struct stat& Stat() const { return FStat; }

 private:
  bool KindAllowed(const std::string& name, bool regularOnly) const {
    if (S_ISDIR(FStat.st_mode)) {
      Fail(name, "is a directory");
      return false;
    }
    if (regularOnly && !S_ISREG(FStat.st_mode)) {
      Fail(name, "not a regular file");
      return false;
    }
    return true;
  }

  int FFd = -1;
  struct stat FStat {};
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
  if (uint64_t(in.Stat().st_size) > lz::MaxLength) {
    Fail(src, "too large to pack (the packed format holds at most 4294967295 bytes)");
    return ExitFailure;
  }
  const std::string base = BaseName(src);
  const char lastChar = base.empty() ? '\0' : base.back();
  TOutputFile out(dst);
  if (!out.Create()) return ExitFailure;
  TFdReader reader(in.Fd());
  TFdWriter writer(out.Handle(), true);
  const uint32_t length = uint32_t(in.Stat().st_size);
  lz::TResult r = choice.Best ? lz::PackBest(reader, writer, length, lastChar, choice.Threads)
                              : lz::Pack(reader, writer, length, lastChar);
  if (!writer.Finish() && r.Status == lz::TStatus::Ok) r.Status = lz::TStatus::WriteError;
  if (!ReportCodecFailure(r.Status, src, dst, reader, writer, "changed size while being packed")) return ExitFailure;
  return out.Commit() ? 0 : ExitFailure;
}

// The header is read and checked here first, so a file that is not packed at all gets its own message and no
// output is created for it.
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
  if (!ReadHeader(in.Fd(), src, header)) return ExitFailure;
  TOutputFile out(dst);
  if (!out.Create()) return ExitFailure;
  TFdReader reader(in.Fd());
  TFdWriter writer(out.Handle(), true);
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

// Each thread of --best holds about 5 MiB; past four, the disk or the reading thread is the limit rather than
// the parse.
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
