/*
 * Answers the calls a program makes to Windows from memory and logs each service call in FCalls,
 * mostly before its arguments are checked, so refused calls show up too. The file and LZ services
 * hold no state and refuse nearly everything, while the registry keeps real keys, values and open
 * handles. DDE runs as a small state machine: WinExec may make the server reachable, DdeConnect
 * opens a conversation, and a transaction moves the bytes of a data handle into Executed. Message
 * boxes and window updates are passed on to a backend after logging.
 */
#include "support/FakeServices.h"

#include "platform/Cp1252.h"

using namespace platform;

namespace fake {

// Names ignore case as Windows compares them, accented letters too: the program's own case map.
std::string Upper(const std::string& s) { return platform::cp1252::Upper(s); }

namespace {
// HKeyClassesRoot is spelt as its place under HKLM, so a value written through one root is found
// through the other: ".amk" under it becomes "HKLM\Software\Classes\.amk". An empty result tells
// KeyPath that the handle is no root.
std::string RootName(HKEY key) {
  if (key == HKeyClassesRoot) return "HKLM\\Software\\Classes";
  if (key == HKeyLocalMachine) return "HKLM";
  if (key == HKeyCurrentUser) return "HKCU";
  return "";
}
}  // namespace

// Turns a handle and a subkey into a full path, trying the roots first and then the open handles.
// An empty result means the parent is neither. The caller's spelling is kept; case is folded only
// on lookup in Keys.
std::string TFakeRegistry::KeyPath(HKEY parent, const std::string& sub) const {
  std::string base = RootName(parent);
  if (base.empty()) {
    auto it = FOpenKeys.find(parent);
    if (it == FOpenKeys.end()) return "";
    base = it->second;
  }
  return sub.empty() ? base : base + "\\" + sub;
}

// Expects a path that starts as RootName spells it. A missing key and a missing value both give
// nullptr; otherwise the pointer leads into Keys itself, not to a copy.
const TValue* TFakeRegistry::Value(const std::string& keyPath, const std::string& name) const {
  auto k = Keys.find(Upper(keyPath));
  if (k == Keys.end()) return nullptr;
  auto v = k->second.find(Upper(name));
  return v == k->second.end() ? nullptr : &v->second;
}

std::string TFakeFiles::GetModuleFileNameA() {
  FCalls.push_back("GetModuleFileNameA");
  return ModulePath;
}

// The search record is left untouched, so a caller has only the returned error to go by.
DWORD TFakeFiles::FindFirst(const std::string& path, DWORD, TSearchRec&) {
  FCalls.push_back("FindFirst(" + path + ")");
  return ErrPathNotFound;
}
void TFakeFiles::FindClose(TSearchRec&) { FCalls.push_back("FindClose"); }
DWORD TFakeFiles::CreateDirectoryA(const std::string& path) {
  FCalls.push_back("CreateDirectoryA(" + path + ")");
  return ErrPathNotFound;
}
DWORD TFakeFiles::SetCurrentDirectoryA(const std::string& path) {
  FCalls.push_back("SetCurrentDirectoryA(" + path + ")");
  return ErrPathNotFound;
}
bool TFakeFiles::FileExists(const std::string& name) {
  FCalls.push_back("FileExists(" + name + ")");
  return false;
}
bool TFakeFiles::DeleteFileA(const std::string& name) {
  FCalls.push_back("DeleteFileA(" + name + ")");
  return false;
}
bool TFakeFiles::MoveFileA(const std::string& from, const std::string& to) {
  FCalls.push_back("MoveFileA(" + from + "," + to + ")");
  return false;
}
// The failure is reported twice, by the handle and through error, and both have to agree.
FileHandle TFakeFiles::CreateFileA(const std::string& name, DWORD& error) {
  FCalls.push_back("CreateFileA(" + name + ")");
  error = ErrPathNotFound;
  return InvalidFile;
}
FileHandle TFakeFiles::OpenLockFile(const std::string& name, DWORD& error) {
  FCalls.push_back("OpenLockFile(" + name + ")");
  error = ErrPathNotFound;
  return InvalidFile;
}
// Neither CreateFileA nor OpenLockFile hands out a valid handle, so there is none that could be
// closed with success.
DWORD TFakeFiles::CloseHandle(FileHandle) {
  FCalls.push_back("CloseHandle");
  return ErrInvalidHandle;
}
DWORD TFakeFiles::FileSha256(const std::string& name, TSha256&, std::uint64_t&) {
  FCalls.push_back("FileSha256(" + name + ")");
  return ErrFileNotFound;
}
int TFakeLz::LZOpenFileA(const std::string& name, WORD) {
  FCalls.push_back("LZOpenFileA(" + name + ")");
  return LzErrorBadInHandle;
}
LONG TFakeLz::LZCopy(int, int) {
  FCalls.push_back("LZCopy");
  return LzErrorBadInHandle;
}
void TFakeLz::LZClose(int) { FCalls.push_back("LZClose"); }

LONG TFakeRegistry::RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                                    DWORD* disposition) {
  std::string path = KeyPath(parent, subKey);
  FCalls.push_back("RegCreateKeyExA(" + path + ")");
  if (path.empty()) return static_cast<LONG>(ErrInvalidHandle);
  if (options != RegOptionNonVolatile || access != KeyAllAccess) return static_cast<LONG>(ErrInvalidParameter);
  // Matched letter for letter against the path as built, unlike the lookup in Keys: an entry for a
  // key under HKeyClassesRoot has to begin with "HKLM\Software\Classes".
  if (FailCreateKeys.count(path)) return static_cast<LONG>(ErrAccessDenied);
  std::string up = Upper(path);
  bool existed = Keys.count(up) != 0;
  // Adds an empty key where there is none and leaves the values of an existing one alone. It must
  // follow the count above, or every key would pass for an existing one.
  Keys[up];
  if (!existed) KeyNames[up] = path;
  // Numbers are not reused, so a closed handle stays invalid, and opening one path twice gives two
  // independent handles.
  result = FNextKey++;
  FOpenKeys[result] = path;
  if (disposition) *disposition = existed ? RegOpenedExistingKey : RegCreatedNewKey;
  return 0;
}

