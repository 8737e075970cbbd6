#include "platform/posix/PosixFileSystem.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/Sha256.h"
#include "platform/posix/Names.h"
#include "platform/posix/PosixShare.h"
#include "platform/posix/PosixStart.h"
#include "platform/posix/Sys.h"

namespace platform::posix {

namespace {

// Not a Windows code: the name no longer led to the file just opened, so the open is made again.
constexpr DWORD kNameMoved = 0xFFFFFFFFu;

std::string Child(const std::string& folder, const std::string& hostName) {
  return folder == "/" ? "/" + hostName : folder + "/" + hostName;
}

bool IsDir(const struct stat& st) { return S_ISDIR(st.st_mode); }

TFileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The host name in `folder` for a 1252 name: the exact name when it exists, else the first (in byte order)
// whose 1252 form is the same name ignoring case. 0, ENOENT, or the errno that stopped the search. With
// the exact name found, `statted` is set and `st` holds its lstat.
int FindName(const std::string& folder, const std::string& name, std::string& hostName, struct stat& st,
             bool& statted) {
  const std::string exact = cp1252::ToUtf8(name);
  statted = false;
  if (sys::Lstat(Child(folder, exact).c_str(), st) == 0) {
    hostName = exact;
    statted = true;
    return 0;
  }
  if (errno != ENOENT) return errno;
  std::vector<std::string> entries;
  if (!sys::ListFolder(folder.c_str(), entries)) return errno;
  std::string best;
  for (const std::string& entry : entries) {
    std::string candidate;
    if (!cp1252::FromUtf8(entry, candidate) || !cp1252::SameIgnoringCase(candidate, name)) continue;
    if (best.empty() || entry < best) best = entry;
  }
  if (best.empty()) return ENOENT;
  hostName = best;
  return 0;
}

// The user the process runs as, asked once: the program never changes it.
bool RunsAsRoot() {
  static const bool root = sys::Geteuid() == 0;
  return root;
}

// Running as root, the kernel grants everything: the folder's owner search bit stands in for the traverse
// right Windows would check. Its write bit does not: on Windows a folder's read-only attribute never stops
// entries being made, renamed or deleted in it (a user the host itself refuses gets access denied, as an
// access list would refuse him).
bool RootDenied(const std::string& folder, mode_t bits) {
  if (!RunsAsRoot()) return false;
  struct stat st {};
  return sys::Stat(folder.c_str(), st) == 0 && (st.st_mode & bits) != bits;
}

// The same for the folder that holds `e`, as the name's resolution saw it when it did.
bool RootDeniedIn(const TPosixFileSystem::TEntry& e, mode_t bits) {
  if (!e.ParentKnown) return RootDenied(e.Parent, bits);
  return RunsAsRoot() && (e.ParentStat.st_mode & bits) != bits;
}

bool IsHidden(const TPosixFileSystem::TEntry& e) { return !e.Name.empty() && e.Name[0] == '.'; }

bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

// A folder shows the read-only attribute as a file does; only for files does the layer act on it.
bool ShowsReadOnly(const struct stat& st) {
  return (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & S_IWUSR) == 0;
}

DWORD Attributes(const TPosixFileSystem::TEntry& e) {
  if (e.Device) return faArchive;  // what Windows reports for CON, NUL and the rest
  DWORD attr = IsDir(e.Target) ? faDirectory : faArchive;
  if (ShowsReadOnly(e.Target)) attr |= faReadOnly;
  if (IsHidden(e)) attr |= faHidden;
  return attr;
}

// For file systems without RENAME_NOREPLACE: link() refuses an existing name just as well. A directory, or
// a file system without hard links, is left with a test before the rename, which a racing process could
// defeat; nothing better exists there.
int RenameByLink(const char* from, const char* to, bool isDir) {
  if (!isDir) {
    if (sys::Link(from, to) == 0) return sys::Unlink(from) == 0 || errno == ENOENT ? 0 : -1;
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP)) return -1;
  }
  struct stat st {};
  if (sys::Lstat(to, st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return sys::Rename(from, to);
}

// The names Windows gives to its devices in every folder: CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any case
// and with any extension ("nul.txt" is NUL); blanks before the extension do not count. The superscript
// digits one, two and three of code page 1252 count as digits too ("COM\xB9" is a port, as Windows
// documents it).
bool IsDeviceName(const std::string& name) {
  size_t end = name.find_first_of(".:");
  if (end == std::string::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  const std::string base = cp1252::Upper(std::string_view(name).substr(0, end));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  const auto digit = static_cast<unsigned char>(base[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The name the directory search reports for a device: the name as given, without its extension.
std::string DeviceName(const std::string& name) {
  size_t end = name.find_first_of(".:");
  if (end == std::string::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  return name.substr(0, end);
}

// The length of a full path as Windows counts it: "C:" and a backslash before every component.
size_t WinLength(const TFullPath& full) {
  size_t length = 2;
  for (const std::string& part : full.Parts) length += 1 + part.size();
  return full.Parts.empty() ? 3 : length;
}

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

TPosixFileSystem::TPosixFileSystem(TPrefix& prefix) : FPrefix(prefix) {}

TPosixFileSystem::~TPosixFileSystem() {
  for (auto& [handle, file] : FFiles) sys::Close(file.Fd);
}

bool TPosixFileSystem::Succeeded(DWORD error) {
  FLastError = error;
  return error == ErrSuccess;
}

DWORD TPosixFileSystem::Resolve(const std::string& path, TEntry& entry, size_t maxLength) const {
  TFullPath full;
  if (const DWORD error = FPrefix.FullPath(path, full); error != ErrSuccess) return error;
  // Relative names count with the folder they resolve against, as on Windows.
  if (WinLength(full) > maxLength) return ErrFilenameTooLong;
  TEntry e;
  e.TrailingSeparator = full.TrailingSeparator;
  e.ParentOk = true;
  std::string folder = full.HostRoot;
  if (full.Parts.empty()) {
    e.IsRoot = true;
    e.Host = folder;
    // The drive's physical folder: never a link.
    e.Exists = sys::Lstat(folder.c_str(), e.Link) == 0;
    e.Target = e.Link;
    e.Full = std::move(full);
    entry = std::move(e);
    return ErrSuccess;
  }
  const size_t last = full.Parts.size() - 1;
  // Where every folder on the way exists under its exact name, the walk down would find the very folder
  // the whole path leads to: one stat for them all. A name of a device leads to no folder, whatever the host
  // holds under it.
  size_t first = 0;
  if (last > 0 && (full.Literal || std::none_of(full.Parts.begin(), full.Parts.begin() + last, IsDeviceName))) {
    std::string exact = folder;
    for (size_t i = 0; i < last; ++i) exact = Child(exact, cp1252::ToUtf8(full.Parts[i]));
    if (sys::Stat(exact.c_str(), e.ParentStat) == 0 && IsDir(e.ParentStat)) {
      folder = std::move(exact);
      e.ParentKnown = true;
      first = last;
    }
  }
  for (size_t i = first; i < last; ++i) {
    std::string hostName;
    // A device is no folder, whatever the host holds under its name.
    const bool device = e.ParentOk && !full.Literal && IsDeviceName(full.Parts[i]);
    struct stat st {};
    bool statted = false;
    const int rc = e.ParentOk && !device ? FindName(folder, full.Parts[i], hostName, st, statted) : ENOENT;
    // What the exact name's lstat showed needs no second look unless it is a link.
    if (rc == 0 &&
        (statted && !S_ISLNK(st.st_mode) ? IsDir(st)
                                         : sys::Stat(Child(folder, hostName).c_str(), st) == 0 && IsDir(st))) {
      folder = Child(folder, hostName);
      e.ParentStat = st;
      e.ParentKnown = true;
      continue;
    }
    if (rc != 0 && rc != ENOENT && rc != ENOTDIR) return sys::WinError(rc);
    e.ParentOk = false;
    e.ParentKnown = false;
    folder = Child(folder, rc == 0 ? hostName : cp1252::ToUtf8(full.Parts[i]));
  }
  e.Parent = folder;
  if (e.ParentOk && !full.Literal && IsDeviceName(full.Parts[last])) {
    e.Device = e.Exists = true;
    e.Name = DeviceName(full.Parts[last]);
    e.Host = "/dev/null";  // never opened by name but for NUL
    e.Link.st_mode = e.Target.st_mode = S_IFCHR;
    e.Full = std::move(full);
    entry = std::move(e);
    return ErrSuccess;
  }
  std::string hostName;
  bool statted = false;
  const int rc = e.ParentOk ? FindName(folder, full.Parts[last], hostName, e.Link, statted) : ENOENT;
  if (rc != 0 && rc != ENOENT) return sys::WinError(rc);
  e.Exists = rc == 0;
  if (e.Exists) {
    e.Host = Child(folder, hostName);
    cp1252::FromUtf8(hostName, e.Name);  // FindName only matches names that have a 1252 form
    if (!statted) sys::Lstat(e.Host.c_str(), e.Link);
    // Only a link leads elsewhere; a dangling one keeps its lstat.
    if (!S_ISLNK(e.Link.st_mode)) e.Target = e.Link;
    else if (sys::Stat(e.Host.c_str(), e.Target) != 0) e.Target = e.Link;
  } else {
    e.Host = Child(folder, cp1252::ToUtf8(full.Parts[last]));
    e.Name = full.Parts[last];
  }
  e.Full = std::move(full);
  entry = std::move(e);
  return ErrSuccess;
}

bool TPosixFileSystem::IsOpen(const TFileId& id) const {
  for (const auto& [handle, file] : FFiles) {
    if (file.Id == id) return true;
  }
  return FLz.Holds(id);
}

std::string TPosixFileSystem::GetModuleFileNameA() {
  if (!FModuleFileName.empty()) return FModuleFileName;
  const std::string host = OwnProgramPath();
  if (host.empty()) return {};
  std::string win;
  FPrefix.ToWindows(host, win);  // a name without a 1252 form shows as '?', which no lookup matches
  return win;
}

DWORD TPosixFileSystem::FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) {
  rec = TSearchRec{};
  TEntry e;
  if (const DWORD error = Resolve(path, e); error != ErrSuccess) return error;
  if (!e.ParentOk) return ErrPathNotFound;
  // A path ending in a separator holds an empty search pattern, which matches nothing.
  if (e.IsRoot || e.TrailingSeparator || !e.Exists) return ErrFileNotFound;
  const DWORD attr = Attributes(e);
  // The run time's filter passes over an entry it excludes and asks for the next one, which is not there.
  if (!SearchIncludes(attr, attrMask)) return ErrNoMoreFiles;
  rec.Handle = FNextSearch++;
  rec.Attr = attr;
  rec.Name = e.Name;
  FSearches.insert(rec.Handle);
  return ErrSuccess;
}

void TPosixFileSystem::FindClose(TSearchRec& rec) {
  FSearches.erase(rec.Handle);
  rec.Handle = 0;
}

DWORD TPosixFileSystem::CreateDirectoryA(const std::string& path) {
  TEntry e;
  if (const DWORD error = Resolve(path, e, MaxDirectoryPath); error != ErrSuccess) return error;
  if (!e.ParentOk) return ErrPathNotFound;
  if (e.IsRoot) return ErrAccessDenied;
  if (e.Device) return ErrInvalidHandle;  // Windows opens the device and finds no folder to make
  if (e.Exists) return ErrAlreadyExists;
  if (RootDeniedIn(e, S_IXUSR)) return ErrAccessDenied;
  if (sys::Mkdir(e.Host.c_str(), 0777) != 0) return sys::WinError(errno);
  if (FLz.Durable()) sys::SyncFolder(e.Parent);
  return ErrSuccess;
}

DWORD TPosixFileSystem::SetCurrentDirectoryA(const std::string& path) {
  TEntry e;
  if (const DWORD error = Resolve(path, e, MaxCurrentDirectoryPath); error != ErrSuccess) {
    return error == ErrPathNotFound && path.substr(0, path.find('\0')).empty() ? ErrInvalidName : error;
  }
  if (!e.ParentOk) return ErrPathNotFound;
  if (!e.Exists || (!IsDir(e.Target) && S_ISLNK(e.Target.st_mode))) return ErrFileNotFound;
  if (!IsDir(e.Target)) return ErrDirectory;
  if (RunsAsRoot() && (e.Target.st_mode & S_IXUSR) != S_IXUSR) return ErrAccessDenied;
  if (sys::Chdir(e.Host.c_str()) == 0) {
    // Relative names resolve against this path from now on, as Windows keeps it, with no look at the host.
    FPrefix.SetCurrentFolder(e.Full);
    return ErrSuccess;
  }
  return errno == ENOTDIR ? ErrDirectory : sys::WinError(errno);
}

bool TPosixFileSystem::FileExists(const std::string& name) {
  TEntry e;
  return Resolve(name, e) == ErrSuccess && e.ParentOk && e.Exists && !e.IsRoot && !e.TrailingSeparator &&
         !IsDir(e.Target);
}

DWORD TPosixFileSystem::Delete(const std::string& name) const {
  TEntry e;
  if (const DWORD error = Resolve(name, e); error != ErrSuccess) return error;
  if (!e.ParentOk) return ErrPathNotFound;
  if (e.IsRoot || (e.Exists && IsDir(e.Target))) return ErrAccessDenied;
  if (e.TrailingSeparator) return ErrInvalidName;  // a file name cannot end in a separator
  if (e.Device) return ErrInvalidHandle;
  if (!e.Exists) return ErrFileNotFound;
  if (IsReadOnly(e.Link)) return ErrAccessDenied;
  if (IsOpen(IdOf(e.Link))) return ErrSharingViolation;
  if (RootDeniedIn(e, S_IXUSR)) return ErrAccessDenied;
  int held = -1;
  if (S_ISREG(e.Link.st_mode) && ShareForDelete(e.Host.c_str(), held) != ErrSuccess) return ErrSharingViolation;
  const DWORD error = sys::Unlink(e.Host.c_str()) == 0 ? ErrSuccess : sys::WinError(errno);
  if (held >= 0) sys::Close(held);
  return error;
}

bool TPosixFileSystem::DeleteFileA(const std::string& name) { return Succeeded(Delete(name)); }

DWORD TPosixFileSystem::Move(const std::string& from, const std::string& to) const {
  TEntry src;
  TEntry dst;
  if (const DWORD error = Resolve(from, src); error != ErrSuccess) return error;
  if (!src.ParentOk) return ErrPathNotFound;
  if (src.IsRoot) return ErrAccessDenied;
  if (src.Device) return ErrInvalidHandle;
  if (!src.Exists) return src.TrailingSeparator ? ErrInvalidName : ErrFileNotFound;
  if (src.TrailingSeparator && !IsDir(src.Target)) return ErrInvalidName;
  if (const DWORD error = Resolve(to, dst); error != ErrSuccess) return error;
  if (!dst.ParentOk) return ErrPathNotFound;
  std::string target = dst.Host;
  if (dst.IsRoot) return ErrAlreadyExists;
  if (dst.Device) return ErrBadDevType;
  if (dst.Exists) {
    // The same entry under a name that differs in case only: Windows renames it to the new spelling.
    const bool sameEntry = dst.Parent == src.Parent && dst.Host == src.Host;
    if (!sameEntry) return ErrAlreadyExists;
    target = Child(dst.Parent, cp1252::ToUtf8(dst.Full.Parts.back()));
    if (target == src.Host) return ErrSuccess;
  } else if (dst.TrailingSeparator) {
    return ErrInvalidName;
  }
  if (IsOpen(IdOf(src.Link))) return ErrSharingViolation;
  if (IsDir(src.Link) && Below(target, src.Host)) return ErrSharingViolation;  // into itself
  if (RootDeniedIn(src, S_IXUSR) || RootDeniedIn(dst, S_IXUSR)) return ErrAccessDenied;
  int held = -1;
  if (S_ISREG(src.Link.st_mode) && ShareForDelete(src.Host.c_str(), held) != ErrSuccess) return ErrSharingViolation;
  DWORD error = ErrSuccess;
  if (sys::RenameNoReplace(src.Host.c_str(), target.c_str()) != 0) {
    const bool fallback = errno == EINVAL || errno == ENOSYS;
    if (!fallback || RenameByLink(src.Host.c_str(), target.c_str(), IsDir(src.Link)) != 0) error = sys::WinError(errno);
  }
  if (held >= 0) sys::Close(held);
  // The new name is what must survive; the old one's removal rides on the same journal commit where the
  // file system has one, and a temp.$$$ left by a power cut is emptied by the next run anyway.
  if (error == ErrSuccess && FLz.Durable()) sys::SyncFolder(dst.Parent);
  return error;
}

bool TPosixFileSystem::MoveFileA(const std::string& from, const std::string& to) { return Succeeded(Move(from, to)); }

// CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL: an existing read-only, hidden or non-regular entry is refused
// with access denied, as Windows refuses it. A symbolic link in the last place is refused the same way
// (never written through), where Windows would follow it. An open of another process or of this one that
// the sharing rules set against this one refuses it with a sharing violation, before anything is emptied.
DWORD TPosixFileSystem::CreateOrTruncate(const std::string& name, int& fd, TFileId& id, unsigned share,
                                         bool truncate) const {
  for (int attempt = 0;; ++attempt) {
    const DWORD error = TryCreate(name, fd, id, share, truncate);
    // The name moved on between the open and its marks (another process renamed or deleted the file):
    // what the name holds now is opened instead.
    if (error != kNameMoved) return error;
    if (attempt == 2) return ErrSharingViolation;
  }
}

DWORD TPosixFileSystem::TryCreate(const std::string& name, int& fd, TFileId& id, unsigned share, bool truncate) const {
  TEntry e;
  if (const DWORD error = Resolve(name, e); error != ErrSuccess) return error;
  if (!e.ParentOk) return ErrPathNotFound;
  if (e.IsRoot || (e.Exists && IsDir(e.Target))) return ErrAccessDenied;
  if (e.TrailingSeparator) return ErrInvalidName;
  if (e.Device) return OpenDevice(e, fd, id);
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (e.Exists) {
    if (!S_ISREG(e.Link.st_mode) || IsReadOnly(e.Link) || IsHidden(e)) return ErrAccessDenied;
    if (IsOpen(IdOf(e.Link))) return ErrSharingViolation;
    flags |= O_NONBLOCK;
    fd = sys::Open(e.Host.c_str(), flags);
  } else {
    if (RootDeniedIn(e, S_IXUSR)) return ErrAccessDenied;
    flags |= O_CREAT | O_EXCL;
    fd = sys::Open(e.Host.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) return kNameMoved;  // made by another process meanwhile
  }
  if (fd < 0) return errno == ELOOP ? ErrAccessDenied : sys::WinError(errno);
  struct stat st {};
  // The entry may have been swapped since it was looked at: write only to the regular file first seen.
  const bool same = sys::Fstat(fd, st) == 0 && S_ISREG(st.st_mode) && (!e.Exists || IdOf(st) == IdOf(e.Link));
  DWORD error = same ? ShareOpen(fd, RightRead | RightWrite | (truncate ? 0 : RightDelete), share) : ErrAccessDenied;
  struct stat now {};
  if (error == ErrSuccess && (sys::Lstat(e.Host.c_str(), now) != 0 || !(IdOf(now) == IdOf(st)))) error = kNameMoved;
  // Empty when its marks were set (a file just made, or one left empty): a write since then comes after
  // the emptying, so there is nothing to cut.
  if (error == ErrSuccess && truncate && now.st_size != 0 && sys::Ftruncate(fd, 0) != 0)
    error = sys::WinError(errno);
  if (error != ErrSuccess) {
    sys::Close(fd);
    return error;
  }
  sys::ClearNonBlocking(fd, flags);
  id = IdOf(st);
  return ErrSuccess;
}

// Writing to a device: NUL takes every byte and keeps none, as on Windows; CON has no console to write
// to here (Windows answers invalid handle when it has none either); no port or printer is attached.
DWORD TPosixFileSystem::OpenDevice(const TEntry& e, int& fd, TFileId& id) const {
  const std::string base = DeviceName(e.Name);
  if (!cp1252::SameIgnoringCase(base, "NUL")) return cp1252::SameIgnoringCase(base, "CON") ? ErrInvalidHandle : ErrFileNotFound;
  fd = sys::Open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return sys::WinError(errno);
  struct stat st {};
  sys::Fstat(fd, st);
  id = IdOf(st);
  return ErrSuccess;
}

FileHandle TPosixFileSystem::CreateFileA(const std::string& name, DWORD& error) {
  int fd = -1;
  TFileId id;
  error = CreateOrTruncate(name, fd, id, RightRead);  // others may read
  if (error != ErrSuccess) return InvalidFile;
  const FileHandle handle = FNextFile++;
  FFiles[handle] = TFile{fd, id, {}};
  return handle;
}

FileHandle TPosixFileSystem::OpenLockFile(const std::string& name, DWORD& error) {
  int fd = -1;
  TFileId id;
  error = CreateOrTruncate(name, fd, id, 0, false);  // nobody else may open it at all
  if (error != ErrSuccess) return InvalidFile;
  TEntry e;
  Resolve(name, e);
  const FileHandle handle = FNextFile++;
  FFiles[handle] = TFile{fd, id, e.Host};
  return handle;
}

DWORD TPosixFileSystem::CloseHandle(FileHandle file) {
  const auto it = FFiles.find(file);
  if (it == FFiles.end()) return ErrInvalidHandle;
  const int fd = it->second.Fd;
  // Deleted on close: still under its name (nobody could open it, so nobody renamed it but a program
  // outside the layer) and unlinked while held, so a new holder's file of the same name is never touched.
  struct stat named {};
  const std::string& deleteOnClose = it->second.DeleteOnClose;
  if (!deleteOnClose.empty() && sys::Lstat(deleteOnClose.c_str(), named) == 0 && IdOf(named) == it->second.Id)
    sys::Unlink(deleteOnClose.c_str());
  FFiles.erase(it);
  // Linux releases the descriptor even when close reports an error (a delayed write failure).
  return sys::Close(fd) == 0 ? ErrSuccess : sys::WinError(errno);
}

// Only a regular file opens: a folder, FIFO or device (also behind a symbolic link) is never opened, so
// reading a name can neither block nor touch a device.
DWORD TPosixFileSystem::OpenForRead(const std::string& name, int& fd, TFileId& id, struct stat* opened) const {
  TEntry e;
  if (const DWORD error = Resolve(name, e); error != ErrSuccess) return error;
  if (!e.ParentOk) return ErrPathNotFound;
  if (!e.Exists || e.TrailingSeparator || e.IsRoot) return ErrFileNotFound;
  if (!S_ISREG(e.Target.st_mode)) return ErrAccessDenied;
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  fd = sys::Open(e.Host.c_str(), kFlags);
  if (fd < 0) return sys::WinError(errno);
  struct stat st {};
  if (sys::Fstat(fd, st) != 0 || !S_ISREG(st.st_mode) || !(IdOf(st) == IdOf(e.Target))) {
    sys::Close(fd);
    return ErrAccessDenied;
  }
  // The expansion library opens in compatibility mode: reading, others may read and write.
  if (const DWORD error = ShareOpen(fd, RightRead, RightRead | RightWrite); error != ErrSuccess) {
    sys::Close(fd);
    return error;
  }
  sys::ClearNonBlocking(fd, kFlags);
  id = IdOf(st);
  if (opened != nullptr) *opened = st;
  return ErrSuccess;
}

DWORD TPosixFileSystem::OpenForExpansion(const std::string& name, WORD style, int& fd, TFileId& id) {
  DWORD error = ErrInvalidParameter;
  if (style == OfRead) error = OpenForRead(name, fd, id);
  if (style == OfCreate) error = CreateOrTruncate(name, fd, id, RightRead | RightWrite);  // compatibility mode
  Succeeded(error);
  return error;
}

// Opened as the expansion library opens (others may read and write meanwhile); read back, when it must be,
// through the layer's calls.
DWORD TPosixFileSystem::FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) {
  int fd = -1;
  TFileId id;
  struct stat st {};
  if (const DWORD error = OpenForRead(name, fd, id, &st); error != ErrSuccess) return error;
  // Opened by its name as any read-back: the digest stands only for the file that name holds now.
  if (FLz.WrittenDigest(st, digest, length)) {
    sys::Close(fd);
    return ErrSuccess;
  }
  TSha256Hasher hasher;
  std::vector<unsigned char> buffer(1u << 20);
  DWORD error = ErrSuccess;
  length = 0;
  for (;;) {
    const ssize_t count = sys::Read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      error = sys::WinError(errno);
      break;
    }
    if (count == 0) break;
    hasher.Update(buffer.data(), static_cast<size_t>(count));
    length += static_cast<std::uint64_t>(count);
  }
  sys::Close(fd);
  if (error == ErrSuccess) hasher.Finish(digest);
  return error;
}

}  // namespace platform::posix
