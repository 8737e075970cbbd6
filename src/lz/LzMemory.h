// A reader over bytes in memory and a writer that appends to a container: for tools, tests and benchmarks
// that pack or expand without files.
#pragma once

#include <algorithm>
#include <cstring>

#include "lz/Lz.h"

namespace lz {

struct TMemoryReader : TReader {
  TMemoryReader(const void* data, size_t size) : Data(static_cast<const uint8_t*>(data)), Size(size) {}
  template <class Container>
  explicit TMemoryReader(const Container& bytes) : TMemoryReader(bytes.data(), bytes.size()) {}
  ptrdiff_t Read(uint8_t* buf, size_t n) override {
    const size_t k = std::min(n, Size - Pos);
    if (k) std::memcpy(buf, Data + Pos, k);
    Pos += k;
    return static_cast<ptrdiff_t>(k);
  }
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
};

// Appends every write to `Data` (a std::string or a std::vector of bytes).
template <class Container>
struct TAppendWriter : TWriter {
  bool Write(const uint8_t* buf, size_t n) override {
    Data.insert(Data.end(), buf, buf + n);
    return true;
  }
  Container Data;
};

}  // namespace lz