LONG TFakeRegistry::RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
  auto it = FOpenKeys.find(key);
  std::string path = it == FOpenKeys.end() ? "?" : it->second;
  // Takes exactly size bytes, zeros inside included, and adds no closing zero: a string stored
  // without one is read back without one.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FCalls.push_back("RegSetValueExA(" + path + "|" + valueName + "=" + bytes + ")");
  if (it == FOpenKeys.end()) return static_cast<LONG>(ErrInvalidHandle);
  if (FailSetValues.count(path + "|" + valueName)) return static_cast<LONG>(ErrAccessDenied);
  Keys[Upper(path)][Upper(valueName)] = TValue{type, bytes};
  return 0;
}

// A failed open leaves result unset. An unknown parent gives an empty path and so normally ends as
// a key not found, not as an invalid handle.
LONG TFakeRegistry::RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD, DWORD access, HKEY& result) {
  std::string path = KeyPath(parent, subKey);
  FCalls.push_back("RegOpenKeyExA(" + path + ")");
  if (access != KeyRead) return static_cast<LONG>(ErrInvalidParameter);
  if (!Keys.count(Upper(path))) return static_cast<LONG>(ErrFileNotFound);
  result = FNextKey++;
  FOpenKeys[result] = path;
  return 0;
}

LONG TFakeRegistry::RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) {
  auto it = FOpenKeys.find(key);
  FCalls.push_back("RegQueryValueExA(" + valueName + "," + std::to_string(size ? *size : 0) + ")");
  if (it == FOpenKeys.end()) return static_cast<LONG>(ErrInvalidHandle);
  TValue value;
  // A forced answer goes by the value's name alone, in exact case, whichever open key is asked,
  // and takes precedence over what is stored.
  auto forced = ForcedQueries.find(valueName);
  if (forced != ForcedQueries.end()) {
    if (forced->second.Result != 0) return forced->second.Result;
    value = TValue{forced->second.Type, forced->second.Bytes};
  } else {
    const TValue* stored = Value(it->second, valueName);
    if (!stored) return static_cast<LONG>(ErrFileNotFound);
    value = *stored;
  }
  // Read before size is overwritten below. With room for 255 bytes, a value of 256 gives
  // ErrMoreData, sets size to 256 and copies nothing, though type is already filled in. A null
  // size counts as no room.
  DWORD capacity = size ? *size : 0;
  if (type) *type = value.Type;
  if (value.Bytes.size() > capacity) {
    if (size) *size = static_cast<DWORD>(value.Bytes.size());
    return static_cast<LONG>(ErrMoreData);
  }
  if (data) std::copy(value.Bytes.begin(), value.Bytes.end(), data);
  if (size) *size = static_cast<DWORD>(value.Bytes.size());
  // Success with a count beyond the buffer: a capacity of 255 is reported as 256, while data holds
  // just the bytes copied above.
  if (forced != ForcedQueries.end() && forced->second.ReportLargerCount && size) *size = capacity + 1;
  return 0;
}

// Once erased, the handle is refused by later calls, a second close included. Roots are not in
// FOpenKeys, so closing one is refused as well.
LONG TFakeRegistry::RegCloseKey(HKEY key) {
  auto it = FOpenKeys.find(key);
  FCalls.push_back("RegCloseKey(" + (it == FOpenKeys.end() ? std::string("?") : it->second) + ")");
  if (it == FOpenKeys.end()) return static_cast<LONG>(ErrInvalidHandle);
  FOpenKeys.erase(it);
  return 0;
}

