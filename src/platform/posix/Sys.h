// The system calls of the POSIX layer, in one place: every call the layer makes on a file by name or on
// its bytes goes through a table that a test can replace (to fail a store's fsync or rename, or to cut an
// expander's write short), each is retried where a signal interrupts it, and one table turns errno into
// the Windows error code that files, the registry store and the program start report alike.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/WinServices.h"

namespace platform::posix::sys {

// The calls themselves, with the system's signatures. Tests replace entries and put the system's back
// with ResetCalls(); the layer is single-threaded, and so is every test that replaces a call.
struct TCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, size_t size);
  ssize_t (*Write)(int fd, const void* buffer, size_t size);
  int (*Fsync)(int fd);
  int (*Rename)(const char* from, const char* to);
  int (*Close)(int fd);
};

TCalls& Calls();
const TCalls& SystemCalls();
void ResetCalls();

// The Windows error code of an errno, one table for the whole layer; ErrGenFailure for one it lacks.
DWORD WinError(int error);

// open(2) retried on EINTR.
int Open(const char* path, int flags, mode_t mode = 0);
// A file opened by name only when it is a regular file, and never blocking on the way: a FIFO, device or
// socket in its place (also behind a symbolic link unless `flags` holds O_NOFOLLOW) is closed again at
// once and refused with EACCES. The descriptor is returned blocking, as a plain open gives it.
int OpenRegular(const char* path, int flags, mode_t mode = 0);
// read(2) retried on EINTR: the bytes read, 0 at the end, -1 on an error.
ssize_t Read(int fd, void* buffer, size_t size);
// Up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFull(int fd, void* buffer, size_t size);
// The whole rest of the file appended to `text`.
bool ReadAll(int fd, std::string& text);
// Every byte or false: a short write is continued, an interrupted one retried, a failed one ends it.
bool WriteAll(int fd, const void* buffer, size_t size);
int Fsync(int fd);
int Rename(const char* from, const char* to);
// close(2), never retried: Linux releases the descriptor even when close reports an error.
int Close(int fd);

// A folder's entries on the disk (a new, renamed or removed name survives a power cut); failures are left
// to the next sync, as nothing can be undone where it is called.
void SyncFolder(const std::string& folder);

}  // namespace platform::posix::sys
