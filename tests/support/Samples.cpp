/*
 * Builds repeatable test content and the manifest that describes it. A manifest starts as a copy
 * of InstallManifest, so names and order stay, while lengths and digests are recomputed from the
 * unpacked bytes.
 */
#include "support/Samples.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

#include "lz/Lz.h"
#include "lz/LzMemory.h"
#include "platform/Sha256.h"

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
  // 37 is odd, so the low byte takes 256 different values before repeating, and 512 steps yield
  // each value twice. Version 1 starts 1, 38, 75.
  for (int i = 0; i < 512; ++i) s << static_cast<char>((i * 37 + version) & 0xFF);
  return s.str();
}

TManifest ManifestOf(const std::function<std::string(std::size_t entry)>& content) {
  TManifest manifest = InstallManifest;
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    const std::string bytes = content(i);
    manifest[i].Length = bytes.size();
    if (!platform::Sha256(bytes, manifest[i].Sha256)) throw std::runtime_error("no SHA-256");
  }
  return manifest;
}

const TManifest& SampleManifest(int version) {
  // Map nodes don't move, so a reference returned earlier stays valid when another version is
  // added.
  static std::map<int, TManifest> made;
  auto it = made.find(version);
  if (it == made.end())
    it = made.emplace(version, ManifestOf([version](std::size_t i) {
                        return SampleContent(InstallManifest[i].PackedName, version);
                      }))
             .first;
  return it->second;
}

}  // namespace samples
