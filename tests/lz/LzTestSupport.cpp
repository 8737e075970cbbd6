/*
 * Supplies streams that cut reads short or fail on demand, seeded test data, file helpers, a child
 * process runner and a table of handmade streams. Data flows from the generators through PackBytes
 * and ExpandBytes, which put a vector behind a TMemReader and collect the output in a TMemWriter.
 * The failing streams are handed to the codec directly.
 */
#include "LzTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lztest {

ptrdiff_t TMemReader::Read(uint8_t* buf, size_t n) {
  ++Calls;
  // The call that first reports the end is counted too, so a loop that stops at the first 0 leaves
  // CallsAfterEnd at 1.
  if (Pos == Size) {
    ++CallsAfterEnd;
    return 0;
  }
  return lz::TMemoryReader::Read(buf, std::min(n, Chunk));
}

ptrdiff_t TFailingReader::Read(uint8_t* buf, size_t n) {
  // Tested before the end of the data: with FailAt equal to the size the last answer is -1, not 0.
  // For 10 bytes, FailAt 4 and n 3 the calls return 3, 1, -1.
  if (Pos >= FailAt) return -1;
  const size_t k = std::min({n, FailAt - Pos, Data.size() - Pos});
  if (k == 0) return 0;
  std::memcpy(buf, Data.data() + Pos, k);
  Pos += k;
  return ptrdiff_t(k);
}

bool TFailingWriter::Write(const uint8_t*, size_t n) {
  if (OkCalls == 0) {
    ++RefusedCalls;
    return false;
  }
  --OkCalls;
  Accepted += n;
  return true;
}

TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

TBytes WithHeader(const TBytes& body, uint32_t length) {
  TBytes out(lz::HeaderSize);
  lz::WriteHeader(out.data(), lz::THeader{'t', length});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

namespace {

const char* const Words[] = {"carte",   "échelle", "légende",  "symbole", "relief", "route",
                             "rivière", "forêt",   "altitude", "AMVO",    "\r\n",   "    "};

void AppendText(TBytes& out, std::mt19937& rng, size_t n) {
  while (n > 0) {
    const std::string w = std::string(Words[rng() % std::size(Words)]) + " ";
    // The last word is cut so that exactly n bytes are added, which MixedData counts on to end at
    // its size.
    const size_t k = std::min(n, w.size());
    out.insert(out.end(), w.begin(), w.begin() + k);
    n -= k;
  }
}

// A repeat from exactly one window back (or one byte less or more) lands
// on the edge of what a match can reach.
void AppendEcho(TBytes& out, std::mt19937& rng, size_t n) {
  const size_t distance = 4095 + rng() % 3;
  if (out.size() < distance) return AppendText(out, rng, n);
  // The vector grows with each push, so the source index moves along and the distance stays the
  // same.
  for (size_t i = 0; i < n; ++i) out.push_back(out[out.size() - distance]);
}

}  // namespace

TBytes MixedData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out;
  out.reserve(size);
  while (out.size() < size) {
    // Draws go through % and not a standard distribution, whose results differ between libraries.
    // The order of the draws decides the data for a seed.
    const size_t n = std::min<size_t>(size - out.size(), 1 + rng() % 3000);
    switch (rng() % 5) {
      case 0: AppendText(out, rng, n); break;
      case 1:
        for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(rng()));
        break;
      case 2: out.insert(out.end(), n, uint8_t(rng())); break;
      case 3: out.insert(out.end(), n, uint8_t(' ')); break;
      case 4: AppendEcho(out, rng, n); break;
    }
  }
  return out;
}

TBytes RandomData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

TBytes PackBytes(const TBytes& data, char lastChar, size_t chunk) {
  TMemReader in(data, chunk);
  TMemWriter out;
  const lz::TResult r = lz::Pack(in, out, uint32_t(data.size()), lastChar);
  if (r.Status != lz::TStatus::Ok || r.Written != out.Data.size()) throw std::runtime_error("packing failed");
  return out.Data;
}

