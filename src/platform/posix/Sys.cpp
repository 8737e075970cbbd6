/*
 * Routes the layer's system calls through one replaceable table of function pointers, so that a
 * test can swap an entry or make a named call fail. A wrapper built on the two macros first asks
 * Refused for a fault under the call's name, then calls through gCalls; the retried form repeats a
 * call that a signal interrupted. Above these sit helpers that loop over short reads and writes,
 * turn C buffers into strings, and translate errno into Windows error codes. The fault list and
 * the flag that guards the quick path change together under gFaultMutex, while the hook is atomic
 * and read without the lock.
 */
#include "platform/posix/Sys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

namespace platform::posix::sys {

namespace {

// `open` and `fcntl` are variadic, so their own addresses do not fit a pointer type with fixed
// parameters; these wrappers give them one.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemRename(const char* from, const char* to) { return std::rename(from, to); }
int SystemFcntl(int fd, int cmd, void* arg) { return ::fcntl(fd, cmd, arg); }
int SystemSyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
  return ::sync_file_range(fd, offset, count, flags);
}
int SystemRenameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}
int SystemMkostemp(char* pattern, int flags) { return ::mkostemp(pattern, flags); }

// Designated initializers must follow the order in which TCalls declares its members, and an entry
// left out here would be a null pointer.
constexpr TCalls kSystemCalls = {
    .Open = SystemOpen,
    .Read = ::read,
    .Write = ::write,
    .Fsync = ::fsync,
    .Close = ::close,
    .Fstat = ::fstat,
    .Ftruncate = ::ftruncate,
    .Futimens = ::futimens,
    .Fchmod = ::fchmod,
    .Fcntl = SystemFcntl,
    .Flock = ::flock,
    .Mkostemp = SystemMkostemp,
    .SyncFileRange = SystemSyncFileRange,
    .Stat = ::stat,
    .Lstat = ::lstat,
    .Mkdir = ::mkdir,
    .Unlink = ::unlink,
    .Unlinkat = ::unlinkat,
    .Rename = SystemRename,
    .Renameat2 = SystemRenameat2,
    .Link = ::link,
    .Symlink = ::symlink,
    .Readlink = ::readlink,
    .Realpath = ::realpath,
    .Chdir = ::chdir,
    .Getcwd = ::getcwd,
    .Opendir = ::opendir,
    .Readdir = ::readdir,
    .Closedir = ::closedir,
    .Socket = ::socket,
    .Connect = ::connect,
    .Bind = ::bind,
    .Listen = ::listen,
    .Setsockopt = ::setsockopt,
    .Getsockopt = ::getsockopt,
    .Send = ::send,
    .Recv = ::recv,
    .Poll = ::poll,
    .PosixSpawnp = ::posix_spawnp,
    .Waitpid = ::waitpid,
    .Geteuid = ::geteuid,
    .Getuid = ::getuid,
    .Getpwuid = ::getpwuid,
};

// The name of each entry, in the order of TCalls.
constexpr std::string_view kNames[] = {
    "open",     "read",     "write",    "fsync",        "close",    "fstat",           "ftruncate",
    "futimens", "fchmod",   "fcntl",    "flock",        "mkostemp", "sync_file_range", "stat",
    "lstat",    "mkdir",    "unlink",   "unlinkat",     "rename",   "renameat2",       "link",
    "symlink",  "readlink", "realpath", "chdir",        "getcwd",   "opendir",         "readdir",
    "closedir", "socket",   "connect",  "bind",         "listen",   "setsockopt",      "getsockopt",
    "send",     "recv",     "poll",     "posix_spawnp", "waitpid",  "geteuid",         "getuid",
    "getpwuid",
};
// Compares sizes, which works as long as TCalls holds nothing but function pointers: 43 names at 8
// bytes each match a table of 344 bytes. It proves the count, not the order, so a new entry needs
// its name put at the same place by hand.
static_assert(sizeof kNames / sizeof kNames[0] * sizeof(void*) == sizeof(TCalls), "one name for each entry");

const std::vector<std::string_view> kCallNames(std::begin(kNames), std::end(kNames));

