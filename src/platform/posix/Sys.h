// The POSIX layer's whole boundary with the host: every call the layer makes on files, folders, names,
// links, times, locks, sockets and processes goes through one table of named entries. A test replaces an
// entry (to cut an expander's write short), or fails a call by its name, on every call or on the next one
// only; a sweep can see each call's name as it is made and fail any one of a whole run. Each call is
// retried where a signal interrupts it, and one table turns errno into the Windows error code that files,
// the registry store and the program start report alike.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinServices.h"

struct flock;

namespace platform::posix::sys {

// The calls themselves, with the system's signatures (fcntl with its third argument as a pointer, as the
// C library reads it). Each entry's name is the host call's own: "open", "mkdir", "renameat2". Tests replace
// entries and put the system's back with ResetCalls(); a test that replaces one runs single-threaded.
struct TCalls {
  // files and their bytes
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, size_t size);
  ssize_t (*Write)(int fd, const void* buffer, size_t size);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Fstat)(int fd, struct stat* st);
  int (*Ftruncate)(int fd, off_t length);
  int (*Futimens)(int fd, const struct timespec times[2]);
  int (*Fchmod)(int fd, mode_t mode);
  int (*Fcntl)(int fd, int cmd, void* arg);
  int (*Flock)(int fd, int operation);
  int (*Mkostemp)(char* pattern, int flags);
  int (*SyncFileRange)(int fd, off_t offset, off_t count, unsigned flags);
  // folders, names and links
  int (*Stat)(const char* path, struct stat* st);
  int (*Lstat)(const char* path, struct stat* st);
  int (*Mkdir)(const char* path, mode_t mode);
  int (*Unlink)(const char* path);
  int (*Unlinkat)(int folder, const char* name, int flags);
  int (*Rename)(const char* from, const char* to);
  int (*Renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*Link)(const char* from, const char* to);
  int (*Symlink)(const char* target, const char* path);
  ssize_t (*Readlink)(const char* path, char* buffer, size_t size);
  char* (*Realpath)(const char* path, char* resolved);
  int (*Chdir)(const char* path);
  char* (*Getcwd)(char* buffer, size_t size);
  DIR* (*Opendir)(const char* path);
  dirent* (*Readdir)(DIR* dir);
  int (*Closedir)(DIR* dir);
  // sockets
  int (*Socket)(int domain, int type, int protocol);
  int (*Connect)(int fd, const sockaddr* address, socklen_t size);
  int (*Bind)(int fd, const sockaddr* address, socklen_t size);
  int (*Listen)(int fd, int backlog);
  int (*Setsockopt)(int fd, int level, int name, const void* value, socklen_t size);
  int (*Getsockopt)(int fd, int level, int name, void* value, socklen_t* size);
  ssize_t (*Send)(int fd, const void* buffer, size_t size, int flags);
  ssize_t (*Recv)(int fd, void* buffer, size_t size, int flags);
  int (*Poll)(pollfd* fds, nfds_t count, int timeoutMs);
  // processes and the user
  int (*PosixSpawnp)(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*Waitpid)(pid_t pid, int* status, int options);
  uid_t (*Geteuid)();
  uid_t (*Getuid)();
  passwd* (*Getpwuid)(uid_t uid);
};

TCalls& Calls();
const TCalls& SystemCalls();
// The system's calls back in the table, and every failure set by name cleared.
void ResetCalls();

// The name of every entry of the table, in its order.
const std::vector<std::string_view>& CallNames();

// Fails the call named `name` with `error` (an errno): on every call from now on, or with `once` on the
// next one only. A call that reports its failure by its result (posix_spawnp) returns `error` itself.
// False for a name the table does not hold. ResetCalls() ends it.
bool FailCall(std::string_view name, int error, bool once = false);

// Called with the entry's name before each call is made; a result other than 0 fails the call with that
// errno instead. One hook at a time; nullptr removes it. Geteuid and getuid cannot fail and never reach it.
using TFaultHook = int (*)(std::string_view name);
void SetFaultHook(TFaultHook hook);

// The Windows error code of an errno, one table for the whole layer; ErrGenFailure for one it lacks.
DWORD WinError(int error);
// The same with the caller's own code where the table has none.
DWORD WinError(int error, DWORD otherwise);

