/*
 * Lays out a medium and a clean registry for a setup run, then observes what the run did to the
 * registry, the processes and the Program Manager server. The functions share no state. The
 * content written to the medium depends only on entry name and version, so a test can compute it
 * again and compare it with the installed files. The two waits poll a snapshot, the process list
 * or the record file, every 50 ms until it fits or the deadline passes. Command output and code
 * page 1252 text both become UTF-16, so they can be compared.
 */
#include "SetupWin32Env.h"

#include <ddeml.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "SetupMn.h"
#include "support/Samples.h"

namespace setupwin {

namespace {

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a byte
  // such as \xE9 is where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// DdeInitializeA wants a callback even from a client that handles no events.
HDDEDATA CALLBACK IgnoreDdeEvent(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

}  // namespace

std::string Pack(const std::string& plain) { return samples::Pack(plain); }

std::string SampleContent(const std::string& packedName, int version) {
  return samples::SampleContent(packedName, version);
}

void WriteMedium(const std::string& folder, int version) {
  for (const TManifestEntry& entry : InstallManifest)
    wintest::WriteText(folder + "\\" + entry.PackedName, Pack(SampleContent(entry.PackedName, version)));
}

std::optional<TValue> ReadValue(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  TValue value;
  DWORD size = 0;
  // The first query passes no buffer and only learns the size; the second fetches the bytes. A
  // terminating zero stored with the text is kept: "AMVOMap" comes back as 8 bytes.
  LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &value.Type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.Bytes.assign(size, '\0');
    status =
        RegQueryValueExA(key, name.c_str(), nullptr, &value.Type, reinterpret_cast<BYTE*>(value.Bytes.data()), &size);
    value.Bytes.resize(size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

void RemoveRegistration() {
  // With a sub-key name, RegDeleteTreeA removes that key too.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, ".amk");
  // A key that is already absent only makes its call fail, which is ignored, so this can run
  // before a test as well as after it.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, "AMVOMap");
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Amvo");
}

std::vector<TProcess> Processes(const std::string& fileName) {
  std::vector<TProcess> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the structure's size is filled in.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (Lower(FileNameOf(entry.szExeFile)) != Lower(fileName)) continue;
    // Image starts as the bare file name and becomes the full path only if the process can be
    // opened and queried.
    TProcess process{entry.th32ProcessID, entry.szExeFile};
    if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      char image[MAX_PATH];
      DWORD length = sizeof image;
      if (QueryFullProcessImageNameA(h, 0, image, &length)) process.Image.assign(image, length);
      CloseHandle(h);
    }
    found.push_back(process);
  }
  CloseHandle(snapshot);
  return found;
}

bool WaitUntilGone(const std::string& fileName, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (!Processes(fileName).empty()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(50);
  }
  return true;
}

void EndProcess(DWORD id) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    TerminateProcess(h, 1);
    // TerminateProcess only starts the ending, so this waits up to 5 s; the wait is what needs the
    // SYNCHRONIZE right.
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
  }
}

std::vector<TEntry> ReadRecord(const std::string& path) {
  wintest::TBytes bytes;
  std::vector<TEntry> entries;
  if (!wintest::ReadBytes(path, bytes)) return entries;
  size_t at = 0;
  while (at + 5 <= bytes.size()) {
    // An entry is a kind byte, a four-byte length with the low byte first, then the data: 'X' 03
    // 00 00 00 and three bytes take 8, so the next entry starts at 8. The top byte is widened
    // before the shift to keep it out of an int's sign bit.
    const size_t size = bytes[at + 1] | bytes[at + 2] << 8 | bytes[at + 3] << 16 | size_t(bytes[at + 4]) << 24;
    if (at + 5 + size > bytes.size()) break;  // the server is still writing it
    entries.push_back(
        {static_cast<char>(bytes[at]), std::string(bytes.begin() + at + 5, bytes.begin() + at + 5 + size)});
    at += 5 + size;
  }
  return entries;
}

std::vector<TEntry> WaitForRecord(const std::string& path, size_t count, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  std::vector<TEntry> entries = ReadRecord(path);
  // On the deadline the shorter list is returned, so callers must check what they got.
  while (entries.size() < count && GetTickCount() - start < milliseconds) {
    Sleep(50);
    entries = ReadRecord(path);
  }
  return entries;
}

// A probe is a real conversation: the test server records a 'C' and a 'D' for it, which tests must
// count in. Two probes and one install give "CDCDCXD".
bool ProgramManagerAnswers(const std::string& topic) {
  DWORD instance = 0;
  if (DdeInitializeA(&instance, IgnoreDdeEvent, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return false;
  HSZ service = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  // A null topic handle asks DDEML for a conversation on any topic.
  HSZ topicHandle = topic.empty() ? nullptr : DdeCreateStringHandleA(instance, topic.c_str(), CP_WINANSI);
  CONVCONTEXT context{};
  context.cb = sizeof context;
  context.iCodePage = CP_WINANSI;
  HCONV conversation = DdeConnect(instance, service, topicHandle, &context);
  if (conversation) DdeDisconnect(conversation);
  if (topicHandle) DdeFreeStringHandle(instance, topicHandle);
  DdeFreeStringHandle(instance, service);
  DdeUninitialize(instance);
  return conversation != nullptr;
}

std::wstring RunForOutput(const std::string& commandLine, DWORD* exitCode) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return L"<no pipe>";
  // The child inherits handles for its output; the read end stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a writable command line, hence the copy with its own zero.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // Must come before the read loop: while this process holds a write end, ReadFile would wait
  // forever after the child has ended.
  CloseHandle(writeEnd);
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(readEnd);
  if (!started) return L"<not started>";
  // The pipe is drained before this wait, since a child blocked on a full pipe would not end.
  WaitForSingleObject(process.hProcess, 10000);
  if (exitCode) GetExitCodeProcess(process.hProcess, exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  // One UTF-16 unit per byte is room enough: é in UTF-8 is two bytes and one unit. The resize
  // below cuts the rest, or leaves an empty text when the conversion fails.
  std::wstring text(bytes.size(), L'\0');
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                    static_cast<int>(text.size()));
  text.resize(n > 0 ? n : 0);
  return text;
}

std::wstring FromCp1252(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  return wide;
}

std::string ProgramFolder() {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A length equal to the buffer size means the path was cut; it is then dropped and the result is
  // empty, as npos + 1 is 0.
  std::string path(buffer, length < sizeof buffer ? length : 0);
  return path.substr(0, path.find_last_of('\\') + 1);
}

}  // namespace setupwin