// The working copy every wrapper calls through. Calls() hands it out for changing, and ResetCalls
// copies the constant table back over it.
TCalls gCalls = kSystemCalls;

// The failures set by name. The DDE transport's threads make calls too, so the state is guarded; the
// flag keeps the look free while no test has set anything.
struct TFailure {
  // A view of a literal in kNames, so it outlives the string the caller passed to FailCall.
  std::string_view Name;
  int Error;
  // The entry is erased by the first call it fails; otherwise it stays until ResetCalls.
  bool Once;
};
std::mutex gFaultMutex;
std::vector<TFailure> gFailures;
std::atomic<TFaultHook> gHook{nullptr};
std::atomic<bool> gFaultsSet{false};

// 0 to make the call, or the errno it fails with.
int Refused(std::string_view name) {
  // The acquire load pairs with the store in UpdateFaultsSet.
  if (!gFaultsSet.load(std::memory_order_acquire)) return 0;
  // The hook goes before the list and runs without the mutex held, so it may itself call FailCall
  // or SetFaultHook without a deadlock. A hook that returns 0 leaves the decision to the list.
  if (const TFaultHook hook = gHook.load()) {
    if (const int error = hook(name)) return error;
  }
  std::lock_guard guard(gFaultMutex);
  // The oldest entry for a name wins, so faults set with `once` are used up in the order they were
  // added. With EINTR and then ENOSPC set for "write", WriteAll retries after the first and
  // returns false on the second.
  for (auto it = gFailures.begin(); it != gFailures.end(); ++it) {
    if (it->Name != name) continue;
    // Copied out first, because the erase invalidates `it`.
    const int error = it->Error;
    if (it->Once) gFailures.erase(it);
    return error;
  }
  return 0;
}

// Call with gFaultMutex held, since it reads gFailures. The flag must be worked out again after
// each change to the hook or the list, or Refused would not look at them.
void UpdateFaultsSet() { gFaultsSet.store(gHook.load() != nullptr || !gFailures.empty()); }

struct TErrnoCode {
  int Errno;
  DWORD Code;
};

// Several errno values may share one code, as EACCES, EPERM, EROFS and EISDIR do. No row gives
// ErrGenFailure, which lets WinError use it to mean "not listed".
constexpr TErrnoCode kErrnoCodes[] = {
    {ENOENT, ErrFileNotFound},       {ENOTDIR, ErrPathNotFound},    {EACCES, ErrAccessDenied},
    {EPERM, ErrAccessDenied},        {EROFS, ErrAccessDenied},      {EISDIR, ErrAccessDenied},
    {EEXIST, ErrAlreadyExists},      {ENOTEMPTY, ErrDirNotEmpty},   {ENOSPC, ErrDiskFull},
    {EDQUOT, ErrDiskFull},           {EFBIG, ErrFileTooLarge},      {ENAMETOOLONG, ErrFilenameTooLong},
    {EMFILE, ErrTooManyOpenFiles},   {ENFILE, ErrTooManyOpenFiles}, {ENOMEM, ErrNotEnoughMemory},
    {EXDEV, ErrNotSameDevice},       {EBUSY, ErrSharingViolation},  {ETXTBSY, ErrSharingViolation},
    {EINVAL, ErrInvalidParameter},   {EBADF, ErrInvalidHandle},     {EIO, ErrIoDevice},
    {ELOOP, ErrCantResolveFilename}, {ENOEXEC, ErrBadFormat},
};

// One call through the table: refused by a test's fault with `failed` and errno set, else made.
#define SYS_CALL(name, entry, failed, ...)  \
  do {                                      \
    if (const int error_ = Refused(name)) { \
      errno = error_;                       \
      return failed;                        \
    }                                       \
    return gCalls.entry(__VA_ARGS__);       \
  } while (false)

// The same, made again while a signal interrupts it.
#define SYS_CALL_RETRIED(name, entry, failed, ...)     \
  do {                                                 \
    if (const int error_ = Refused(name)) {            \
      errno = error_;                                  \
      return failed;                                   \
    }                                                  \
    for (;;) {                                         \
      const auto rc_ = gCalls.entry(__VA_ARGS__);      \
      if (rc_ != failed || errno != EINTR) return rc_; \
    }                                                  \
  } while (false)

}  // namespace

