// libFuzzer target: any input, taken as a packed file, either expands to
// exactly its promised length or is reported as not Ok; and whatever
// expands packs and expands back to itself.
#include "LzTestSupport.h"

#include <cstdlib>

using namespace lztest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TBytes file(data, data + size);
  // The first byte picks the read size, so short reads are explored too.
  TMemReader in(file, size > 0 ? 1 + data[0] % 64 : 1);
  TMemWriter out;
  const lz::TResult r = lz::Expand(in, out);
  if (r.Written != out.Data.size()) std::abort();
  lz::THeader h;
  const bool hasHeader = lz::ParseHeader(data, size, h);
  if (hasHeader && r.Written > h.Length) std::abort();  // never past the promise
  if (r.Status == lz::TStatus::Ok) {
    if (!hasHeader || r.Written != h.Length) std::abort();
    TBytes back;
    if (ExpandBytes(PackBytes(out.Data), back).Status != lz::TStatus::Ok || back != out.Data)
      std::abort();
  }
  if (r.Status == lz::TStatus::ReadError || r.Status == lz::TStatus::WriteError) std::abort();
  return 0;
}
