// A temporary prefix folder for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Owns one folder from construction to destruction and reads or replaces the system.reg in it as
// raw bytes; a copy would remove the same folder twice.
class TTempPrefix {
 public:
  TTempPrefix() {
    std::string pattern = (std::filesystem::temp_directory_path() / "regtest.XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~TTempPrefix() {
    std::error_code ignored;
    // Without owner access, which a test may have taken away, the folder's contents could not be
    // removed.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(Path, ignored);
  }
  TTempPrefix(const TTempPrefix&) = delete;
  TTempPrefix& operator=(const TTempPrefix&) = delete;

  std::string Store() const { return Path + "/system.reg"; }
  std::string ReadStore() const {
    std::ifstream in(Store(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteStore(const std::string& text) const { std::ofstream(Store(), std::ios::binary) << text; }

  std::string Path;
};
