/*
 * Stores a table's lengths and digests as text lines and lays them back over the built-in table,
 * matching lines to entries by order alone.
 */
#include "MediumManifest.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Sha256.h"

namespace hardening {

void WriteMediumManifest(const std::string& folder, const TManifest& manifest) {
  std::ofstream out(folder + "/" + kManifestFile, std::ios::trunc);
  for (const TManifestEntry& e : manifest) out << e.Length << " " << platform::HexOf(e.Sha256) << "\n";
}

bool ReadMediumManifest(const std::string& folder, TManifest& manifest) {
  std::ifstream in(folder + "/" + kManifestFile);
  if (!in) return false;
  // Starts from the built-in table because the file holds only lengths and digests; whatever else
  // an entry has stays as built in.
  TManifest read = InstallManifest;
  for (TManifestEntry& e : read) {
    std::string hex;
    // Two hex digits a byte: the size check keeps substr below within the string.
    if (!(in >> e.Length >> hex) || hex.size() != 2 * e.Sha256.size()) return false;
    for (size_t i = 0; i < e.Sha256.size(); ++i)
      e.Sha256[i] = static_cast<platform::BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  manifest = read;
  return true;
}

std::string ProgramFolder() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned count.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<size_t>(n));
  return s.substr(0, s.find_last_of('/'));
}

}  // namespace hardening
