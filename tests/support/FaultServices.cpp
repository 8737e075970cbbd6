/*
 * Passes each call to the wrapped services, but first gives most of them a number through Hit,
 * which says whether this one is to fail. A call chosen to fail returns an error value of its own
 * kind; closing calls still reach the inner service first, so nothing stays open because of the
 * injected failure. Successful opens are entered in the sets and counters of the shared
 * TFaultServices and taken out again on close. Leaks turns what remains there into text, so it is
 * meaningful once the run under test has ended.
 */
#include "support/FaultServices.h"

using namespace platform;

namespace fault {

// Calls counts from 1, so FailAt = 3 fails the third numbered call and no other: a retry of the
// same operation gets a new number and goes through. With -1 the comparison never matches. Callers
// that write to Log directly take no number, so Log can be longer than Calls.
bool TFaultServices::Hit(const std::string& call) {
  ++Calls;
  Log.push_back(call);
  if (Calls != FailAt) return false;
  FailedCall = call;
  return true;
}

std::string TFaultFiles::GetModuleFileNameA() {
  if (F.Hit("GetModuleFileNameA")) return "";
  return Inner.GetModuleFileNameA();
}

// A failed search leaves rec untouched and opens nothing, so only a success of the inner call
// raises OpenSearches.
DWORD TFaultFiles::FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) {
  if (F.Hit("FindFirst " + path)) return ErrAccessDenied;
  DWORD r = Inner.FindFirst(path, attrMask, rec);
  if (r == ErrSuccess) ++F.OpenSearches;
  return r;
}

// Takes no number, since a void close has no way to report failure. The handle is tested before
// the inner call, which receives rec by reference and may change it. Closing one search twice with
// a nonzero handle brings the count to -1, which Leaks reports as well.
void TFaultFiles::FindClose(TSearchRec& rec) {
  F.Log.push_back("FindClose");
  if (rec.Handle != 0) --F.OpenSearches;
  Inner.FindClose(rec);
}

DWORD TFaultFiles::CreateDirectoryA(const std::string& path) {
  if (F.Hit("CreateDirectoryA " + path)) return ErrAccessDenied;
  return Inner.CreateDirectoryA(path);
}

DWORD TFaultFiles::SetCurrentDirectoryA(const std::string& path) {
  if (F.Hit("SetCurrentDirectoryA " + path)) return ErrAccessDenied;
  return Inner.SetCurrentDirectoryA(path);
}

// An injected failure looks just like a missing file, as the result has no room for an error code.
bool TFaultFiles::FileExists(const std::string& name) {
  if (F.Hit("FileExists " + name)) return false;
  return Inner.FileExists(name);
}

bool TFaultFiles::DeleteFileA(const std::string& name) {
  if (F.Hit("DeleteFileA " + name)) return false;
  return Inner.DeleteFileA(name);
}

// Only the target name is logged. On an injected failure the inner move is not made, so the source
// stays where it was.
bool TFaultFiles::MoveFileA(const std::string& from, const std::string& to) {
  if (F.Hit("MoveFileA " + to)) return false;
  return Inner.MoveFileA(from, to);
}

// The caller gets both the invalid handle and an error code, as error would otherwise keep its old
// value. Only valid handles enter OpenFiles, which OpenLockFile shares, so CloseHandle serves both
// kinds.
FileHandle TFaultFiles::CreateFileA(const std::string& name, DWORD& error) {
  if (F.Hit("CreateFileA " + name)) {
    error = ErrAccessDenied;
    return InvalidFile;
  }
  FileHandle f = Inner.CreateFileA(name, error);
  if (f != InvalidFile) F.OpenFiles.insert(f);
  return f;
}

