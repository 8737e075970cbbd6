// In-memory stand-ins for the sections of the Windows services: a registry, a DDE library with a
// scriptable Program Manager, and a log of every call in order. The file system and the expander are absent
// (every file call fails as for a missing path) except the program's own path; window calls go to the
// headless backend. A test that needs another section's behaviour puts its own stand-in in its place.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace fake {

struct TValue {
  platform::DWORD Type = 0;
  std::string Bytes;
  bool operator==(const TValue&) const = default;
};

// The file system is absent: every file call fails as for a missing path, except the program's own path.
class TFakeFiles : public platform::TFileServices {
 public:
  explicit TFakeFiles(std::vector<std::string>& calls) : FCalls(calls) {}

  std::string ModulePath = "E:\\DISK1\\INSTALL.EXE";

  std::string GetModuleFileNameA() override;
  platform::DWORD FindFirst(const std::string& path, platform::DWORD attrMask, platform::TSearchRec& rec) override;
  void FindClose(platform::TSearchRec& rec) override;
  platform::DWORD CreateDirectoryA(const std::string& path) override;
  platform::DWORD SetCurrentDirectoryA(const std::string& path) override;
  bool FileExists(const std::string& name) override;
  bool DeleteFileA(const std::string& name) override;
  bool MoveFileA(const std::string& from, const std::string& to) override;
  platform::FileHandle CreateFileA(const std::string& name, platform::DWORD& error) override;
  platform::FileHandle OpenLockFile(const std::string& name, platform::DWORD& error) override;
  platform::DWORD CloseHandle(platform::FileHandle file) override;
  platform::DWORD FileSha256(const std::string& name, platform::TSha256& digest, std::uint64_t& length) override;

 protected:
  std::vector<std::string>& FCalls;
};

// No packed file opens.
class TFakeLz : public platform::TLzServices {
 public:
  explicit TFakeLz(std::vector<std::string>& calls) : FCalls(calls) {}

  int LZOpenFileA(const std::string& name, platform::WORD style) override;
  platform::LONG LZCopy(int source, int dest) override;
  void LZClose(int handle) override;

 private:
  std::vector<std::string>& FCalls;
};

// A registry in memory, with failures a test chooses.
class TFakeRegistry : public platform::TRegistryServices {
 public:
  explicit TFakeRegistry(std::vector<std::string>& calls) : FCalls(calls) {}

  // --- What a test sets.
  std::set<std::string> FailCreateKeys;  // full key paths (HKLM\...) whose creation fails
  std::set<std::string> FailSetValues;   // "keypath|name" whose write fails
  // A query result forced for one value name: result code, type, bytes and the count reported.
  struct TForcedQuery {
    platform::LONG Result = 0;
    platform::DWORD Type = platform::RegSz;
    std::string Bytes;
    bool ReportLargerCount = false;  // the count says more than the announced size (a broken service)
  };
  std::map<std::string, TForcedQuery> ForcedQueries;

  // --- What a test reads.
  std::map<std::string, std::map<std::string, TValue>> Keys;  // key path (upper-cased) -> values
  std::map<std::string, std::string> KeyNames;                // upper-cased path -> path as created
  int OpenKeys() const { return static_cast<int>(FOpenKeys.size()); }
  // A value as stored, or nullptr.
  const TValue* Value(const std::string& keyPath, const std::string& name) const;

  platform::LONG RegCreateKeyExA(platform::HKEY parent, const std::string& subKey, platform::DWORD options,
                                 platform::DWORD access, platform::HKEY& result, platform::DWORD* disposition) override;
  platform::LONG RegSetValueExA(platform::HKEY key, const std::string& valueName, platform::DWORD type,
                                const platform::BYTE* data, platform::DWORD size) override;
  platform::LONG RegOpenKeyExA(platform::HKEY parent, const std::string& subKey, platform::DWORD options,
                               platform::DWORD access, platform::HKEY& result) override;
  platform::LONG RegQueryValueExA(platform::HKEY key, const std::string& valueName, platform::DWORD* type,
                                  platform::BYTE* data, platform::DWORD* size) override;
  platform::LONG RegCloseKey(platform::HKEY key) override;