TCalls& Calls() { return gCalls; }
const TCalls& SystemCalls() { return kSystemCalls; }

void ResetCalls() {
  gCalls = kSystemCalls;
  std::lock_guard guard(gFaultMutex);
  gFailures.clear();
  UpdateFaultsSet();
}

const std::vector<std::string_view>& CallNames() { return kCallNames; }

// Returns false for a name that is not in kNames, so a misspelt name shows up at once instead of
// setting a fault that nothing meets.
bool FailCall(std::string_view name, int error, bool once) {
  for (const std::string_view known : kCallNames) {
    if (known != name) continue;
    std::lock_guard guard(gFaultMutex);
    // Stores `known`, the view of the literal, and not `name`, whose text belongs to the caller.
    gFailures.push_back({known, error, once});
    UpdateFaultsSet();
    return true;
  }
  return false;
}

void SetFaultHook(TFaultHook hook) {
  std::lock_guard guard(gFaultMutex);
  gHook.store(hook);
  UpdateFaultsSet();
}

DWORD WinError(int error) {
  for (const TErrnoCode& entry : kErrnoCodes) {
    if (entry.Errno == error) return entry.Code;
  }
  return ErrGenFailure;
}

// Takes ErrGenFailure from the table lookup as "no row" and gives the caller's code instead:
// ENOENT still yields ErrFileNotFound, while EPIPE, which has no row, yields `otherwise`.
DWORD WinError(int error, DWORD otherwise) {
  const DWORD code = WinError(error);
  return code == ErrGenFailure ? otherwise : code;
}

// ----------------------------------------------------------------------------------- files and bytes

int Open(const char* path, int flags, mode_t mode) { SYS_CALL_RETRIED("open", Open, -1, path, flags, mode); }

// Opens a path only if it is a regular file; a folder, device or pipe is closed again and reported
// as EACCES, which WinError turns into ErrAccessDenied. The check is made on the open descriptor,
// so the file examined is the file returned.
int OpenRegular(const char* path, int flags, mode_t mode) {
  // Without O_NONBLOCK, opening a FIFO to read would wait here for a writer before its type could
  // be checked.
  const int fd = Open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  struct stat st {};
  if (Fstat(fd, st) != 0 || !S_ISREG(st.st_mode)) {
    Close(fd);
    // Set after Close, which may change errno itself.
    errno = EACCES;
    return -1;
  }
  // The caller did not ask for non-blocking mode, so it is taken off again. The flag is added to
  // the argument because ClearNonBlocking does nothing for flags without it.
  if ((flags & O_NONBLOCK) == 0) ClearNonBlocking(fd, flags | O_NONBLOCK);
  return fd;
}

void ClearNonBlocking(int fd, int openFlags) {
  if ((openFlags & O_NONBLOCK) == 0) return;
  // F_SETFL sets the status flags an open can give and ignores the access mode and the creation flags.
  const auto arg = reinterpret_cast<void*>(static_cast<intptr_t>(openFlags & ~O_NONBLOCK));
  // SYS_CALL returns from the function it stands in, so it is wrapped in a lambda here and
  // wherever more work follows the call. The result is dropped: a failure leaves the descriptor
  // non-blocking.
  [fd, arg]() -> int { SYS_CALL("fcntl", Fcntl, -1, fd, F_SETFL, arg); }();
}

ssize_t Read(int fd, void* buffer, size_t size) { SYS_CALL_RETRIED("read", Read, -1, fd, buffer, size); }

// Reads until the buffer is full or the file ends, so a count below `size` means the end was
// reached: asked for 10 bytes with 6 left, it returns 6. An error gives -1 even when some bytes
// have already been stored.
ssize_t ReadFull(int fd, void* buffer, size_t size) {
  size_t total = 0;
  while (total < size) {
    const ssize_t got = Read(fd, static_cast<char*>(buffer) + total, size - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// Appends to `text` without clearing it, and on failure the bytes read so far remain there.
bool ReadAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = Read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) return false;
    text.append(buffer, static_cast<size_t>(got));
  }
}

