#include "support/Samples.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "lz/Lz.h"
#include "lz/LzMemory.h"

namespace samples {

std::string Pack(const std::string& plain, char lastChar) {
  lz::TMemoryReader in(plain);
  lz::TAppendWriter<std::string> out;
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
