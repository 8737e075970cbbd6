// Wraps any services, each section in a part of its own, and fails their Nth call, as the system would fail
// it, while it accounts for every handle: LZ handles, registry keys, directory searches, files, string
// handles and conversations.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace fault {

class TFaultServices;

// The file system's calls: searches and files accounted for.
class TFaultFiles : public platform::TFileServices {
 public:
  TFaultFiles(TFaultServices& faults, platform::TFileServices& inner) : F(faults), Inner(inner) {}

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

 private:
  TFaultServices& F;
  platform::TFileServices& Inner;
};

// The expander's calls: each LZ handle accounted for.
class TFaultLz : public platform::TLzServices {
 public:
  TFaultLz(TFaultServices& faults, platform::TLzServices& inner) : F(faults), Inner(inner) {}

  int LZOpenFileA(const std::string& name, platform::WORD style) override;
  platform::LONG LZCopy(int source, int dest) override;
  void LZClose(int handle) override;

 private:
  TFaultServices& F;
  platform::TLzServices& Inner;
};

// The registry's calls: keys accounted for.
class TFaultRegistry : public platform::TRegistryServices {
 public:
  TFaultRegistry(TFaultServices& faults, platform::TRegistryServices& inner) : F(faults), Inner(inner) {}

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
  TFaultServices& F;
  platform::TRegistryServices& Inner;
};

// Program start and DDE: string handles and conversations accounted for.
class TFaultDde : public platform::TDdeServices {
 public:
  TFaultDde(TFaultServices& faults, platform::TDdeServices& inner) : F(faults), Inner(inner) {}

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
  TFaultServices& F;
  platform::TDdeServices& Inner;
};

// The window's calls; a message box is never failed.
class TFaultWindow : public platform::TWindowServices {
 public:
  TFaultWindow(TFaultServices& faults, platform::TWindowServices& inner) : F(faults), Inner(inner) {}

  int MessageBoxA(platform::HWND owner, const std::string& text, const std::string& caption,
                  platform::UINT type) override;
  bool UpdateWindow(platform::HWND window) override;

 private:
  TFaultServices& F;
  platform::TWindowServices& Inner;
};

// The wrapper of every section, with one count of their calls and one log.
class TFaultServices {
 public:
  explicit TFaultServices(const platform::TServices& inner)
      : Files(*this, inner.Files), Lz(*this, inner.Lz), Registry(*this, inner.Registry), Dde(*this, inner.Dde),
        Window(*this, inner.Window) {}
  TFaultServices(const TFaultServices&) = delete;
  TFaultServices& operator=(const TFaultServices&) = delete;

  long FailAt = -1;        // the number of the call that fails, from 1; -1 for none
  long Calls = 0;          // calls made so far
  std::string FailedCall;  // the call that was failed, with its main argument
  // Every call, in order, with its main arguments: an LZ open ends in " = " and the handle it gave, an
  // LZ close names its handle, help names its owner window first.
  std::vector<std::string> Log;

  // What was opened and not yet closed, and what was closed that was not open.
  std::map<int, int> LzCloses;  // every LZ handle handed out -> times closed
  std::set<platform::HKEY> OpenKeys;
  int OpenSearches = 0;
  std::set<platform::FileHandle> OpenFiles;
  std::set<platform::HSZ> OpenStrings;
  std::set<platform::HCONV> OpenConversations;
  int BadCloses = 0;

  // Every handle released, each LZ handle exactly once.
  bool AllReleased() const;
  std::string Leaks() const;

  // Counts and logs a call; true when it is the one to fail.
  bool Hit(const std::string& call);

  TFaultFiles Files;
  TFaultLz Lz;
  TFaultRegistry Registry;
  TFaultDde Dde;
  TFaultWindow Window;

  operator platform::TServices() { return {Files, Lz, Registry, Dde, Window}; }
};

}  // namespace fault
