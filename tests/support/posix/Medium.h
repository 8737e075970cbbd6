// A medium and a prefix on the host for tests that run the program on the real POSIX services.
#pragma once

#include <map>
#include <string>

#include "SetupMn.h"

namespace medium {

// `plain` packed in the format of the LZ expansion library.
std::string Pack(const std::string& plain, char lastChar = 0);

// The sample content of a manifest entry: distinct per entry, a few kilobytes, compressible.
std::string SampleContent(const std::string& packedName, int version = 1);

// A scratch folder that is removed again; a prefix lives in it, with the medium in drive C.
class TScratch {
 public:
  TScratch();
  ~TScratch();
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  const std::string& Root() const { return FRoot; }  // host folder; XDG_DATA_HOME is <root>/data meanwhile
                                                      // when it was not set
  std::string Prefix() const { return FRoot + "/prefix"; }
  std::string DriveC() const { return FRoot + "/prefix/drive_c"; }
  // The host path of a Windows path on drive C ("C:\AMVO\x" -> <drive_c>/AMVO/x).
  std::string HostOfC(const std::string& winPath) const;

  // Writes every packed file of the manifest (with "startup.da_" when asked) into <drive_c>/MEDIUM.
  void WriteMedium(bool withStartup = true, int version = 1);
  std::string MediumHost() const { return DriveC() + "/MEDIUM"; }

 private:
  std::string FRoot;
  std::string FOldDataHome;  // an unset XDG_DATA_HOME is <root>/data while the scratch lives
  bool FHadDataHome = false;
};

std::string ReadFile(const std::string& hostPath, bool* exists = nullptr);
void WriteFile(const std::string& hostPath, const std::string& bytes);
bool Exists(const std::string& hostPath);

}  // namespace medium
