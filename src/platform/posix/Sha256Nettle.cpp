// SHA-256 from Nettle, linked statically: its fat build picks the processor's SHA instructions at start.
#include <nettle/sha2.h>

#include "platform/Sha256.h"

namespace platform {

struct TSha256Hasher::TState {
  sha256_ctx Context;
};

TSha256Hasher::TSha256Hasher() : FState(new TState) { sha256_init(&FState->Context); }

TSha256Hasher::~TSha256Hasher() = default;

bool TSha256Hasher::Update(const void* data, std::size_t size) {
  sha256_update(&FState->Context, size, static_cast<const uint8_t*>(data));
  return true;
}

bool TSha256Hasher::Finish(TSha256& digest) {
  sha256_digest(&FState->Context, digest.size(), digest.data());
  return true;
}

}  // namespace platform