// --- The calls as the layer makes them: through the table, retried on EINTR where the call is.

// open(2) retried on EINTR.
int Open(const char* path, int flags, mode_t mode = 0);
// A file opened by name only when it is a regular file, and never blocking on the way: a FIFO, device or
// socket in its place (also behind a symbolic link unless `flags` holds O_NOFOLLOW) is closed again at
// once and refused with EACCES. The descriptor is returned blocking, as a plain open gives it, unless
// `flags` asks for O_NONBLOCK.
int OpenRegular(const char* path, int flags, mode_t mode = 0);
// A descriptor opened with `openFlags` made blocking, as a plain open with them but O_NONBLOCK gives it;
// nothing to do when they hold no O_NONBLOCK.
void ClearNonBlocking(int fd, int openFlags);
// read(2) retried on EINTR: the bytes read, 0 at the end, -1 on an error.
ssize_t Read(int fd, void* buffer, size_t size);
// Up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFull(int fd, void* buffer, size_t size);
// The whole rest of the file appended to `text`.
bool ReadAll(int fd, std::string& text);
// Every byte or false: a short write is continued, an interrupted one retried, a failed one ends it (a
// write that takes no byte at all sets ENOSPC).
bool WriteAll(int fd, const void* buffer, size_t size);
int Fsync(int fd);
// close(2), never retried: Linux releases the descriptor even when close reports an error.
int Close(int fd);
int Fstat(int fd, struct stat& st);
int Ftruncate(int fd, off_t length);
int Futimens(int fd, const struct timespec times[2]);
int Fchmod(int fd, mode_t mode);
// fcntl(2) with a lock (F_OFD_SETLK, F_OFD_GETLK), retried on EINTR.
int FcntlLock(int fd, int cmd, struct flock& lock);
// flock(2), retried on EINTR.
int Flock(int fd, int operation);
int Mkostemp(std::string& pattern, int flags);
int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags);

int Stat(const char* path, struct stat& st);
int Lstat(const char* path, struct stat& st);
int Mkdir(const char* path, mode_t mode);
int Unlink(const char* path);
int Unlinkat(int folder, const char* name, int flags);
int Rename(const char* from, const char* to);
// rename(2) that never replaces an existing name (RENAME_NOREPLACE); EINVAL or ENOSYS where the file
// system or the kernel has no such rename.
int RenameNoReplace(const char* from, const char* to);
int Link(const char* from, const char* to);
int Symlink(const char* target, const char* path);
// The target of a symbolic link; empty on a failure (errno set).
std::string Readlink(const char* path);
// The canonical absolute path of `path`; empty on a failure (errno set).
std::string Realpath(const char* path);
int Chdir(const char* path);
// The current folder; empty on a failure (errno set).
std::string Getcwd();

// A folder's entries, read once: the names but "." and "..". False when it cannot be opened or read.
bool ListFolder(const char* path, std::vector<std::string>& names);

int Socket(int domain, int type, int protocol);
// connect(2); an interrupted connect is the caller's to continue.
int Connect(int fd, const sockaddr* address, socklen_t size);
int Bind(int fd, const sockaddr* address, socklen_t size);
int Listen(int fd, int backlog);
int Setsockopt(int fd, int level, int name, const void* value, socklen_t size);
int Getsockopt(int fd, int level, int name, void* value, socklen_t* size);
ssize_t Send(int fd, const void* buffer, size_t size, int flags);
ssize_t Recv(int fd, void* buffer, size_t size, int flags);
int Poll(pollfd* fds, nfds_t count, int timeoutMs);

// posix_spawnp(3): 0, or the errno of the failure.
int PosixSpawnp(pid_t& pid, const char* file, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
// waitpid(2) retried on EINTR.
pid_t Waitpid(pid_t pid, int* status, int options);
uid_t Geteuid();
uid_t Getuid();
// The home folder the user database gives for `uid`; false when it has no entry for it.
bool HomeOf(uid_t uid, std::string& home);

// A folder's entries on the disk (a new, renamed or removed name survives a power cut); failures are left
// to the next sync, as nothing can be undone where it is called.
void SyncFolder(const std::string& folder);

}  // namespace platform::posix::sys
