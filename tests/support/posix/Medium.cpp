#include "support/posix/Medium.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Samples.h"

namespace medium {

std::string Pack(const std::string& plain, char lastChar) { return samples::Pack(plain, lastChar); }

std::string SampleContent(const std::string& packedName, int version) {
  return samples::SampleContent(packedName, version);
}

TScratch::TScratch() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "amvo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FRoot = tmpl;
  // The Program Manager stand-in a test starts shows its groups on the desktop: never the user's. ctest
  // names a folder of the build for every test; a test binary run by hand gets this scratch one.
  if (const char* old = std::getenv("XDG_DATA_HOME")) FOldDataHome = old, FHadDataHome = true;
  if (!FHadDataHome) setenv("XDG_DATA_HOME", (FRoot + "/data").c_str(), 1);
}

TScratch::~TScratch() {
  FHadDataHome ? setenv("XDG_DATA_HOME", FOldDataHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  std::error_code ec;
  // Read-only entries left by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(FRoot, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  std::filesystem::remove_all(FRoot, ec);
}

std::string TScratch::HostOfC(const std::string& winPath) const {
  std::string rest;
  for (char c : winPath.substr(2)) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      rest += '/';
    } else if (u >= 0xA0) {  // the Latin-1 half of code page 1252, as UTF-8
      rest += static_cast<char>(0xC0 | (u >> 6));
      rest += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      rest += c;
    }
  }
  return DriveC() + rest;
}

void TScratch::WriteMedium(bool withStartup, int version) {
  std::filesystem::create_directories(MediumHost());
  for (size_t i = withStartup ? 0 : 1; i < InstallManifest.size(); ++i) {
    std::string packed = InstallManifest[i].PackedName;
    WriteFile(MediumHost() + "/" + packed, Pack(SampleContent(packed, version)));
  }
}

std::string ReadFile(const std::string& hostPath, bool* exists) {
  std::ifstream in(hostPath, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& hostPath, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + hostPath);
}

bool Exists(const std::string& hostPath) {
  struct stat st {};
  return lstat(hostPath.c_str(), &st) == 0;
}

}  // namespace medium
