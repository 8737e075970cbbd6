#include "support/FaultServices.h"

using namespace platform;

namespace fault {

bool TFaultServices::Hit(const std::string& call) {
  ++Calls;
  Log.push_back(call);
  if (Calls != FailAt) return false;
  FailedCall = call;
  return true;
}

std::string TFaultServices::GetModuleFileNameA() {
  if (Hit("GetModuleFileNameA")) return "";
  return Inner.GetModuleFileNameA();
}

DWORD TFaultServices::FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) {
  if (Hit("FindFirst " + path)) return ErrAccessDenied;
  DWORD r = Inner.FindFirst(path, attrMask, rec);
  if (r == ErrSuccess) ++OpenSearches;
  return r;
}

void TFaultServices::FindClose(TSearchRec& rec) {
  Log.push_back("FindClose");
  if (rec.Handle != 0) --OpenSearches;
  Inner.FindClose(rec);
}

DWORD TFaultServices::CreateDirectoryA(const std::string& path) {
  if (Hit("CreateDirectoryA " + path)) return ErrAccessDenied;
  return Inner.CreateDirectoryA(path);
}

DWORD TFaultServices::SetCurrentDirectoryA(const std::string& path) {
  if (Hit("SetCurrentDirectoryA " + path)) return ErrAccessDenied;
  return Inner.SetCurrentDirectoryA(path);
}

bool TFaultServices::FileExists(const std::string& name) {
  if (Hit("FileExists " + name)) return false;
  return Inner.FileExists(name);
}

bool TFaultServices::DeleteFileA(const std::string& name) {
  if (Hit("DeleteFileA " + name)) return false;
  return Inner.DeleteFileA(name);
}

bool TFaultServices::MoveFileA(const std::string& from, const std::string& to) {
  if (Hit("MoveFileA " + to)) return false;
  return Inner.MoveFileA(from, to);
}

FileHandle TFaultServices::CreateFileA(const std::string& name, DWORD& error) {
  if (Hit("CreateFileA " + name)) {
    error = ErrAccessDenied;
    return InvalidFile;
  }
  FileHandle f = Inner.CreateFileA(name, error);
  if (f != InvalidFile) OpenFiles.insert(f);
  return f;
}

// Failed as another holder would fail it: the one failure the program answers.
FileHandle TFaultServices::OpenLockFile(const std::string& name, DWORD& error) {
  if (Hit("OpenLockFile " + name)) {
    error = ErrSharingViolation;
    return InvalidFile;
  }
  FileHandle f = Inner.OpenLockFile(name, error);
  if (f != InvalidFile) OpenFiles.insert(f);
  return f;
}

DWORD TFaultServices::CloseHandle(FileHandle file) {
  bool fail = Hit("CloseHandle");
  if (!OpenFiles.erase(file)) ++BadCloses;
  DWORD r = Inner.CloseHandle(file);  // the handle is gone either way, as on the system
  return fail ? ErrDiskFull : r;
}

int TFaultServices::LZOpenFileA(const std::string& name, WORD style) {
  if (Hit("LZOpenFileA " + name)) return LzErrorBadInHandle;
  int h = Inner.LZOpenFileA(name, style);
  if (h >= 0) LzCloses[h] = 0;
  Log.back() += " = " + std::to_string(h);
  return h;
}

LONG TFaultServices::LZCopy(int source, int dest) {
  // Like a disk that is full from the first byte: nothing is written, and the copy says so.
  if (Hit("LZCopy")) return LzErrorWrite;
  return Inner.LZCopy(source, dest);
}

void TFaultServices::LZClose(int handle) {
  Log.push_back("LZClose " + std::to_string(handle));
  auto it = LzCloses.find(handle);
  if (it == LzCloses.end()) {
    ++BadCloses;
  } else if (++it->second == 1) {
    Inner.LZClose(handle);
  }
}

DWORD TFaultServices::FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) {
  // Like a disk whose bytes cannot be read back.
  if (Hit("FileSha256 " + name)) return ErrReadFault;
  return Inner.FileSha256(name, digest, length);
}

LONG TFaultServices::RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                                     DWORD* disposition) {
  if (Hit("RegCreateKeyExA " + subKey)) return static_cast<LONG>(ErrAccessDenied);
  LONG r = Inner.RegCreateKeyExA(parent, subKey, options, access, result, disposition);
  if (r == 0) OpenKeys.insert(result);
  return r;
}

LONG TFaultServices::RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
  if (Hit("RegSetValueExA " + valueName)) return static_cast<LONG>(ErrAccessDenied);
  return Inner.RegSetValueExA(key, valueName, type, data, size);
}

