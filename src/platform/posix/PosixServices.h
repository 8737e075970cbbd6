// The Windows services of the POSIX build: the file system and the LZ expansion library, the registry
// store and the DDE transport of the prefix, and the window services of the toolkit backend.
#pragma once

#include <string>

#include "platform/WinServices.h"
#include "platform/WindowServices.h"
#include "platform/posix/PosixDde.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixRegistry.h"
#include "platform/posix/Prefix.h"

namespace platform::posix {

class TPosixServices : public WinServices {
 public:
  // The prefix from SETUP_PREFIX, or its default under the user's data folder.
  explicit TPosixServices(TWindowServices& window);
  TPosixServices(TWindowServices& window, const std::string& prefixRoot);

  TPrefix& Prefix() { return FPrefix; }
  TPosixFileSystem& FileSystem() { return FFiles; }

  std::string GetModuleFileNameA() override { return FFiles.GetModuleFileNameA(); }
  DWORD FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) override {
    return FFiles.FindFirst(path, attrMask, rec);
  }
  void FindClose(TSearchRec& rec) override { FFiles.FindClose(rec); }
  DWORD CreateDirectoryA(const std::string& path) override { return FFiles.CreateDirectoryA(path); }
  DWORD SetCurrentDirectoryA(const std::string& path) override { return FFiles.SetCurrentDirectoryA(path); }
  bool FileExists(const std::string& name) override { return FFiles.FileExists(name); }
  bool DeleteFileA(const std::string& name) override { return FFiles.DeleteFileA(name); }
  bool MoveFileA(const std::string& from, const std::string& to) override { return FFiles.MoveFileA(from, to); }
  FileHandle CreateFileA(const std::string& name, DWORD& error) override { return FFiles.CreateFileA(name, error); }
  FileHandle OpenLockFile(const std::string& name, DWORD& error) override {
    return FFiles.OpenLockFile(name, error);
  }
  DWORD CloseHandle(FileHandle file) override { return FFiles.CloseHandle(file); }

  int LZOpenFileA(const std::string& name, WORD style) override { return FFiles.LZOpenFileA(name, style); }
  LONG LZCopy(int source, int dest) override { return FFiles.LZCopy(source, dest); }
  void LZClose(int handle) override { FFiles.LZClose(handle); }

  DWORD FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) override {
    return FFiles.FileSha256(name, digest, length);
  }

  LONG RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                       DWORD* disposition) override {
    return FRegistry.RegCreateKeyExA(parent, subKey, options, access, result, disposition);
  }
  LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) override {
    return FRegistry.RegSetValueExA(key, valueName, type, data, size);
  }
  LONG RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) override {
    return FRegistry.RegOpenKeyExA(parent, subKey, options, access, result);
  }
  LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) override {
    return FRegistry.RegQueryValueExA(key, valueName, type, data, size);
  }
  LONG RegCloseKey(HKEY key) override { return FRegistry.RegCloseKey(key); }

  int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    return FWindow.MessageBoxA(owner, text, caption, type);
  }
  bool UpdateWindow(HWND window) override { return FWindow.UpdateWindow(window); }
  // Starts the viewer named by SETUP_HELP_VIEWER with the help file's host path and the context number,
  // without a shell; nothing when the setting is empty.
  bool WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) override;

  // A started program may read the registry: the changes still in memory go to the store first.
  UINT WinExec(const std::string& commandLine, UINT show) override {
    FRegistry.Flush();
    return FDde.WinExec(commandLine, show);
  }
  UINT DdeInitializeA(DWORD& instance) override { return FDde.DdeInitializeA(instance); }
  bool DdeUninitialize(DWORD instance) override { return FDde.DdeUninitialize(instance); }
  HSZ DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) override {
    return FDde.DdeCreateStringHandleA(instance, text, codePage);
  }
  bool DdeFreeStringHandle(DWORD instance, HSZ handle) override { return FDde.DdeFreeStringHandle(instance, handle); }
  HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) override {
    return FDde.DdeConnect(instance, service, topic, codePage);
  }
  bool DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) override {
    return FDde.DdeQueryConvInfo(conversation, transaction, format);
  }
  HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item, UINT format,
                               UINT flags) override {
    return FDde.DdeCreateDataHandle(instance, data, size, offset, item, format, flags);
  }
  HDDEDATA DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                                DWORD timeout, DWORD* transactionId) override {
    return FDde.DdeClientTransaction(data, size, conversation, item, format, type, timeout, transactionId);
  }
  bool DdeDisconnect(HCONV conversation) override { return FDde.DdeDisconnect(conversation); }

 private:
  TWindowServices& FWindow;
  TPrefix FPrefix;
  TPosixFileSystem FFiles;
  TPosixRegistry FRegistry;
  TPosixDde FDde;
};

}  // namespace platform::posix
