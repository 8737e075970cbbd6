// Wraps any WinServices and fails its Nth call, as the system would fail it, while it accounts for every
// handle: LZ handles, registry keys, directory searches, files, string handles and conversations.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace fault {

class TFaultServices : public platform::WinServices {
 public:
  explicit TFaultServices(platform::WinServices& inner) : Inner(inner) {}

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
  int LZOpenFileA(const std::string& name, platform::WORD style) override;
  platform::LONG LZCopy(int source, int dest) override;
  void LZClose(int handle) override;
  platform::DWORD FileSha256(const std::string& name, platform::TSha256& digest, std::uint64_t& length) override;
  platform::LONG RegCreateKeyExA(platform::HKEY parent, const std::string& subKey, platform::DWORD options,
                                 platform::DWORD access, platform::HKEY& result, platform::DWORD* disposition) override;
  platform::LONG RegSetValueExA(platform::HKEY key, const std::string& valueName, platform::DWORD type,
                                const platform::BYTE* data, platform::DWORD size) override;
  platform::LONG RegOpenKeyExA(platform::HKEY parent, const std::string& subKey, platform::DWORD options,
                               platform::DWORD access, platform::HKEY& result) override;
  platform::LONG RegQueryValueExA(platform::HKEY key, const std::string& valueName, platform::DWORD* type,
                                  platform::BYTE* data, platform::DWORD* size) override;
  platform::LONG RegCloseKey(platform::HKEY key) override;
  int MessageBoxA(platform::HWND owner, const std::string& text, const std::string& caption,
                  platform::UINT type) override;
  bool UpdateWindow(platform::HWND window) override;
  bool WinHelpA(platform::HWND owner, const std::string& file, platform::UINT command, std::uintptr_t data) override;
  platform::UINT WinExec(const std::string& commandLine, platform::UINT show) override;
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

  // Every handle released, each LZ handle exactly once.
  bool AllReleased() const;
  std::string Leaks() const;

 private:
  bool Hit(const std::string& call);
  platform::WinServices& Inner;
};

}  // namespace fault
