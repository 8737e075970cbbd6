/*
 * Starts programs for the setup program and carries its DDE client calls over local sockets.
 * WinExec splits the command line, finds the program, starts it and polls until a service of that
 * name answers, so that a DdeConnect right after it has something to reach. The DDE calls build on
 * each other: an instance comes first, string and data handles belong to it, a conversation needs
 * both, and DdeUninitialize drops whatever the instance still holds. The nine DDE calls share
 * their tables and the handle counter under FMutex, while WinExec and WinHelpA run without it.
 */
#include "platform/posix/PosixDde.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Cp1252.h"
#include "platform/posix/DdeWire.h"
#include "platform/posix/PosixStart.h"
#include "platform/posix/Sys.h"

extern char** environ;

namespace platform::posix {

namespace {

constexpr int ConnectTimeoutMs = 2000;  // the connect and the service's answer to the hello, together
constexpr int SendTimeoutMs = 3000;
constexpr auto StartWait = std::chrono::seconds(5);

}  // namespace

// Quotes group wherever they stand, so `"a b"c d` gives `a bc` and `d`. A quote left open takes
// the rest of the line, blanks included, into one word.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      // A quote begins a word even when nothing is inside it, so `""` yields an empty word instead
      // of vanishing.
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

TPosixDde::TPosixDde(std::string prefix, std::string programFolder)
    : FPrefix(std::move(prefix)), FProgramFolder(std::move(programFolder)) {}

// Only the address of `prefix` is kept for WinHelpA, so the prefix must outlive this object; its
// root path is copied.
TPosixDde::TPosixDde(const TPrefix& prefix, std::string programFolder, std::function<void()> beforeStart)
    : FPrefix(prefix.Root()), FProgramFolder(std::move(programFolder)), FDrives(&prefix),
      FBeforeStart(std::move(beforeStart)) {}

TPosixDde::~TPosixDde() {
  for (auto& [handle, conversation] : FConversations) sys::Close(conversation.Socket);
}

// ------------------------------------------------------------------------------------------- WinExec

namespace {

bool IsProgram(const std::string& path) {
  struct stat st {};
  // One execute bit of the three is enough here. Whether this user may run the file shows only at
  // the start, and SpawnError then reports it.
  return sys::Stat(path.c_str(), st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// `name` in `folder`, by its exact spelling first, else by a spelling that differs only in case.
std::string FindIn(const std::string& folder, const std::string& name) {
  // An empty entry in PATH is skipped; joined with "/" it would name the root folder.
  if (folder.empty()) return {};
  if (IsProgram(folder + "/" + name)) return folder + "/" + name;
  std::vector<std::string> entries;
  if (!sys::ListFolder(folder.c_str(), entries)) return {};
  for (const std::string& entry : entries) {
    if (strcasecmp(entry.c_str(), name.c_str()) == 0 && IsProgram(folder + "/" + entry)) return folder + "/" + entry;
  }
  return {};
}

// The program sees the same prefix as we do.
std::vector<std::string> ChildEnvironment(const std::string& prefix) {
  std::vector<std::string> env = OwnEnvironment();
  // An inherited setting goes first, so the child finds exactly one SETUP_PREFIX. 13 is the length
  // of "SETUP_PREFIX=".
  std::erase_if(env, [](const std::string& e) { return e.compare(0, 13, "SETUP_PREFIX=") == 0; });
  env.push_back("SETUP_PREFIX=" + prefix);
  return env;
}

// WinExec's failures are few: a program not found, refused or not a program; anything else is out of
// resources (0).
UINT SpawnError(int error) {
  // A path that runs through something other than a folder counts as a program not found.
  const DWORD code = sys::WinError(error == ENOTDIR ? ENOENT : error);
  return code == ErrFileNotFound || code == ErrAccessDenied || code == ErrBadFormat ? code : 0;
}

// The service a program serves is named after its file, as "PROGMAN" after progman.
std::string ServiceOf(const std::string& program) {
  std::string base = program.substr(program.rfind('/') + 1);
  return base.substr(0, base.find('.'));
}

}  // namespace

std::string TPosixDde::FindProgram(const std::string& name) const {
  // Windows paths are not translated: a name is either bare, and searched for, or has a forward
  // slash and is taken as a host path in its exact spelling.
  if (name.empty() || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return {};
  std::string host = cp1252::ToUtf8(name);
  if (host.find('/') != std::string::npos) return IsProgram(host) ? host : std::string();
  if (std::string found = FindIn(FProgramFolder, host); !found.empty()) return found;
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    std::string folder = rest.substr(0, rest.find(':'));
    // Takes off the folder and its colon: "/bin:/usr/bin" loses 5 characters, then the remaining
    // 8, where the minimum keeps the missing last colon from being counted.
    rest.erase(0, std::min(folder.size() + 1, rest.size()));
    if (std::string found = FindIn(folder, host); !found.empty()) return found;
  }
  return {};
}

// False means the child has ended and is already reaped, so its pid must not be used again. True
// leaves the reaping to the caller, whether the service answers or StartWait ran out.
bool TPosixDde::WaitUntilServing(pid_t child, const std::string& service) const {
  auto deadline = std::chrono::steady_clock::now() + StartWait;
  std::string socketName = DdeSocketName(service);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (sys::Waitpid(child, &status, WNOHANG) == child) return false;  // ended (and reaped)
    // Opened afresh on every round: a folder that cannot be opened yet only means another try 10
    // ms later.
    TDdeFolder folder;
    if (folder.Open(FPrefix, false)) {
      // A socket with a listener is served (a full queue too: the connect that follows gives up in time).
      int probe = folder.Connect(socketName, 0);
      if (probe >= 0 || errno == EAGAIN) {
        // The probe says no hello and is dropped; DdeConnect makes its own connection. Since it
        // asks by service name and not by process, a service that was already listening ends the
        // wait at once.
        if (probe >= 0) sys::Close(probe);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

UINT TPosixDde::WinExec(const std::string& commandLine, UINT /*show: the stand-ins have no window*/) {
  if (FBeforeStart) FBeforeStart();
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return ErrFileNotFound;
  std::string program = FindProgram(words.front());
  if (program.empty()) return ErrFileNotFound;
  std::vector<std::string> args;
  // The program sees the path that was found as its own name, not the word from the command line.
  args.push_back(program);
  for (std::size_t i = 1; i < words.size(); ++i) args.push_back(cp1252::ToUtf8(words[i]));
  std::vector<std::string> env = ChildEnvironment(FPrefix);
  pid_t pid = 0;
  if (int error = StartProgram(pid, program, std::move(args), std::move(env))) return SpawnError(error);
  if (WaitUntilServing(pid, ServiceOf(program))) ReapWhenDone(pid);  // still running
  // Windows callers take a value above 31 as success. A child that has already ended counts as
  // started too, whatever its exit status.
  return 33;
}

bool TPosixDde::WinHelpA(HWND, const std::string& file, UINT, std::uintptr_t data) {
  const char* viewer = std::getenv("SETUP_HELP_VIEWER");
  // These tests and the path translation come before FBeforeStart, so the hook runs only when a
  // viewer is about to be started.
  if (!viewer || !*viewer || !FDrives) return false;
  std::string hostFile;
  if (FDrives->ToHost(file, hostFile) != ErrSuccess) return false;
  if (FBeforeStart) FBeforeStart();
  pid_t pid = 0;
  // The context number goes over in decimal, 0x10 as "16". Unlike WinExec, this neither searches
  // for the program nor waits for it to serve.
  if (StartProgram(pid, viewer, {viewer, hostFile, std::to_string(data)}, OwnEnvironment()) != 0) return false;
  ReapWhenDone(pid);
  return true;
}

// --------------------------------------------------------------------------------- instances, strings

UINT TPosixDde::DdeInitializeA(DWORD& instance) {
  std::lock_guard guard(FMutex);
  // With the counter at its first value the instance is 0xC000 and the next handle of whatever
  // kind 0xC001. Zero is thus free to mean failure.
  instance = static_cast<DWORD>(FNextHandle++);
  FInstances.push_back(instance);
  return DmlErrNoError;
}

bool TPosixDde::DdeUninitialize(DWORD instance) {
  std::lock_guard guard(FMutex);
  auto found = std::find(FInstances.begin(), FInstances.end(), instance);
  if (found == FInstances.end()) return false;
  FInstances.erase(found);
  std::erase_if(FStrings, [instance](const auto& s) { return s.second.Instance == instance; });
  std::erase_if(FData, [instance](const auto& d) { return d.second.Instance == instance; });
  for (auto it = FConversations.begin(); it != FConversations.end();) {
    // CloseConversation erases the entry, which ends `it`; the successor has to be taken before.
    auto next = std::next(it);
    if (it->second.Instance == instance) CloseConversation(it);
    it = next;
  }
  return true;
}

// The text is cut at its first NUL before its length is tested. Equal texts get separate handles,
// each to be freed on its own.
HSZ TPosixDde::DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) {
  std::lock_guard guard(FMutex);
  if (std::find(FInstances.begin(), FInstances.end(), instance) == FInstances.end()) return 0;
  if (codePage != 0 && codePage != CpWinAnsi) return 0;
  // DDEML's strings are atoms: none for the empty text (0 stands for "any"), none beyond 255 bytes.
  std::string atom(text.c_str());
  if (atom.empty() || atom.size() > 255) return 0;
  HSZ handle = FNextHandle++;
  FStrings[handle] = {instance, atom};
  return handle;
}

bool TPosixDde::DdeFreeStringHandle(DWORD instance, HSZ handle) {
  std::lock_guard guard(FMutex);
  auto found = FStrings.find(handle);
  if (found == FStrings.end() || found->second.Instance != instance) return false;
  FStrings.erase(found);
  return true;
}

// ---------------------------------------------------------------------------------------- conversations

HCONV TPosixDde::DdeConnect(DWORD instance, HSZ service, HSZ topic, int /*codePage*/) {
  std::lock_guard guard(FMutex);
  if (std::find(FInstances.begin(), FInstances.end(), instance) == FInstances.end()) return 0;
  auto serviceName = FStrings.find(service);
  auto topicName = FStrings.find(topic);
  // A service must be named: handle 0 is never in the table and fails here. Topic 0 is allowed and
  // goes out as an empty hello.
  if (serviceName == FStrings.end() || serviceName->second.Instance != instance) return 0;
  if (topic != 0 && (topicName == FStrings.end() || topicName->second.Instance != instance)) return 0;

  // One bound for reaching the service and its greeting: a server that is stopped or wedged, whether its
  // queue is full or it just never answers, costs at most ConnectTimeoutMs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
  // What the earlier steps left of the bound: after 1500 ms, 500 remain. At least 1 is returned,
  // so a deadline just passed never becomes a zero or negative wait.
  auto msLeft = [deadline] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 1));
  };
  TDdeFolder folder;
  if (!folder.Open(FPrefix, false)) return 0;
  int socket = folder.Connect(DdeSocketName(serviceName->second.Text), ConnectTimeoutMs);
  if (socket < 0) return 0;
  char kind = 0;
  std::string answer;
  // The order matters: the peer's user is checked before a byte is sent to it. Until the
  // acknowledgement arrives the socket is in no table, so each failure has to close it here.
  if (!DdePeerIsSameUser(socket) ||
      !DdeSendFrame(socket, DdeHello, topic ? topicName->second.Text : std::string(), msLeft()) ||
      !DdeReadFrame(socket, kind, answer, msLeft()) || kind != DdeAck) {
    sys::Close(socket);
    return 0;
  }
  HCONV handle = FNextHandle++;
  FConversations[handle] = {instance, socket, {}, 0};
  return handle;
}

bool TPosixDde::DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) {
  std::lock_guard guard(FMutex);
  auto found = FConversations.find(conversation);
  if (found == FConversations.end()) return false;
  if (transaction == QidSync) {
    format = 0;  // no synchronous transaction has set a format yet
    return true;
  }
  // Only asynchronous executes leave an entry, and it stays until the conversation closes.
  auto begun = found->second.Transactions.find(transaction);
  if (begun == found->second.Transactions.end()) return false;
  format = begun->second;
  return true;
}

HDDEDATA TPosixDde::DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ /*item*/,
                                        UINT format, UINT flags) {
  std::lock_guard guard(FMutex);
  if (std::find(FInstances.begin(), FInstances.end(), instance) == FInstances.end()) return 0;
  std::string bytes(size, '\0');
  // Copies `size` bytes counted from `offset`: size 10 at offset 4 reads bytes 4 to 13, so the
  // source must reach that far. Without a source the object holds `size` zero bytes.
  if (data && size) std::memcpy(bytes.data(), data + offset, size);
  HDDEDATA handle = FNextHandle++;
  FData[handle] = {instance, std::move(bytes), format, (flags & HDataAppOwned) != 0};
  return handle;
}