lz::TResult ExpandBytes(const TBytes& packed, TBytes& out, size_t chunk) {
  TMemReader in(packed, chunk);
  TMemWriter w;
  const lz::TResult r = lz::Expand(in, w);
  // Handed over whatever the status, so a failed expansion still shows the bytes written before it
  // stopped.
  out = std::move(w.Data);
  return r;
}

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lz_tests.XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  Dir = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

std::vector<std::string> TTempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const TBytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

TBytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {
void RedirectTo(const std::string& path, int fd, int flags) {
  if (path.empty()) return;
  const int f = ::open(path.c_str(), flags, 0644);
  // This runs in the forked child, where _exit skips the exit handlers and stream buffers copied
  // from the test process.
  if (f < 0) ::_exit(126);
  ::dup2(f, fd);
  ::close(f);
}
}  // namespace

TRun RunProgram(const std::vector<std::string>& argv, const TRunOptions& options) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    RedirectTo(options.Stdin, 0, O_RDONLY);
    RedirectTo(options.Stdout, 1, O_WRONLY | O_CREAT | O_TRUNC);
    if (options.FileSizeLimit > 0) {
      // Soft and hard limit are both set. Writing past them raises SIGXFSZ, which by default ends
      // the program and leaves ExitCode at -1.
      const rlimit lim{rlim_t(options.FileSizeLimit), rlim_t(options.FileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent's write end has to be closed by now, or the read below would never see the end of
  // the pipe.
  TRun run;
  char buf[512];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.BoundSeconds);
  bool killed = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{pipeFds[0], POLLIN, 0};
    // The time left is worked out anew on each pass, so neither output nor signals extend the
    // deadline. A negative timeout would make poll wait forever, so none is passed.
    const int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.Stderr.append(buf, size_t(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The program may have exited just before the kill; it still counts as killed.
  if (WIFEXITED(status) && !killed) run.ExitCode = WEXITSTATUS(status);
  if (killed) run.Stderr += "<still running after " + std::to_string(options.BoundSeconds) + " s: killed>";
  return run;
}

}  // namespace lztest

namespace lztest {

// Bodies carry no header. Control bits are taken lowest first, 1 for a literal and 0 for a
// two-byte match. A match holds the low eight bits of the slot, then one byte with the slot's top
// four bits and the length minus 3. Writing starts at slot 0xFF0 of a window filled with blanks.
// In RunOverlapsWritePosition 'a' goes to 0xFF0, and F0 FF means slot 0xFF0, length 15 + 3 = 18:
// each copied byte feeds the next, giving 19 in all.
const std::vector<THandmadeStream>& HandmadeStreams() {
  static const std::vector<THandmadeStream> streams = {
      {"EightLiterals", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, Bytes("abcdefgh")},
      // control 0b101: literal, match, literal
      {"ControlBitsLowestFirst", {0x05, 'a', 0xF0, 0xF0, 'b'}, Bytes("aaaab")},
      {"MatchIntoInitialBlanks", {0x00, 0x00, 0x00}, Bytes("   ")},
      {"LongestMatchFromBlanks", {0x00, 0x23, 0x1F}, TBytes(18, ' ')},
      {"RunOverlapsWritePosition", {0x01, 'a', 0xF0, 0xFF}, TBytes(19, 'a')},
      {"TwoBytePeriod", {0x03, 'a', 'b', 0xF0, 0xF3}, Bytes("abababab")},
      // slot 0xFF1 is where the next byte goes: the copy reads its old blank
      {"MatchAtWritePositionReadsOldSlot", {0x01, 'a', 0xF1, 0xF0}, Bytes("a   ")},
      // the 17th byte wraps round to slot 0
      {"WindowWraps",
       {0xFF, 'A', 'B', 'C', 'D', 'E',  'F', 'G', 'H', 0xFF, 'I',  'J', 'K',
        'L',  'M', 'N', 'O', 'P', 0x0F, 'Q', 'R', 'S', 'T',  0x00, 0x00},
       Bytes("ABCDEFGHIJKLMNOPQRSTQRS")},
      // all eight tokens of the first control byte used, then a control byte
      // with nothing after it
      {"TrailingControlByte", {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x00}, Bytes("12345678")},
      {"Empty", {}, {}},
  };
  return streams;
}

}  // namespace lztest
