#include "platform/posix/Sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::posix::sys {

namespace {

int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemRename(const char* from, const char* to) { return std::rename(from, to); }

constexpr TCalls kSystemCalls = {SystemOpen, ::read, ::write, ::fsync, SystemRename, ::close};

TCalls gCalls = kSystemCalls;

struct TErrnoCode {
  int Errno;
  DWORD Code;
};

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

}  // namespace

TCalls& Calls() { return gCalls; }
const TCalls& SystemCalls() { return kSystemCalls; }
void ResetCalls() { gCalls = kSystemCalls; }

DWORD WinError(int error) {
  for (const TErrnoCode& entry : kErrnoCodes) {
    if (entry.Errno == error) return entry.Code;
  }
  return ErrGenFailure;
}

int Open(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = gCalls.Open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int OpenRegular(const char* path, int flags, mode_t mode) {
  const int fd = Open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close(fd);
    errno = EACCES;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

ssize_t Read(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t got = gCalls.Read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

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

bool ReadAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = Read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) return false;
    text.append(buffer, static_cast<size_t>(got));
  }
}

bool WriteAll(int fd, const void* buffer, size_t size) {
  const char* at = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t put = gCalls.Write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

int Fsync(int fd) {
  for (;;) {
    const int rc = gCalls.Fsync(fd);
    if (rc == 0 || errno != EINTR) return rc;
  }
}

int Rename(const char* from, const char* to) { return gCalls.Rename(from, to); }

int Close(int fd) { return gCalls.Close(fd); }

void SyncFolder(const std::string& folder) {
  const int fd = Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  Fsync(fd);
  Close(fd);
}

}  // namespace platform::posix::sys