// Failed as another holder would fail it: the one failure the program answers.
FileHandle TFaultFiles::OpenLockFile(const std::string& name, DWORD& error) {
  if (F.Hit("OpenLockFile " + name)) {
    error = ErrSharingViolation;
    return InvalidFile;
  }
  FileHandle f = Inner.OpenLockFile(name, error);
  if (f != InvalidFile) F.OpenFiles.insert(f);
  return f;
}

DWORD TFaultFiles::CloseHandle(FileHandle file) {
  bool fail = F.Hit("CloseHandle");
  // erase returns 0 when the handle was not in the set, which marks a second close or a handle
  // that never came from here.
  if (!F.OpenFiles.erase(file)) ++F.BadCloses;
  DWORD r = Inner.CloseHandle(file);  // the handle is gone either way, as on the system
  return fail ? ErrDiskFull : r;
}

DWORD TFaultFiles::FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) {
  // Like a disk whose bytes cannot be read back.
  if (F.Hit("FileSha256 " + name)) return ErrReadFault;
  return Inner.FileSha256(name, digest, length);
}

int TFaultLz::LZOpenFileA(const std::string& name, WORD style) {
  if (F.Hit("LZOpenFileA " + name)) return LzErrorBadInHandle;
  int h = Inner.LZOpenFileA(name, style);
  // A handle number given out again starts over at 0, so its next close is not taken for a second
  // one.
  if (h >= 0) F.LzCloses[h] = 0;
  // Completes the entry Hit has just pushed, so nothing may be logged to Log between the two. An
  // inner error is written too, as a negative number, while an injected failure leaves the entry
  // without " = ".
  F.Log.back() += " = " + std::to_string(h);
  return h;
}

LONG TFaultLz::LZCopy(int source, int dest) {
  // Like a disk that is full from the first byte: nothing is written, and the copy says so.
  if (F.Hit("LZCopy")) return LzErrorWrite;
  return Inner.LZCopy(source, dest);
}

// Only the first close of a known handle reaches the inner service. A second one raises the count
// to 2, which Leaks reports; an unknown handle goes to BadCloses instead.
void TFaultLz::LZClose(int handle) {
  F.Log.push_back("LZClose " + std::to_string(handle));
  auto it = F.LzCloses.find(handle);
  if (it == F.LzCloses.end()) {
    ++F.BadCloses;
  } else if (++it->second == 1) {
    Inner.LZClose(handle);
  }
}

LONG TFaultRegistry::RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                                     DWORD* disposition) {
  if (F.Hit("RegCreateKeyExA " + subKey)) return static_cast<LONG>(ErrAccessDenied);
  LONG r = Inner.RegCreateKeyExA(parent, subKey, options, access, result, disposition);
  // result is read only after success, as a failed call need not have set it.
  if (r == 0) F.OpenKeys.insert(result);
  return r;
}

LONG TFaultRegistry::RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
  if (F.Hit("RegSetValueExA " + valueName)) return static_cast<LONG>(ErrAccessDenied);
  return Inner.RegSetValueExA(key, valueName, type, data, size);
}

// Fails as for a missing key, where creation fails with access denied.
LONG TFaultRegistry::RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) {
  if (F.Hit("RegOpenKeyExA " + subKey)) return static_cast<LONG>(ErrFileNotFound);
  LONG r = Inner.RegOpenKeyExA(parent, subKey, options, access, result);
  if (r == 0) F.OpenKeys.insert(result);
  return r;
}

LONG TFaultRegistry::RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) {
  if (F.Hit("RegQueryValueExA " + valueName)) return static_cast<LONG>(ErrFileNotFound);
  return Inner.RegQueryValueExA(key, valueName, type, data, size);
}

// The key is closed and struck off even when failure is reported, so a caller that ignores the
// result leaks nothing.
LONG TFaultRegistry::RegCloseKey(HKEY key) {
  bool fail = F.Hit("RegCloseKey");
  if (!F.OpenKeys.erase(key)) ++F.BadCloses;
  LONG r = Inner.RegCloseKey(key);
  return fail ? static_cast<LONG>(ErrInvalidHandle) : r;
}

