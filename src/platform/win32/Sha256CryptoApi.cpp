// SHA-256 from the system's cryptographic provider. Only the AES provider type (PROV_RSA_AES) hashes
// SHA-256, and Windows has it from XP SP3 on; the context holds no key (CRYPT_VERIFYCONTEXT), so nothing
// is read or written in the user's key store.
#include <windows.h>
#include <wincrypt.h>

#include "platform/Sha256.h"

namespace platform {

struct TSha256Hasher::TState {
  HCRYPTPROV Provider = 0;
  HCRYPTHASH Hash = 0;
  bool Ok = false;
};

TSha256Hasher::TSha256Hasher() : FState(new TState) {
  if (!::CryptAcquireContextW(&FState->Provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    FState->Provider = 0;
    return;
  }
  FState->Ok = ::CryptCreateHash(FState->Provider, CALG_SHA_256, 0, 0, &FState->Hash) != 0;
}

TSha256Hasher::~TSha256Hasher() {
  if (FState->Hash) ::CryptDestroyHash(FState->Hash);
  if (FState->Provider) ::CryptReleaseContext(FState->Provider, 0);
}

bool TSha256Hasher::Update(const void* data, std::size_t size) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  // The call takes a DWORD count: a larger block goes in parts.
  while (FState->Ok && size > 0) {
    const ::DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<::DWORD>(size);
    FState->Ok = ::CryptHashData(FState->Hash, bytes, part, 0) != 0;
    bytes += part;
    size -= part;
  }
  return FState->Ok;
}

bool TSha256Hasher::Finish(TSha256& digest) {
  ::DWORD size = static_cast<::DWORD>(digest.size());
  FState->Ok = FState->Ok && ::CryptGetHashParam(FState->Hash, HP_HASHVAL, digest.data(), &size, 0) != 0 &&
               size == digest.size();
  return FState->Ok;
}

}  // namespace platform
