// A scratch folder for one test under the system's temporary folder, removed with all it holds (read-only
// and hidden entries included) when the test ends. The helpers here reach the system directly, so a
// fault in the services under test cannot hide itself in the fixture.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wintest {

using TBytes = std::vector<unsigned char>;

class TScratch {
 public:
  TScratch();
  ~TScratch();
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  // The folder's full path, without a trailing backslash.
  const std::string& Path() const { return FPath; }
  // The full path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return FPath + "\\" + name; }

 private:
  std::string FPath;
  std::string FOldCurrent;
};

void WriteBytes(const std::string& path, const TBytes& bytes);
void WriteText(const std::string& path, const std::string& text);
// The file's content; false for a missing file, which so differs from an empty one.
bool ReadBytes(const std::string& path, TBytes& bytes);
std::string ReadText(const std::string& path);
void MakeDirectory(const std::string& path);
void AddAttributes(const std::string& path, DWORD attributes);
bool Exists(const std::string& path);
// True when the tests run on Wine rather than on Windows.
bool IsWine();
// Removes a folder tree, clearing read-only, hidden and system attributes first.
void RemoveTree(const std::string& path);

}  // namespace wintest
