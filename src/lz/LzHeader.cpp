/*
 * Turns the fixed 14 bytes that open a packed file into a THeader and back, with one signature and
 * one mode byte shared by both directions, and puts a status into words.
 */
#include "lz/Lz.h"

#include <cstring>

namespace lz {

namespace {
constexpr uint8_t Signature[SignatureSize] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr uint8_t ModeA = 'A';
}  // namespace

bool HasSignature(const uint8_t* p, size_t n) {
  return n >= SignatureSize && std::memcmp(p, Signature, SignatureSize) == 0;
}

bool ParseHeader(const uint8_t* p, size_t n, THeader& h) {
  // The size test comes first, so no byte past n is read, and h is assigned only after every check
  // has passed.
  if (n < HeaderSize || !HasSignature(p, n) || p[8] != ModeA) return false;
  h.LastChar = static_cast<char>(p[9]);
  // Lowest byte first: 45 23 01 00 gives 0x12345. The casts keep a high p[13] from being shifted
  // into the sign bit of an int.
  h.Length = uint32_t(p[10]) | uint32_t(p[11]) << 8 | uint32_t(p[12]) << 16 | uint32_t(p[13]) << 24;
  return true;
}

void WriteHeader(uint8_t out[HeaderSize], const THeader& h) {
  std::memcpy(out, Signature, SignatureSize);
  out[8] = ModeA;
  out[9] = static_cast<uint8_t>(h.LastChar);
  // Shifting the value instead of copying its memory gives ParseHeader's byte order on any host.
  for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<uint8_t>(h.Length >> (8 * i));
}

const char* StatusText(TStatus s) {
  switch (s) {
    case TStatus::Ok: return "ok";
    case TStatus::Damaged: return "damaged packed file";
    case TStatus::ReadError: return "read error";
    case TStatus::WriteError: return "write error";
  }
  return "unknown status";
}

}  // namespace lz
