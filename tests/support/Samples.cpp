#include "support/Samples.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "lz/Lz.h"

namespace samples {

namespace {

struct TStringReader : lz::TReader {
  explicit TStringReader(const std::string& s) : Data(s) {}
  ptrdiff_t Read(uint8_t* buf, size_t n) override {
    const size_t k = std::min(n, Data.size() - Pos);
    std::copy_n(Data.data() + Pos, k, reinterpret_cast<char*>(buf));
    Pos += k;
    return static_cast<ptrdiff_t>(k);
  }
  const std::string& Data;
  size_t Pos = 0;
};

struct TStringWriter : lz::TWriter {
  bool Write(const uint8_t* buf, size_t n) override {
    Data.append(reinterpret_cast<const char*>(buf), n);
    return true;
  }
  std::string Data;
};

}  // namespace

std::string Pack(const std::string& plain, char lastChar) {
  TStringReader in(plain);
  TStringWriter out;
  if (lz::Pack(in, out, static_cast<uint32_t>(plain.size()), lastChar).Status != lz::TStatus::Ok)
    throw std::runtime_error("pack failed");
  return out.Data;
}

std::string SampleContent(const std::string& packedName, int version) {
  std::ostringstream s;
  for (int i = 0; i < 200; ++i) s << "AMVO 6 sample " << packedName << " v" << version << " line " << i << "\n";
  for (int i = 0; i < 512; ++i) s << static_cast<char>((i * 37 + version) & 0xFF);
  return s.str();
}

}  // namespace samples