int TFaultWindow::MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // The box is always shown: a test counts what the user would have seen.
  F.Log.push_back("MessageBoxA " + text);
  return Inner.MessageBoxA(owner, text, caption, type);
}

bool TFaultWindow::UpdateWindow(HWND window) {
  if (F.Hit("UpdateWindow")) return false;
  return Inner.UpdateWindow(window);
}

bool TFaultDde::WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) {
  if (F.Hit("WinHelpA " + std::to_string(owner) + " " + file + " " + std::to_string(command) + " " +
            std::to_string(data)))
    return false;
  return Inner.WinHelpA(owner, file, command, data);
}

UINT TFaultDde::WinExec(const std::string& commandLine, UINT show) {
  // WinExec signals success with a value above 31, so this small error code reads as a failed
  // start.
  if (F.Hit("WinExec " + commandLine)) return ErrFileNotFound;
  return Inner.WinExec(commandLine, show);
}

UINT TFaultDde::DdeInitializeA(DWORD& instance) {
  if (F.Hit("DdeInitializeA")) return 0x4006;  // DMLERR_INVALIDPARAMETER
  return Inner.DdeInitializeA(instance);
}

// Unnumbered, so it cannot be made to fail; the instance itself is not among the things Leaks
// checks.
bool TFaultDde::DdeUninitialize(DWORD instance) {
  F.Log.push_back("DdeUninitialize");
  return Inner.DdeUninitialize(instance);
}

HSZ TFaultDde::DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) {
  if (F.Hit("DdeCreateStringHandleA " + text)) return 0;
  HSZ h = Inner.DdeCreateStringHandleA(instance, text, codePage);
  // Zero is the failure value and is not recorded as an open handle.
  if (h) F.OpenStrings.insert(h);
  return h;
}

bool TFaultDde::DdeFreeStringHandle(DWORD instance, HSZ handle) {
  bool fail = F.Hit("DdeFreeStringHandle");
  if (!F.OpenStrings.erase(handle)) ++F.BadCloses;
  bool r = Inner.DdeFreeStringHandle(instance, handle);
  return fail ? false : r;
}

HCONV TFaultDde::DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) {
  if (F.Hit("DdeConnect")) return 0;
  HCONV c = Inner.DdeConnect(instance, service, topic, codePage);
  if (c) F.OpenConversations.insert(c);
  return c;
}

bool TFaultDde::DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) {
  if (F.Hit("DdeQueryConvInfo")) return false;
  return Inner.DdeQueryConvInfo(conversation, transaction, format);
}

HDDEDATA TFaultDde::DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item,
                                        UINT format, UINT flags) {
  if (F.Hit("DdeCreateDataHandle")) return 0;
  return Inner.DdeCreateDataHandle(instance, data, size, offset, item, format, flags);
}

HDDEDATA TFaultDde::DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format,
                                         UINT type, DWORD timeout, DWORD* transactionId) {
  // The inner service never sees a failed transaction, so nothing is executed and transactionId is
  // left as it was.
  if (F.Hit("DdeClientTransaction")) return 0;
  return Inner.DdeClientTransaction(data, size, conversation, item, format, type, timeout, transactionId);
}

bool TFaultDde::DdeDisconnect(HCONV conversation) {
  bool fail = F.Hit("DdeDisconnect");
  if (!F.OpenConversations.erase(conversation)) ++F.BadCloses;
  bool r = Inner.DdeDisconnect(conversation);
  return fail ? false : r;
}

// Rests on Leaks adding text for each kind of trouble, so a new counter must be reported there to
// count here.
bool TFaultServices::AllReleased() const { return Leaks().empty(); }

// An LZ handle is in order only at exactly 1: 0 means never closed, 2 means closed twice. One
// unclosed LZ handle 3 and one open key give "LZ handle 3 closed 0 times; 1 keys open; ".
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
