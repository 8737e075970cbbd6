// The packer's ways of choosing between a literal and a match, for the benchmarks and tests that compare
// them. Internal to the codec: Pack() uses DefaultParse, PackBest() the smallest parse.
#pragma once

#include <cstddef>

#include "lz/Lz.h"

namespace lz::detail {

enum class TParse {
  Greedy,  // the longest match at each position
  Lazy,    // a literal first when the match one byte later is longer
};

// Measured by bench/LzCodecBench on 16 MiB of executables and of text: lazy parsing packs to 50.1 % and
// 36.8 % where greedy gives 50.9 % and 37.1 %, for about a third more time; greedy would pack the
// executables larger than mscompress does (50.7 %), so lazy it is.
constexpr TParse DefaultParse = TParse::Lazy;

TResult PackWith(TReader& in, TWriter& out, uint32_t length, char lastChar, TParse parse);

// The smallest parse is made segment by segment; a segment ends where a match could not run on. Parsing 1 MiB
// segments on their own costs about a byte per segment against one parse of the whole input.
constexpr size_t BestSegment = size_t(1) << 20;

// PackBest() with segments of `segment` bytes (at least MaxMatch), for tests that put many segment ends into
// a small input.
TResult PackBestWith(TReader& in, TWriter& out, uint32_t length, char lastChar, unsigned threads, size_t segment);

}  // namespace lz::detail