int TFakeWindow::MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  FCalls.push_back("MessageBoxA(" + text + ")");
  return FBackend.MessageBoxA(owner, text, caption, type);
}
bool TFakeWindow::UpdateWindow(HWND window) {
  FCalls.push_back("UpdateWindow");
  return FBackend.UpdateWindow(window);
}
bool TFakeDde::WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) {
  FCalls.push_back("WinHelpA(" + std::to_string(owner) + "," + file + "," + std::to_string(command) + "," +
                   std::to_string(data) + ")");
  return true;
}

UINT TFakeDde::WinExec(const std::string& commandLine, UINT show) {
  FCalls.push_back("WinExec(" + commandLine + "," + std::to_string(show) + ")");
  ExecLines.push_back(commandLine);
  if (!ProgmanStartable) return ErrFileNotFound;
  // Set even when WinExecResult stands for a failure; DdeConnect looks at the result itself.
  FStarted = true;
  return WinExecResult;
}
UINT TFakeDde::DdeInitializeA(DWORD& instance) {
  FCalls.push_back("DdeInitializeA");
  DdeInitialized = true;
  instance = 7;
  return DmlErrNoError;
}
bool TFakeDde::DdeUninitialize(DWORD) {
  FCalls.push_back("DdeUninitialize");
  DdeInitialized = false;
  return true;
}
// Each call makes a new handle, even for a text seen before, so each one needs its own
// DdeFreeStringHandle.
HSZ TFakeDde::DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) {
  FCalls.push_back("DdeCreateStringHandleA(" + text + "," + std::to_string(codePage) + ")");
  if (instance != 7) return 0;
  HSZ h = FNextString++;
  FStrings[h] = text;
  return h;
}
bool TFakeDde::DdeFreeStringHandle(DWORD, HSZ handle) {
  FCalls.push_back("DdeFreeStringHandle");
  return FStrings.erase(handle) == 1;
}
HCONV TFakeDde::DdeConnect(DWORD, HSZ service, HSZ topic, int codePage) {
  FCalls.push_back("DdeConnect(" + FStrings[service] + "," + FStrings[topic] + "," + std::to_string(codePage) + ")");
  // The server answers if it ran from the start, or after a WinExec that returned 32 or more. With
  // WinExecResult at 31 the start is noted, yet the connection fails.
  bool answers = ProgmanRunning || (ProgmanStartable && FStarted && WinExecResult >= 32);
  // The service name is compared without case; the topic is merely logged.
  if (!answers || Upper(FStrings[service]) != "PROGMAN") return 0;
  ++FConversations;
  return 0x4000;
}
bool TFakeDde::DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) {
  FCalls.push_back("DdeQueryConvInfo(" + std::to_string(transaction) + ")");
  if (conversation != 0x4000) return false;
  format = ConvFormat;
  return true;
}
HDDEDATA TFakeDde::DdeCreateDataHandle(DWORD, const BYTE* data, DWORD size, DWORD offset, HSZ item, UINT format,
                                       UINT flags) {
  FCalls.push_back("DdeCreateDataHandle(" + std::to_string(size) + "," + std::to_string(offset) + "," +
                   std::to_string(item) + "," + std::to_string(format) + "," + std::to_string(flags) + ")");
  if (DataHandleFails) return 0;
  HDDEDATA h = FNextData++;
  // The bytes are copied, so the caller's buffer may go once this returns. Offset, item and format
  // only reach the log.
  FData[h] = std::string(reinterpret_cast<const char*>(data), size);
  return h;
}
HDDEDATA TFakeDde::DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                                        DWORD timeout, DWORD* transactionId) {
  FCalls.push_back("DdeClientTransaction(" + std::to_string(size) + "," + std::to_string(item) + "," +
                   std::to_string(format) + "," + std::to_string(type) + "," + std::to_string(timeout) + ")");
  auto it = FData.find(data);
  // On failure the data handle stays in FData, still the caller's. A handle already used by a
  // successful transaction is no longer found and fails here.
  if (TransactionFails || conversation != 0x4000 || it == FData.end()) return 0;
  Executed.push_back(it->second);
  FData.erase(it);  // the library owns a handle handed to a transaction
  if (transactionId) *transactionId = 99;
  return 1;
}
bool TFakeDde::DdeDisconnect(HCONV conversation) {
  FCalls.push_back("DdeDisconnect");
  if (conversation != 0x4000) return false;
  // DdeConnect raised this count, so it is back at zero when every conversation opened has been
  // closed once.
  --FConversations;
  return true;
}

}  // namespace fake
