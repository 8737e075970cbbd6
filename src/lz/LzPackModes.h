// The packer's ways of choosing between a literal and a match, for the
// benchmarks that compare them. Internal to the codec: Pack() uses
// DefaultParse.
#pragma once

#include "Lz.h"

namespace lz::detail {

enum class TParse {
  Greedy,  // the longest match at each position
  Lazy,    // a literal first when the match one byte later is longer
};

// Lazy parsing packs binaries and text a few per cent smaller for about the
// same time (bench/LzCodecBench).
constexpr TParse DefaultParse = TParse::Lazy;

TResult PackWith(TReader& in, TWriter& out, uint32_t length, char lastChar, TParse parse);

}  // namespace lz::detail
