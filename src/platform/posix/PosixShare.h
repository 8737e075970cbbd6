// The sharing rules of Windows files across processes: an open states what it does with the file (read,
// write, delete) and what it lets others do; an open that conflicts with one already there, in this process
// or any other, fails with ErrSharingViolation, and so does a delete or rename of a file open without
// delete sharing.
//
// Each open marks its file with open-file-description locks on bytes far beyond any data: one byte per
// right it uses, one per right it refuses to share. The kernel keeps them on the file itself (whatever its
// name becomes) and drops them when the descriptor is closed or its process ends, so a crashed holder never
// keeps a file locked. A new open first sets its own marks, then looks for the others' marks that conflict;
// of two opens that race, the later one always sees the earlier, so both may fail but both never succeed.
#pragma once

#include "platform/WinServices.h"

namespace platform::posix {

// The rights of an open, as CreateFile's access and share modes name them.
inline constexpr unsigned RightRead = 1;
inline constexpr unsigned RightWrite = 2;
inline constexpr unsigned RightDelete = 4;
inline constexpr unsigned RightAll = 7;

// Marks the open regular file `fd` (open for reading) with `access` and `share`: ErrSuccess, or
// ErrSharingViolation when an open of the same file conflicts (its marks are then gone again). A file system
// without such locks shares everything, as the layer did before it kept these rules.
DWORD ShareOpen(int fd, unsigned access, unsigned share);

// The check of DeleteFileA and MoveFileA on the regular file at `host`: ErrSuccess with `fd` holding a
// delete open that the caller closes after the unlink or rename, or ErrSharingViolation when an open without
// delete sharing holds the file. A file the layer cannot open for reading is not held through the layer:
// ErrSuccess with `fd` -1.
DWORD ShareForDelete(const char* host, int& fd);

}  // namespace platform::posix
