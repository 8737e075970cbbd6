// SHA-256 of bytes in memory, from the platform's own implementation: the system's cryptographic provider
// on Windows (the AES provider, present from Windows XP SP3), Nettle on POSIX (which uses the processor's
// SHA instructions where it has them). Both are held to the same vectors in tests/platform.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/WinServices.h"

namespace platform {

class TSha256Hasher {
 public:
  TSha256Hasher();
  ~TSha256Hasher();
  TSha256Hasher(const TSha256Hasher&) = delete;
  TSha256Hasher& operator=(const TSha256Hasher&) = delete;

  // Adds bytes; false once the platform failed to hash (no provider, no memory), and from then on.
  bool Update(const void* data, std::size_t size);
  // The digest of every byte added; false when the platform failed. The hasher is spent afterwards.
  bool Finish(TSha256& digest);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The digest of `bytes`; false when the platform could not make it.
bool Sha256(const std::string& bytes, TSha256& digest);

// The digest as 64 lower-case hexadecimal digits, as sha256sum writes it.
std::string HexOf(const TSha256& digest);

}  // namespace platform