LONG TFaultServices::RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) {
  if (Hit("RegOpenKeyExA " + subKey)) return static_cast<LONG>(ErrFileNotFound);
  LONG r = Inner.RegOpenKeyExA(parent, subKey, options, access, result);
  if (r == 0) OpenKeys.insert(result);
  return r;
}

LONG TFaultServices::RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) {
  if (Hit("RegQueryValueExA " + valueName)) return static_cast<LONG>(ErrFileNotFound);
  return Inner.RegQueryValueExA(key, valueName, type, data, size);
}

LONG TFaultServices::RegCloseKey(HKEY key) {
  bool fail = Hit("RegCloseKey");
  if (!OpenKeys.erase(key)) ++BadCloses;
  LONG r = Inner.RegCloseKey(key);
  return fail ? static_cast<LONG>(ErrInvalidHandle) : r;
}

int TFaultServices::MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // The box is always shown: a test counts what the user would have seen.
  Log.push_back("MessageBoxA " + text);
  return Inner.MessageBoxA(owner, text, caption, type);
}

bool TFaultServices::UpdateWindow(HWND window) {
  if (Hit("UpdateWindow")) return false;
  return Inner.UpdateWindow(window);
}

bool TFaultServices::WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) {
  if (Hit("WinHelpA " + std::to_string(owner) + " " + file + " " + std::to_string(command) + " " +
          std::to_string(data)))
    return false;
  return Inner.WinHelpA(owner, file, command, data);
}

UINT TFaultServices::WinExec(const std::string& commandLine, UINT show) {
  if (Hit("WinExec " + commandLine)) return ErrFileNotFound;
  return Inner.WinExec(commandLine, show);
}

UINT TFaultServices::DdeInitializeA(DWORD& instance) {
  if (Hit("DdeInitializeA")) return 0x4006;  // DMLERR_INVALIDPARAMETER
  return Inner.DdeInitializeA(instance);
}

bool TFaultServices::DdeUninitialize(DWORD instance) {
  Log.push_back("DdeUninitialize");
  return Inner.DdeUninitialize(instance);
}

HSZ TFaultServices::DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) {
  if (Hit("DdeCreateStringHandleA " + text)) return 0;
  HSZ h = Inner.DdeCreateStringHandleA(instance, text, codePage);
  if (h) OpenStrings.insert(h);
  return h;
}

bool TFaultServices::DdeFreeStringHandle(DWORD instance, HSZ handle) {
  bool fail = Hit("DdeFreeStringHandle");
  if (!OpenStrings.erase(handle)) ++BadCloses;
  bool r = Inner.DdeFreeStringHandle(instance, handle);
  return fail ? false : r;
}

HCONV TFaultServices::DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) {
  if (Hit("DdeConnect")) return 0;
  HCONV c = Inner.DdeConnect(instance, service, topic, codePage);
  if (c) OpenConversations.insert(c);
  return c;
}

bool TFaultServices::DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) {
  if (Hit("DdeQueryConvInfo")) return false;
  return Inner.DdeQueryConvInfo(conversation, transaction, format);
}

HDDEDATA TFaultServices::DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item,
                                             UINT format, UINT flags) {
  if (Hit("DdeCreateDataHandle")) return 0;
  return Inner.DdeCreateDataHandle(instance, data, size, offset, item, format, flags);
}

HDDEDATA TFaultServices::DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format,
                                              UINT type, DWORD timeout, DWORD* transactionId) {
  if (Hit("DdeClientTransaction")) return 0;
  return Inner.DdeClientTransaction(data, size, conversation, item, format, type, timeout, transactionId);
}

bool TFaultServices::DdeDisconnect(HCONV conversation) {
  bool fail = Hit("DdeDisconnect");
  if (!OpenConversations.erase(conversation)) ++BadCloses;
  bool r = Inner.DdeDisconnect(conversation);
  return fail ? false : r;
}

bool TFaultServices::AllReleased() const { return Leaks().empty(); }

std::string TFaultServices::Leaks() const {
  std::string out;
  for (auto [h, n] : LzCloses)
    if (n != 1) out += "LZ handle " + std::to_string(h) + " closed " + std::to_string(n) + " times; ";
  if (!OpenKeys.empty()) out += std::to_string(OpenKeys.size()) + " keys open; ";
  if (OpenSearches != 0) out += std::to_string(OpenSearches) + " searches open; ";
  if (!OpenFiles.empty()) out += std::to_string(OpenFiles.size()) + " files open; ";
  if (!OpenStrings.empty()) out += std::to_string(OpenStrings.size()) + " string handles open; ";
  if (!OpenConversations.empty()) out += std::to_string(OpenConversations.size()) + " conversations open; ";
  if (BadCloses) out += std::to_string(BadCloses) + " closes of handles not open; ";
  return out;
}

}  // namespace fault
