// The codec's inner loops in memory, without files or system calls: the
// expander, and the packer with each way of parsing (the smallest parse on
// one thread).
//
//   lz_codec_bench [--input=FILE]... [--bytes=N] [benchmark flags]
//
// Each input is read up to N bytes (default 16 MiB); without one, a
// generated mix of text, noise and runs is used.
#include "lz/Lz.h"
#include "lz/LzMemory.h"
#include "lz/LzPackModes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Touches what it is given, as a write to the page cache would, and keeps
// nothing: the expander's own cost without a growing vector.
struct TSinkWriter : lz::TWriter {
  // Only the pointer goes to DoNotOptimize, which makes the compiler treat the buffer address as
  // used; the bytes are not copied. Returning true means the codec never meets a failed write
  // here.
  bool Write(const uint8_t* buf, size_t n) override {
    benchmark::DoNotOptimize(buf);
    Total += n;
    return true;
  }
  // Bytes taken since construction. The benchmarks build a new sink for each pass, so this is the
  // output size of one pass.
  uint64_t Total = 0;
};

// Appends stretches of random kind (words, noise, runs) until `size` is reached. The fixed seed
// gives the same bytes for the same size, so results from separate runs can be compared.
TBytes Generated(size_t size) {
  std::mt19937 rng(1);
  static const char* const words[] = {"carte ", "symbole ", "nord ", "the ", "map ", "of ", "and ", "\n"};
  TBytes out;
  while (out.size() < size) {
    const size_t n = std::min<size_t>(size - out.size(), 1 + rng() % 4000);
    switch (rng() % 3) {
      case 0:
        while (out.size() < size && n > 0 && out.size() % 4000 != 0) {
          const char* w = words[rng() % 8];
          out.insert(out.end(), w, w + std::strlen(w));
          // Text stops after a word with a chance of one in eight, so stretches stay short, about
          // eight words at most on average.
          if (rng() % 8 == 0) break;
        }
        break;
      case 1:
        // Noise uses just the values 0 to 15, drawn independently.
        for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(rng() % 16));
        break;
      case 2: out.insert(out.end(), n, uint8_t(rng())); break;
    }
  }
  // Words are inserted whole and may pass the end: at 8 of 10 bytes, "symbole " makes 16, cut back
  // to 10 here.
  out.resize(size);
  return out;
}

// Allocates `limit` bytes up front, then shrinks to what was read, so a file shorter than the
// limit is no error. A file that cannot be opened throws.
TBytes ReadPrefix(const std::string& name, size_t limit) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  TBytes data(limit);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(limit));
  data.resize(size_t(in.gcount()));
  return data;
}

// Prepares the expander's input. The length is passed as 32 bits, so `plain` must stay below 4
// GiB.
TBytes Pack(const TBytes& plain, lz::detail::TParse parse) {
  lz::TMemoryReader in(plain);
  lz::TAppendWriter<TBytes> out;
  const lz::TResult r = lz::detail::PackWith(in, out, uint32_t(plain.size()), 'x', parse);
  if (r.Status != lz::TStatus::Ok) throw std::runtime_error("packing failed");
  return out.Data;
}

// Packing happens once, before the timed loop. Each pass needs a fresh reader, which starts at the
// first packed byte, and a fresh sink, whose total must equal the plain size.
void BenchExpand(benchmark::State& state, const TBytes* plain) {
  const TBytes packed = Pack(*plain, lz::detail::DefaultParse);
  for (auto _ : state) {
    lz::TMemoryReader in(packed);
    TSinkWriter out;
    const lz::TResult r = lz::Expand(in, out);
    if (r.Status != lz::TStatus::Ok || out.Total != plain->size()) state.SkipWithError("expansion failed");
  }
  // Speed counts expanded bytes, not packed ones, so it reads on the same scale as the packers'
  // figures.
  state.SetBytesProcessed(int64_t(state.iterations() * plain->size()));
}

void BenchPackBest(benchmark::State& state, const TBytes* plain) {
  // Declared outside the loop so that the last pass's size is still there for the counter.
  size_t packedSize = 0;
  for (auto _ : state) {
    lz::TMemoryReader in(*plain);
    TSinkWriter out;
    const lz::TResult r = lz::PackBest(in, out, uint32_t(plain->size()), 'x', 1);
    if (r.Status != lz::TStatus::Ok) state.SkipWithError("packing failed");
    packedSize = out.Total;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * plain->size()));
  // Packed size as a share of the input: 4 MiB from 16 MiB gives 25, and lower is better.
  state.counters["packed_pct"] = 100.0 * double(packedSize) / double(plain->size());
}

void BenchPack(benchmark::State& state, const TBytes* plain, lz::detail::TParse parse) {
  size_t packedSize = 0;
  for (auto _ : state) {
    lz::TMemoryReader in(*plain);
    TSinkWriter out;
    const lz::TResult r = lz::detail::PackWith(in, out, uint32_t(plain->size()), 'x', parse);
    if (r.Status != lz::TStatus::Ok) state.SkipWithError("packing failed");
    packedSize = out.Total;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * plain->size()));
  state.counters["packed_pct"] = 100.0 * double(packedSize) / double(plain->size());
}

// Shortens a path for the benchmark's name: "/tmp/a.bin" gives "a.bin", and a name without a slash
// stays whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  size_t limit = 16 << 20;
  std::vector<char*> rest;
  // Starts at 0 so that the program name lands first in `rest`, where benchmark::Initialize
  // expects it.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--input=", 8) == 0) inputs.push_back(argv[i] + 8);
    else if (std::strncmp(argv[i], "--bytes=", 8) == 0) limit = std::stoull(argv[i] + 8);
    else rest.push_back(argv[i]);
  }
  // The data outlive every benchmark run.
  static std::vector<std::pair<std::string, TBytes>> data;
  if (inputs.empty()) data.emplace_back("generated", Generated(limit));
  for (const auto& name : inputs) data.emplace_back(BaseName(name), ReadPrefix(name, limit));
  // Registration keeps pointers to the elements, so `data` must be complete by now: growing it
  // later could move them and leave the pointers dangling.
  for (const auto& [name, bytes] : data) {
    benchmark::RegisterBenchmark(("Expand/" + name).c_str(), BenchExpand, &bytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PackGreedy/" + name).c_str(), BenchPack, &bytes, lz::detail::TParse::Greedy)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PackLazy/" + name).c_str(), BenchPack, &bytes, lz::detail::TParse::Lazy)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PackBest1Thread/" + name).c_str(), BenchPackBest, &bytes)
        ->Unit(benchmark::kMillisecond);
  }
  // Initialize removes the flags it knows and lowers `n`; whatever remains after the program name
  // is reported, and the program exits with 2 before anything is timed.
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
