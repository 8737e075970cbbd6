#include "platform/posix/PosixShare.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/Sys.h"

namespace platform::posix {

namespace {

// The marks lie far past any file's data: byte 2r says "uses right r", byte 2r + 1 "refuses to share r".
constexpr off_t kMarkBase = off_t(1) << 62;
constexpr unsigned kRights[] = {RightRead, RightWrite, RightDelete};

off_t UsesMark(int right) { return kMarkBase + 2 * right; }
off_t RefusesMark(int right) { return kMarkBase + 2 * right + 1; }

struct flock Range(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

// 0 marked, 1 when the file system keeps no such locks, -1 on another failure.
int Mark(int fd, off_t byte) {
  struct flock lock = Range(F_RDLCK, byte, 1);
  if (sys::FcntlLock(fd, F_OFD_SETLK, lock) == 0) return 0;
  return errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS ? 1 : -1;
}

// True when another open file description holds a mark on `byte`.
bool MarkedByOthers(int fd, off_t byte) {
  struct flock probe = Range(F_WRLCK, byte, 1);
  if (sys::FcntlLock(fd, F_OFD_GETLK, probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

void Unmark(int fd) {
  struct flock lock = Range(F_UNLCK, kMarkBase, 8);
  sys::FcntlLock(fd, F_OFD_SETLK, lock);
}

bool Conflicts(int fd, unsigned access, unsigned share) {
  for (int r = 0; r < 3; ++r) {
    if ((access & kRights[r]) && MarkedByOthers(fd, RefusesMark(r))) return true;
    if (!(share & kRights[r]) && MarkedByOthers(fd, UsesMark(r))) return true;
  }
  return false;
}

}  // namespace

DWORD ShareOpen(int fd, unsigned access, unsigned share) {
  // Own marks first, then the look at the others': see the header for why this order is safe.
  for (int r = 0; r < 3; ++r) {
    int rc = 0;
    if (access & kRights[r]) rc = Mark(fd, UsesMark(r));
    if (rc == 0 && !(share & kRights[r])) rc = Mark(fd, RefusesMark(r));
    if (rc == 1) {
      Unmark(fd);
      return ErrSuccess;
    }
    if (rc < 0) {
      Unmark(fd);
      return ErrSharingViolation;
    }
  }
  if (!Conflicts(fd, access, share)) return ErrSuccess;
  Unmark(fd);
  return ErrSharingViolation;
}

DWORD ShareForDelete(const char* host, int& fd) {
  fd = sys::Open(host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrSuccess;
  struct stat st {};
  if (sys::Fstat(fd, st) != 0 || !S_ISREG(st.st_mode)) {
    sys::Close(fd);
    fd = -1;
    return ErrSuccess;
  }
  // DeleteFileA's own open: delete access, sharing everything.
  if (ShareOpen(fd, RightDelete, RightAll) == ErrSuccess) return ErrSuccess;
  sys::Close(fd);
  fd = -1;
  return ErrSharingViolation;
}

}  // namespace platform::posix