// Called with FMutex held, so it must not lock again, and other threads' DDE calls wait as long as
// it does.
bool TPosixDde::SendExecute(TConversation& conversation, const std::string& bytes, DWORD timeout) {
  if (!DdeSendFrame(conversation.Socket, DdeExecute, bytes, SendTimeoutMs)) return false;
  if (timeout == TimeoutAsync) {
    ++conversation.UnreadResults;
    return true;
  }
  // A synchronous execute waits for its own result, after those of earlier asynchronous ones.
  char kind = 0;
  std::string result;
  // The cap of ten minutes also keeps a large DWORD from turning negative as an int.
  int ms = static_cast<int>(std::min<DWORD>(timeout, 600000));
  for (;;) {
    if (!DdeReadFrame(conversation.Socket, kind, result, ms) || kind != DdeResult) return false;
    // Results carry no id and are matched by order. After two asynchronous executes the count is
    // 2: two results are read and dropped, and the third is this call's own, "1" for success.
    if (conversation.UnreadResults == 0) return result == "1";
    --conversation.UnreadResults;
  }
}

HDDEDATA TPosixDde::DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ /*item*/, UINT format,
                                         UINT type, DWORD timeout, DWORD* transactionId) {
  std::lock_guard guard(FMutex);
  auto found = FConversations.find(conversation);
  if (found == FConversations.end() || type != XtypExecute) return 0;
  std::string bytes;
  if (size == DataIsHandle) {
    auto handle = FData.find(data);
    // A data handle is usable only in a conversation of the instance that created it.
    if (handle == FData.end() || handle->second.Instance != found->second.Instance) return 0;
    bytes = handle->second.Bytes;
    if (!handle->second.AppOwned) FData.erase(handle);  // the transaction owns it now
  } else {
    if (!data && size) return 0;
    // Here `data` is no handle but the address of the command bytes themselves.
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  if (!SendExecute(found->second, bytes, timeout)) return 0;
  // The 1 is a plain success mark, not a data handle to free. A synchronous execute gets no id and
  // leaves `transactionId` untouched.
  if (timeout != TimeoutAsync) return 1;
  DWORD id = FNextTransaction++;
  found->second.Transactions[id] = format;
  if (transactionId) *transactionId = id;
  return 1;
}

// The caller holds FMutex and must not use `it` afterwards. Strings and data handles stay, as they
// belong to the instance.
void TPosixDde::CloseConversation(std::map<HCONV, TConversation>::iterator it) {
  sys::Close(it->second.Socket);
  FConversations.erase(it);
}

bool TPosixDde::DdeDisconnect(HCONV conversation) {
  std::lock_guard guard(FMutex);
  auto found = FConversations.find(conversation);
  if (found == FConversations.end()) return false;
  CloseConversation(found);
  return true;
}

}  // namespace platform::posix
