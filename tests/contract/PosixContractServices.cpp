/*
 * Puts a WinServices face on a file system object that the caller supplies. The factory at the end
 * is the way in, since the adapter class is local to this source. Calls that are forwarded pass
 * their arguments, results and error codes through unchanged, so what a test sees is the file
 * system's own behaviour. The adapter keeps no state beyond its reference, so two adapters over
 * one file system share whatever that object holds.
 */
#include "PosixContractServices.h"

#include <cstdio>
#include <cstdlib>

namespace contract {

namespace {

using namespace platform;

// Ends the whole test process, not just the running test: a call to WinExec prints "contract
// suite: WinExec is not under contract here" and aborts. The noreturn mark lets overrides with a
// return type end in this call without a return statement.
[[noreturn]] void NotUnderContract(const char* call) {
  std::fprintf(stderr, "contract suite: %s is not under contract here\n", call);
  std::abort();
}

class TPosixContractServices : public WinServices {
 public:
  explicit TPosixContractServices(posix::TPosixFileSystem& fs) : Fs(fs) {}

  std::string GetModuleFileNameA() override { return Fs.GetModuleFileNameA(); }
  DWORD FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) override {
    return Fs.FindFirst(path, attrMask, rec);
  }
  void FindClose(TSearchRec& rec) override { Fs.FindClose(rec); }
  DWORD CreateDirectoryA(const std::string& path) override { return Fs.CreateDirectoryA(path); }
  DWORD SetCurrentDirectoryA(const std::string& path) override { return Fs.SetCurrentDirectoryA(path); }
  bool FileExists(const std::string& name) override { return Fs.FileExists(name); }
  bool DeleteFileA(const std::string& name) override { return Fs.DeleteFileA(name); }
  bool MoveFileA(const std::string& from, const std::string& to) override { return Fs.MoveFileA(from, to); }
  // The handle and the error are those of Fs, so the handle has to come back through CloseHandle
  // on an adapter over the same file system.
  FileHandle CreateFileA(const std::string& name, DWORD& error) override { return Fs.CreateFileA(name, error); }
  FileHandle CreateLockFileA(const std::string& name, DWORD& error) override {
    return Fs.CreateLockFileA(name, error);
  }
  DWORD CloseHandle(FileHandle file) override { return Fs.CloseHandle(file); }

  // LZCopy and LZClose hand their int handles to Fs as given, with no table here to check or map
  // them.
  int LZOpenFileA(const std::string& name, WORD style) override { return Fs.LZOpenFileA(name, style); }
  LONG LZCopy(int source, int dest) override { return Fs.LZCopy(source, dest); }
  void LZClose(int handle) override { Fs.LZClose(handle); }

  // From here on the parameters are unnamed because nothing reads them. Output arguments stay
  // unwritten and no error code comes back, so a caller cannot handle the refusal as an ordinary
  // failure.
  LONG RegCreateKeyExA(HKEY, const std::string&, DWORD, DWORD, HKEY&, DWORD*) override {
    NotUnderContract("RegCreateKeyExA");
  }
  LONG RegSetValueExA(HKEY, const std::string&, DWORD, const BYTE*, DWORD) override {
    NotUnderContract("RegSetValueExA");
  }
  LONG RegOpenKeyExA(HKEY, const std::string&, DWORD, DWORD, HKEY&) override {
    NotUnderContract("RegOpenKeyExA");
  }
  LONG RegQueryValueExA(HKEY, const std::string&, DWORD*, BYTE*, DWORD*) override {
    NotUnderContract("RegQueryValueExA");
  }
  LONG RegCloseKey(HKEY) override { NotUnderContract("RegCloseKey"); }
  int MessageBoxA(HWND, const std::string&, const std::string&, UINT) override {
    NotUnderContract("MessageBoxA");
  }
  bool UpdateWindow(HWND) override { NotUnderContract("UpdateWindow"); }
  bool WinHelpA(HWND, const std::string&, UINT, std::uintptr_t) override { NotUnderContract("WinHelpA"); }
  UINT WinExec(const std::string&, UINT) override { NotUnderContract("WinExec"); }
  UINT DdeInitializeA(DWORD&) override { NotUnderContract("DdeInitializeA"); }
  bool DdeUninitialize(DWORD) override { NotUnderContract("DdeUninitialize"); }
  HSZ DdeCreateStringHandleA(DWORD, const std::string&, int) override {
    NotUnderContract("DdeCreateStringHandleA");
  }
  bool DdeFreeStringHandle(DWORD, HSZ) override { NotUnderContract("DdeFreeStringHandle"); }
  HCONV DdeConnect(DWORD, HSZ, HSZ, int) override { NotUnderContract("DdeConnect"); }
  bool DdeQueryConvInfo(HCONV, DWORD, UINT&) override { NotUnderContract("DdeQueryConvInfo"); }
  HDDEDATA DdeCreateDataHandle(DWORD, const BYTE*, DWORD, DWORD, HSZ, UINT, UINT) override {
    NotUnderContract("DdeCreateDataHandle");
  }
  HDDEDATA DdeClientTransaction(HDDEDATA, DWORD, HCONV, HSZ, UINT, UINT, DWORD, DWORD*) override {
    NotUnderContract("DdeClientTransaction");
  }
  bool DdeDisconnect(HCONV) override { NotUnderContract("DdeDisconnect"); }

 private:
  // Borrowed, not owned: destroying the adapter leaves the file system and its open handles as
  // they are.
  posix::TPosixFileSystem& Fs;
};

}  // namespace

// The caller owns the returned adapter and must keep fs alive for as long as it is used.
std::unique_ptr<WinServices> MakePosixContractServices(posix::TPosixFileSystem& fs) {
  return std::make_unique<TPosixContractServices>(fs);
}

}  // namespace contract
