/*
 * Hashes a whole string in one call and spells digests in hex, high nibble first.
 */
#include "platform/Sha256.h"

namespace platform {

bool Sha256(const std::string& bytes, TSha256& digest) {
  TSha256Hasher hasher;
  // A failed Update skips Finish, so digest keeps its old value.
  return hasher.Update(bytes.data(), bytes.size()) && hasher.Finish(digest);
}

std::string HexOf(const TSha256& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (BYTE b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

}  // namespace platform
