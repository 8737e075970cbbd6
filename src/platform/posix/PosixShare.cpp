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

struct flock Range(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

// The marks of an open, one bit a byte from kMarkBase.
using TMarks = unsigned;

TMarks UsesBit(int right) { return 1u << (2 * right); }
TMarks RefusesBit(int right) { return 1u << (2 * right + 1); }

// 0 marked, 1 when the file system keeps no such locks, -1 on another failure. Neighbouring marks are
// set by one lock.
int Mark(int fd, TMarks marks) {
  for (int first = 0; first < 6; ++first) {
    if (!(marks & (1u << first))) continue;
    int end = first;
    while (end + 1 < 6 && (marks & (1u << (end + 1)))) ++end;
    struct flock lock = Range(F_RDLCK, kMarkBase + first, end - first + 1);
    if (sys::FcntlLock(fd, F_OFD_SETLK, lock) != 0)
      return errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS ? 1 : -1;
    first = end;
  }
  return 0;
}

// True when another open file description holds a mark on `byte`.
bool MarkedByOthers(int fd, off_t byte) {
  struct flock probe = Range(F_WRLCK, byte, 1);
  if (sys::FcntlLock(fd, F_OFD_GETLK, probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

// True when another open file description holds one of `marks`: one look over the bytes from the first
// to the last, and a look at each only when another's mark lies among them.
bool AnyMarkedByOthers(int fd, TMarks marks) {
  if (marks == 0) return false;
  int first = 0, last = 5;
  while (!(marks & (1u << first))) ++first;
  while (!(marks & (1u << last))) --last;
  struct flock probe = Range(F_WRLCK, kMarkBase + first, last - first + 1);
  if (sys::FcntlLock(fd, F_OFD_GETLK, probe) != 0) return false;
  if (probe.l_type == F_UNLCK) return false;
  if (first == last) return true;
  for (int byte = first; byte <= last; ++byte) {
    if ((marks & (1u << byte)) && MarkedByOthers(fd, kMarkBase + byte)) return true;
  }
  return false;
}

void Unmark(int fd) {
  struct flock lock = Range(F_UNLCK, kMarkBase, 8);
  sys::FcntlLock(fd, F_OFD_SETLK, lock);
}

// A right used conflicts with another's refusal of it; a right refused, with another's use of it.
bool Conflicts(int fd, unsigned access, unsigned share) {
  TMarks others = 0;
  for (int r = 0; r < 3; ++r) {
    if (access & kRights[r]) others |= RefusesBit(r);
    if (!(share & kRights[r])) others |= UsesBit(r);
  }
  return AnyMarkedByOthers(fd, others);
}

}  // namespace

DWORD ShareOpen(int fd, unsigned access, unsigned share) {
  // Own marks first, then the look at the others': see the header for why this order is safe.
  TMarks own = 0;
  for (int r = 0; r < 3; ++r) {
    if (access & kRights[r]) own |= UsesBit(r);
    if (!(share & kRights[r])) own |= RefusesBit(r);
  }
  const int rc = Mark(fd, own);
  if (rc == 1) {
    Unmark(fd);
    return ErrSuccess;
  }
  if (rc < 0) {
    Unmark(fd);
    return ErrSharingViolation;
  }
  if (!Conflicts(fd, access, share)) return ErrSuccess;
  Unmark(fd);
  return ErrSharingViolation;
}

DWORD ShareForDelete(const char* host, int& fd) {
  fd = sys::OpenRegular(host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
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
