// Memory readers and writers, fault injectors, data and file helpers for the
// codec's tests.
#pragma once

#include "lz/Lz.h"
#include "lz/LzMemory.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lztest {

using TBytes = std::vector<uint8_t>;

// The codec's memory reader, handing out at most `chunk` bytes per call so that short reads are
// exercised, and counting the calls.
class TMemReader : public lz::TMemoryReader {
 public:
  explicit TMemReader(const TBytes& data, size_t chunk = SIZE_MAX) : lz::TMemoryReader(data), Chunk(chunk) {}
  ptrdiff_t Read(uint8_t* buf, size_t n) override;
  size_t Calls = 0;
  size_t CallsAfterEnd = 0;

 private:
  size_t Chunk;
};

// Gives the first `failAt` bytes, then reports an error on every call.
class TFailingReader : public lz::TReader {
 public:
  TFailingReader(const TBytes& data, size_t failAt) : Data(data), FailAt(failAt) {}
  ptrdiff_t Read(uint8_t* buf, size_t n) override;

 private:
  const TBytes& Data;
  size_t FailAt;
  size_t Pos = 0;
};

using TMemWriter = lz::TAppendWriter<TBytes>;

// Accepts `okCalls` writes, then refuses every one and counts the attempts.
class TFailingWriter : public lz::TWriter {
 public:
  explicit TFailingWriter(size_t okCalls) : OkCalls(okCalls) {}
  bool Write(const uint8_t* buf, size_t n) override;
  uint64_t Accepted = 0;
  size_t RefusedCalls = 0;

 private:
  size_t OkCalls;
};

TBytes Bytes(const std::string& s);
TBytes WithHeader(const TBytes& body, uint32_t length);

// Text, binary noise, runs and blank stretches, deterministic per seed.
TBytes MixedData(size_t size, uint32_t seed);
TBytes RandomData(size_t size, uint32_t seed);

TBytes PackBytes(const TBytes& data, char lastChar = 'x', size_t chunk = SIZE_MAX);
lz::TResult ExpandBytes(const TBytes& packed, TBytes& out, size_t chunk = SIZE_MAX);

// A fresh folder under TMPDIR, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return Dir; }
  std::string operator/(const std::string& name) const { return Dir + "/" + name; }
  std::vector<std::string> Names() const;  // sorted

 private:
  std::string Dir;
};

void WriteFile(const std::string& path, const TBytes& data);
TBytes ReadFile(const std::string& path);
bool Exists(const std::string& path);  // without following a symbolic link

struct TRun {
  int ExitCode = -1;  // -1 when the program did not exit normally
  std::string Stderr;
};
struct TRunOptions {
  uint64_t FileSizeLimit = 0;  // > 0: RLIMIT_FSIZE of the program
  std::string Stdin;           // files for the standard streams, when set
  std::string Stdout;
  unsigned BoundSeconds = 120;  // a program still running then is killed, and its run fails (ExitCode -1)
};
// Runs a program without a shell and collects its standard error.
TRun RunProgram(const std::vector<std::string>& argv, const TRunOptions& options = {});

}  // namespace lztest

namespace lz {
inline std::ostream& operator<<(std::ostream& os, TStatus s) { return os << StatusText(s); }
}  // namespace lz

namespace lztest {

// Streams written by hand from the format, each with what any expander
// must make of it.
struct THandmadeStream {
  const char* Name;
  TBytes Body;
  TBytes Expanded;
};
const std::vector<THandmadeStream>& HandmadeStreams();

}  // namespace lztest

#include <mspack.h>

namespace lztest {

// libmspack's own expansion of a packed file; false when it refuses it.
inline bool MspackExpand(const std::string& packed, const std::string& expanded) {
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  if (!d) return false;
  const int err = d->decompress(d, packed.c_str(), expanded.c_str());
  mspack_destroy_szdd_decompressor(d);
  return err == MSPACK_ERR_OK;
}

}  // namespace lztest