 private:
  std::string KeyPath(platform::HKEY parent, const std::string& sub) const;
  std::vector<std::string>& FCalls;
  std::map<platform::HKEY, std::string> FOpenKeys;
  platform::HKEY FNextKey = 0x1000;
};

// A DDE library with a scriptable Program Manager; help is always shown.
class TFakeDde : public platform::TDdeServices {
 public:
  explicit TFakeDde(std::vector<std::string>& calls) : FCalls(calls) {}

  // --- What a test sets.
  bool ProgmanRunning = true;         // the first DdeConnect finds the service
  bool ProgmanStartable = true;       // WinExec starts it and the second connect finds it
  platform::UINT WinExecResult = 33;  // what WinExec returns when it "starts" the program
  bool DataHandleFails = false;
  bool TransactionFails = false;
  platform::UINT ConvFormat = 0;  // what DdeQueryConvInfo reports

  // --- What a test reads.
  std::vector<std::string> Executed;   // the bytes of every execute handed over
  std::vector<std::string> ExecLines;  // every WinExec command line
  int OpenStringHandles() const { return static_cast<int>(FStrings.size()); }
  int OpenConversations() const { return FConversations; }
  bool DdeInitialized = false;

  platform::UINT WinExec(const std::string& commandLine, platform::UINT show) override;
  bool WinHelpA(platform::HWND owner, const std::string& file, platform::UINT command, std::uintptr_t data) override;
  platform::UINT DdeInitializeA(platform::DWORD& instance) override;
  bool DdeUninitialize(platform::DWORD instance) override;
  platform::HSZ DdeCreateStringHandleA(platform::DWORD instance, const std::string& text, int codePage) override;
  bool DdeFreeStringHandle(platform::DWORD instance, platform::HSZ handle) override;
  platform::HCONV DdeConnect(platform::DWORD instance, platform::HSZ service, platform::HSZ topic,
                             int codePage) override;
  bool DdeQueryConvInfo(platform::HCONV conversation, platform::DWORD transaction, platform::UINT& format) override;
  platform::HDDEDATA DdeCreateDataHandle(platform::DWORD instance, const platform::BYTE* data, platform::DWORD size,
                                         platform::DWORD offset, platform::HSZ item, platform::UINT format,
                                         platform::UINT flags) override;
  platform::HDDEDATA DdeClientTransaction(platform::HDDEDATA data, platform::DWORD size, platform::HCONV conversation,
                                          platform::HSZ item, platform::UINT format, platform::UINT type,
                                          platform::DWORD timeout, platform::DWORD* transactionId) override;
  bool DdeDisconnect(platform::HCONV conversation) override;

 private:
  std::vector<std::string>& FCalls;
  std::map<platform::HSZ, std::string> FStrings;
  std::map<platform::HDDEDATA, std::string> FData;
  platform::HSZ FNextString = 0x2000;
  platform::HDDEDATA FNextData = 0x3000;
  int FConversations = 0;
  bool FStarted = false;
};

// The window calls, logged and handed to the headless backend.
class TFakeWindow : public platform::TWindowServices {
 public:
  TFakeWindow(std::vector<std::string>& calls, platform::TWindowServices& backend) : FCalls(calls), FBackend(backend) {}

  int MessageBoxA(platform::HWND owner, const std::string& text, const std::string& caption,
                  platform::UINT type) override;
  bool UpdateWindow(platform::HWND window) override;

 private:
  std::vector<std::string>& FCalls;
  platform::TWindowServices& FBackend;
};

// Every section's stand-in, with one log of their calls.
class TFakeServices {
 public:
  explicit TFakeServices(platform::TWindowServices& backend) : Window(Calls, backend) {}
  TFakeServices(const TFakeServices&) = delete;
  TFakeServices& operator=(const TFakeServices&) = delete;

  std::vector<std::string> Calls;  // every call, in order, with its main arguments
  TFakeFiles Files{Calls};
  TFakeLz Lz{Calls};
  TFakeRegistry Registry{Calls};
  TFakeDde Dde{Calls};
  TFakeWindow Window;

  operator platform::TServices() { return {Files, Lz, Registry, Dde, Window}; }
};

std::string Upper(const std::string& s);

}  // namespace fake
