// The Windows services of the setup program on Windows itself: each one is the real system call.
//
// The only additions to the plain calls are where the system gives less than the program relies on: the
// directory search applies the run time's attribute filter, and the LZ expander's result is checked
// against the length the packed file's header promises (LZ32 itself does not check it).
//
// Texts are code page 1252 here as everywhere in the program; each call that takes or gives one is the
// W call, the text converted at this boundary (platform/win32/Text.h), so that the system's code page
// never changes a name, a message or a registry value. LZ32 is not among the DLLs Windows always takes
// from its own folder (its known DLLs): imported, it would first be looked for beside the program, where
// anybody may have left one, so it is loaded here from the system folder by its full path.
#pragma once

#include <map>

#include "platform/WinServices.h"

namespace platform::win32 {

// Every section in one class: each is a handful of plain calls.
class TWin32Services : public TFileServices,
                       public TLzServices,
                       public TRegistryServices,
                       public TDdeServices,
                       public TWindowServices {
 public:
  TWin32Services() = default;
  ~TWin32Services() override;
  TWin32Services(const TWin32Services&) = delete;
  TWin32Services& operator=(const TWin32Services&) = delete;

  // The sections as the program takes them.
  operator TServices() { return {*this, *this, *this, *this, *this}; }

  std::string GetModuleFileNameA() override;
  DWORD FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) override;
  void FindClose(TSearchRec& rec) override;
  DWORD CreateDirectoryA(const std::string& path) override;
  DWORD SetCurrentDirectoryA(const std::string& path) override;
  bool FileExists(const std::string& name) override;
  bool DeleteFileA(const std::string& name) override;
  bool MoveFileA(const std::string& from, const std::string& to) override;
  FileHandle CreateFileA(const std::string& name, DWORD& error) override;
  FileHandle OpenLockFile(const std::string& name, DWORD& error) override;
  DWORD CloseHandle(FileHandle file) override;
  DWORD FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) override;

  int LZOpenFileA(const std::string& name, WORD style) override;
  LONG LZCopy(int source, int dest) override;
  void LZClose(int handle) override;

  LONG RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                       DWORD* disposition) override;
  LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) override;
  LONG RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) override;
  LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) override;
  LONG RegCloseKey(HKEY key) override;

  UINT WinExec(const std::string& commandLine, UINT show) override;
  bool WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) override;
  UINT DdeInitializeA(DWORD& instance) override;
  bool DdeUninitialize(DWORD instance) override;
  HSZ DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) override;
  bool DdeFreeStringHandle(DWORD instance, HSZ handle) override;
  HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) override;
  bool DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) override;
  HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item, UINT format,
                               UINT flags) override;
  HDDEDATA DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                                DWORD timeout, DWORD* transactionId) override;
  bool DdeDisconnect(HCONV conversation) override;

  int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  bool UpdateWindow(HWND window) override;

 private:
  // What the packed file's own header says, read before LZ32 opens it.
  struct TLzSource {
    bool Packed = false;   // the file carries the packed-file signature
    bool Damaged = false;  // the signature is there but the header is cut short or of another mode
    DWORD Length = 0;      // the expanded length the header promises
  };

  // LZ32's three entry points, from the copy in the system folder, loaded at the first expansion.
  struct TLz32 {
    void* Module = nullptr;
    int(__stdcall* Init)(int) = nullptr;
    long(__stdcall* Copy)(int, int) = nullptr;
    void(__stdcall* Close)(int) = nullptr;
  };
  bool LoadLz32();

  TLz32 FLz32;
  std::map<int, TLzSource> FLzSources;  // the read handles LZOpenFileA gave and LZClose has not closed
};

}  // namespace platform::win32