namespace {

// Not retried here, because WriteAll handles EINTR itself and so asks Refused again before each
// attempt.
ssize_t WriteOnce(int fd, const void* buffer, size_t size) { SYS_CALL("write", Write, -1, fd, buffer, size); }

}  // namespace

bool WriteAll(int fd, const void* buffer, size_t size) {
  const char* at = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t put = WriteOnce(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno; without a value here the caller would see a stale
    // one. Returning false also keeps the loop from spinning without progress.
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

int Fsync(int fd) { SYS_CALL_RETRIED("fsync", Fsync, -1, fd); }

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
// one that another thread has just been given. A close refused by a fault makes no real call, so
// the descriptor stays open.
int Close(int fd) { SYS_CALL("close", Close, -1, fd); }

int Fstat(int fd, struct stat& st) { SYS_CALL("fstat", Fstat, -1, fd, &st); }

int Ftruncate(int fd, off_t length) { SYS_CALL_RETRIED("ftruncate", Ftruncate, -1, fd, length); }

int Futimens(int fd, const struct timespec times[2]) { SYS_CALL("futimens", Futimens, -1, fd, times); }

int Fchmod(int fd, mode_t mode) { SYS_CALL("fchmod", Fchmod, -1, fd, mode); }

// Shares the fault name "fcntl" with ClearNonBlocking, so a fault set once under that name goes to
// whichever of the two runs first.
int FcntlLock(int fd, int cmd, struct flock& lock) { SYS_CALL_RETRIED("fcntl", Fcntl, -1, fd, cmd, &lock); }

int Flock(int fd, int operation) { SYS_CALL_RETRIED("flock", Flock, -1, fd, operation); }

// The call writes the name it chose over the trailing XXXXXX, so `pattern` holds the path of the
// new file afterwards.
int Mkostemp(std::string& pattern, int flags) { SYS_CALL("mkostemp", Mkostemp, -1, pattern.data(), flags); }

int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
  SYS_CALL_RETRIED("sync_file_range", SyncFileRange, -1, fd, offset, count, flags);
}

// ----------------------------------------------------------------------------- folders, names, links

int Stat(const char* path, struct stat& st) { SYS_CALL("stat", Stat, -1, path, &st); }

int Lstat(const char* path, struct stat& st) { SYS_CALL("lstat", Lstat, -1, path, &st); }

int Mkdir(const char* path, mode_t mode) { SYS_CALL("mkdir", Mkdir, -1, path, mode); }

int Unlink(const char* path) { SYS_CALL("unlink", Unlink, -1, path); }

int Unlinkat(int folder, const char* name, int flags) { SYS_CALL("unlinkat", Unlinkat, -1, folder, name, flags); }

int Rename(const char* from, const char* to) { SYS_CALL("rename", Rename, -1, from, to); }

// Fails with EEXIST when `to` exists, checked and renamed in one step by the kernel. Its fault
// name is "renameat2", not "rename".
int RenameNoReplace(const char* from, const char* to) {
  SYS_CALL("renameat2", Renameat2, -1, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int Link(const char* from, const char* to) { SYS_CALL("link", Link, -1, from, to); }

int Symlink(const char* target, const char* path) { SYS_CALL("symlink", Symlink, -1, target, path); }

// Gives the link's target as stored, or an empty string on failure.
std::string Readlink(const char* path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = [&]() -> ssize_t { SYS_CALL("readlink", Readlink, -1, path, target.data(), target.size()); }();
  // readlink cuts a long target short without an error, so a completely filled buffer counts as
  // failure: with 4096 bytes, a target of 4095 is accepted and one of 4096 is not.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  // No terminating null is written, so the returned length alone marks the end.
  target.resize(static_cast<size_t>(n));
  return target;
}

std::string Realpath(const char* path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the std::free below.
  char* const real = [&]() -> char* { SYS_CALL("realpath", Realpath, nullptr, path, nullptr); }();
  if (real == nullptr) return {};
  std::string result = real;
  std::free(real);
  return result;
}

int Chdir(const char* path) { SYS_CALL("chdir", Chdir, -1, path); }

std::string Getcwd() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const char* got = [&]() -> char* { SYS_CALL("getcwd", Getcwd, nullptr, buffer.data(), buffer.size()); }();
    // Built from the C string, so the unused null bytes of the buffer are left out.
    if (got != nullptr) return buffer.c_str();
    if (errno != ERANGE) return {};
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and on; any other
    // error ends with an empty string.
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

DIR* Opendir(const char* path) { SYS_CALL("opendir", Opendir, nullptr, path); }
dirent* Readdir(DIR* dir) { SYS_CALL("readdir", Readdir, nullptr, dir); }
int Closedir(DIR* dir) { SYS_CALL("closedir", Closedir, -1, dir); }

}  // namespace

// Adds to `names` without clearing it, in the order the system gives the entries. False means the
// folder could not be opened.
bool ListFolder(const char* path, std::vector<std::string>& names) {
  DIR* dir = Opendir(path);
  if (dir == nullptr) return false;
  // A read that fails ends the list, as the end of the folder does.
  while (const dirent* entry = Readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // Copies the name, since the entry may be overwritten by the next Readdir.
    names.emplace_back(entry->d_name);
  }
  Closedir(dir);
  return true;
}

// ------------------------------------------------------------------------------------------- sockets

int Socket(int domain, int type, int protocol) { SYS_CALL("socket", Socket, -1, domain, type, protocol); }

int Connect(int fd, const sockaddr* address, socklen_t size) { SYS_CALL("connect", Connect, -1, fd, address, size); }

int Bind(int fd, const sockaddr* address, socklen_t size) { SYS_CALL("bind", Bind, -1, fd, address, size); }

int Listen(int fd, int backlog) { SYS_CALL("listen", Listen, -1, fd, backlog); }

int Setsockopt(int fd, int level, int name, const void* value, socklen_t size) {
  SYS_CALL("setsockopt", Setsockopt, -1, fd, level, name, value, size);
}

int Getsockopt(int fd, int level, int name, void* value, socklen_t* size) {
  SYS_CALL("getsockopt", Getsockopt, -1, fd, level, name, value, size);
}

ssize_t Send(int fd, const void* buffer, size_t size, int flags) {
  SYS_CALL("send", Send, -1, fd, buffer, size, flags);
}

ssize_t Recv(int fd, void* buffer, size_t size, int flags) { SYS_CALL("recv", Recv, -1, fd, buffer, size, flags); }

// Not retried, so a signal comes back as -1 with EINTR; repeating the call here would start the
// full timeout again.
int Poll(pollfd* fds, nfds_t count, int timeoutMs) { SYS_CALL("poll", Poll, -1, fds, count, timeoutMs); }

// ------------------------------------------------------------------------------- processes, the user

int PosixSpawnp(pid_t& pid, const char* file, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  // posix_spawnp returns its error number instead of setting errno, so the fault is returned the
  // same way and the macros do not fit.
  if (const int error = Refused("posix_spawnp")) return error;
  return gCalls.PosixSpawnp(&pid, file, actions, attributes, argv, envp);
}

pid_t Waitpid(pid_t pid, int* status, int options) { SYS_CALL_RETRIED("waitpid", Waitpid, -1, pid, status, options); }

// This call and Getuid cannot fail and have no value to report a failure with, so they do not ask
// Refused.
uid_t Geteuid() { return gCalls.Geteuid(); }

uid_t Getuid() { return gCalls.Getuid(); }

bool HomeOf(uid_t uid, std::string& home) {
  const passwd* pw = [uid]() -> passwd* { SYS_CALL("getpwuid", Getpwuid, nullptr, uid); }();
  if (pw == nullptr) return false;
  // Copied at once, because getpwuid returns static storage that a later call may overwrite. When
  // the user has no entry, `home` is left as it was.
  home = pw->pw_dir;
  return true;
}

// Flushes the folder itself, which is what makes a created or renamed entry in it last through a
// power loss; syncing the file alone does not cover its name. It is best effort: failures are not
// reported, though errno may change.
void SyncFolder(const std::string& folder) {
  const int fd = Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  Fsync(fd);
  Close(fd);
}

}  // namespace platform::posix::sys
