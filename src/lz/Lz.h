// The packed-file codec: files in the format the Windows LZ expansion library reads ("SZDD", mode 'A', LZSS
// over a 4096-byte window). Pure code: every byte comes in through a TReader and goes out through a TWriter,
// so the platform layer, the tools and the tests each bring their own files, memory buffers or fault
// injectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lz {

constexpr size_t HeaderSize = 14;
constexpr size_t SignatureSize = 8;
constexpr uint32_t MaxLength = 0xFFFFFFFFu;  // the header holds 32 bits

struct THeader {
  char LastChar = 0;    // last character of the expanded name, or 0
  uint32_t Length = 0;  // expanded length in bytes
};

// True when the first 8 bytes are the packed-file signature; false when n < 8.
bool HasSignature(const uint8_t* p, size_t n);

// Parses the 14-byte header at p. False when n < 14, the signature is absent or the packing mode is not 'A';
// h is then left unchanged.
bool ParseHeader(const uint8_t* p, size_t n, THeader& h);

void WriteHeader(uint8_t out[HeaderSize], const THeader& h);

struct TReader {
  virtual ~TReader() = default;
  // Up to n bytes into buf: > 0 bytes read, 0 at the end, < 0 on an error.
  virtual ptrdiff_t Read(uint8_t* buf, size_t n) = 0;
};

struct TWriter {
  virtual ~TWriter() = default;
  // All n bytes, or false when they could not be written.
  virtual bool Write(const uint8_t* buf, size_t n) = 0;
};

enum class TStatus {
  Ok,          // complete and exactly the promised length
  Damaged,     // not a packed file, cut short, or not the promised length
  ReadError,   // the reader reported an error
  WriteError,  // the writer reported an error
};

struct TResult {
  TStatus Status = TStatus::Ok;
  uint64_t Written = 0;  // bytes the writer accepted, whatever the status
};

const char* StatusText(TStatus s);

// Reads the header, then the stream. Never writes more than the header's length; anything but an exact,
// complete stream is not Ok.
TResult Expand(TReader& in, TWriter& out);

// The stream alone, for a caller that has read and checked the header itself.
TResult ExpandBody(TReader& in, TWriter& out, uint32_t expectedLength);

// Packs exactly `length` bytes of `in` (header included in the output). Damaged when `in` gives fewer or more
// bytes than `length`.
TResult Pack(TReader& in, TWriter& out, uint32_t length, char lastChar);

// Packs like Pack() into the smallest stream the format allows for each 1 MiB segment of the input (every
// literal costs 9 bits, every match 17, and the cheapest mix of the two is chosen over the whole segment),
// for several times the time. Up to `threads` segments are parsed at once; memory stays bounded whatever the
// length.
TResult PackBest(TReader& in, TWriter& out, uint32_t length, char lastChar, unsigned threads = 1);

}  // namespace lz
