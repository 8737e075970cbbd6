// The contract suite's platform part on Windows: the real services, and scratch folders under the
// system's temporary folder made and removed with the plain system calls.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DdeServer.h"
#include "platform/ContractEnv.h"
#include "platform/win32/Win32Services.h"
#include "support/win32/Scratch.h"

namespace contract {

namespace {

// Removes every folder handed out when the test program ends.
struct TFolders {
  std::vector<std::string> Paths;
  std::vector<std::string> Keys;
  ~TFolders() {
    for (const std::string& key : Keys) RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\AmvoContract");  // once no other process has a key there
    char temp[MAX_PATH];
    if (GetTempPathA(sizeof temp, temp) != 0) SetCurrentDirectoryA(temp);  // a current folder stays
    for (const std::string& path : Paths) wintest::RemoveTree(path);
  }
};

TFolders& Folders() {
  static TFolders folders;
  return folders;
}

}  // namespace

platform::TServices Services() {
  static platform::win32::TWin32Services services;
  return services;
}

std::string NewScratchFolder() {
  char temp[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  std::string path(temp, length);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  path += "\\AmvoContract-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(Folders().Paths.size() + 1);
  wintest::RemoveTree(path);
  CreateDirectoryA(path.c_str(), nullptr);
  Folders().Paths.push_back(path);
  return path;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) { wintest::WriteText(path, bytes); }

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  wintest::TBytes data;
  if (!wintest::ReadBytes(path, data)) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

std::string MakeHidden(const std::string& path) {
  wintest::AddAttributes(path, FILE_ATTRIBUTE_HIDDEN);
  return path;
}

void MakeReadOnly(const std::string& path) { wintest::AddAttributes(path, FILE_ATTRIBUTE_READONLY); }

// Windows would need a deny entry in the folder's access list; Wine, where the suite runs, keeps access
// lists but does not enforce them, so the cases that need it are skipped here.
bool DenyTraverse(const std::string&) { return false; }

bool IsWine() { return wintest::IsWine(); }

// Test programs run in parallel on one registry: the key names the process.
std::string NewScratchKey() {
  const std::string key = "Software\\AmvoContract\\P" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(Folders().Keys.size() + 1);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
  Folders().Keys.push_back(key);
  return key;
}

void ForgetClassesKey(const std::string& name) { RegDeleteTreeA(HKEY_CLASSES_ROOT, name.c_str()); }

namespace {

class TWin32DdeServer : public TDdeServer {
 public:
  explicit TWin32DdeServer(const std::string& service) : FServer(service) {}
  bool Serving() const override { return FServer.Serving(); }
  bool WaitForExecute(std::string& bytes) override {
    if (!FServer.WaitForExecute()) return false;
    bytes = FServer.Command();
    return true;
  }

 private:
  wintest::TTestServer FServer;
};

}  // namespace

std::unique_ptr<TDdeServer> StartDdeServer(const std::string& service) {
  return std::make_unique<TWin32DdeServer>(service);
}

bool HostRefusesReadOnlyFolders() { return false; }

namespace {

// FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
constexpr long long kEpochOffset = 11644473600LL;

}  // namespace

void SetLastWriteTime(const std::string& path, long long unixSeconds) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  const unsigned long long ticks = static_cast<unsigned long long>(unixSeconds + kEpochOffset) * 10000000ULL;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time)) << path;
  CloseHandle(file);
}

long long LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<long long>(ticks / 10000000ULL) - kEpochOffset;
}

}  // namespace contract
