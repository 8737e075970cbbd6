#include "platform/posix/PosixRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>

#include "platform/Cp1252.h"
#include "platform/posix/RegFile.h"
#include "platform/posix/Sys.h"
#include "platform/posix/SysFiles.h"

namespace platform::posix {

// The store as read from its file, with what tells whether the file is still the one read.
struct TRegStoreFile {
  TRegStore Store;
  bool Clean = true;
  bool Exists = false;
  mode_t Mode = 0644;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};
  bool SameFile(const struct stat& st) const {
    return Exists && st.st_dev == Device && st.st_ino == Inode && st.st_size == Size &&
           st.st_mtim.tv_sec == Modified.tv_sec && st.st_mtim.tv_nsec == Modified.tv_nsec &&
           st.st_ctim.tv_sec == Changed.tv_sec && st.st_ctim.tv_nsec == Changed.tv_nsec;
  }
  void Remember(const struct stat& st) {
    Exists = true;
    Mode = st.st_mode & 07777;
    Device = st.st_dev;
    Inode = st.st_ino;
    Size = st.st_size;
    Modified = st.st_mtim;
    Changed = st.st_ctim;  // a chmod changes only this
  }
};

namespace {

using sys::WinError;

// The store as the file holds it now; no file is a fresh store. Renames replace the file whole, so an
// open descriptor always reads one complete version. Anything but a regular file in its place (a FIFO,
// a device) is refused without being waited on.
DWORD ReadStore(const std::string& path, std::unique_ptr<TRegStoreFile>& file) {
  int fd = sys::OpenRegular(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) return WinError(errno, ErrReadFault);
    auto fresh = std::make_unique<TRegStoreFile>();
    fresh->Store = FreshRegStore();
    file = std::move(fresh);
    return ErrSuccess;
  }
  struct stat st {};
  std::string text;
  bool ok = sys::Fstat(fd, st) == 0;
  if (ok) text.reserve(static_cast<std::size_t>(st.st_size));
  ok = ok && sys::ReadAll(fd, text);
  int error = errno;
  sys::Close(fd);
  if (!ok) return WinError(error, ErrReadFault);
  auto read = std::make_unique<TRegStoreFile>();
  read->Remember(st);
  read->Clean = ParseRegFile(text, read->Store).Clean;
  file = std::move(read);
  return ErrSuccess;
}

// Copies left by a writer that was killed while it wrote: the temporary files of the store's replacement
// (".system.reg.XXXXXX", as large as the store). Only a writer holding the lock calls this, and the lock
// holder's own copy lives only while it writes, so none of them is in use.
void RemoveStaleCopies(const std::string& prefix) {
  std::vector<std::string> names;
  if (!sys::ListFolder(prefix.c_str(), names)) return;
  for (const std::string& name : names)
    if (name.size() == 18 && name.starts_with(".system.reg.") && name.find('.', 12) == std::string::npos)
      sys::Unlink((prefix + "/" + name).c_str());
}

// The new store lands whole or not at all: written and synced under a temporary name, then renamed.
DWORD WriteStoreFile(const std::string& path, const std::string& text, mode_t mode) {
  sys::TReplacement store;
  int error = store.Begin(path, mode);
  if (error == 0 && !sys::WriteAll(store.Fd(), text.data(), text.size())) error = errno;
  if (error == 0) error = store.Commit();
  return error == 0 ? ErrSuccess : WinError(error, ErrWriteFault);
}

// An exclusive flock on the lock file beside the store, waited for at most `waitMs`.
DWORD TakeLock(const std::string& path, int waitMs, int& lockFd) {
  int fd = sys::OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return WinError(errno, ErrWriteFault);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (sys::Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      sys::Close(fd);
      return ErrSharingViolation;  // another process holds the store and does not let go
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  lockFd = fd;
  return ErrSuccess;
}

// ------------------------------------------------------------------------------------------- key paths

// The levels of a subkey path as the A call sees it (up to a zero byte). Empty levels between or after
// backslashes are passed over, as Windows does; a leading backslash is refused as Windows refuses it.
LONG SplitSubkey(const std::string& subKey, std::vector<std::string>& levels) {
  std::string_view rest(subKey.c_str());
  if (!rest.empty() && rest.front() == '\\') return ErrBadPathname;
  while (!rest.empty()) {
    std::string_view level = rest.substr(0, rest.find('\\'));
    rest.remove_prefix(std::min(level.size() + 1, rest.size()));
    if (level.empty()) continue;
    if (!RegNameStorable(level)) return ErrBadKey;
    if (level.size() > RegMaxKeyName) return ErrInvalidParameter;
    levels.emplace_back(level);
  }
  return ErrSuccess;
}

bool Same(const std::string& a, const char* b) { return cp1252::SameIgnoringCase(a, b); }

// The 32-bit program's view of a 64-bit prefix: what Windows redirects to Wow6432Node.
std::vector<std::string> PhysicalPath(const std::vector<std::string>& path, bool wow64) {
  if (!wow64 || path.empty() || !Same(path[0], "Software")) return path;
  std::vector<std::string> physical = path;
  if (path.size() >= 2 && Same(path[1], "Classes")) {
    static const char* const redirected[] = {"CLSID", "DirectShow", "Interface", "Media Type", "MediaFoundation"};
    if (path.size() >= 3 && std::any_of(std::begin(redirected), std::end(redirected),
                                        [&](const char* name) { return Same(path[2], name); }))
      physical.insert(physical.begin() + 2, "Wow6432Node");
    return physical;
  }
  if (path.size() >= 2 && Same(path[1], "Wow6432Node")) return physical;
  physical.insert(physical.begin() + 1, "Wow6432Node");
  return physical;
}

// Where an open key points, as the store lays it out; its first `Fixed` levels exist for as long as the
// handle is open.
struct TKeyPath {
  std::vector<std::string> Path;
  std::size_t Fixed = 0;
};

TKeyPath Physical(const TRegStore& store, const std::vector<std::string>& path, std::size_t fixed) {
  const bool wow64 = store.Arch() == "win64";
  TKeyPath at{PhysicalPath(path, wow64), fixed};
  if (at.Fixed) at.Fixed += at.Path.size() - path.size();
  return at;
}

TRegKey* WalkFixed(TRegStore& store, const TKeyPath& at, std::size_t& depth) {
  TRegKey* key = &store.Machine();
  for (depth = 0; depth < at.Path.size(); ++depth) {
    TRegKey* next = key->FindSubkey(std::string_view(at.Path[depth]));
    if (!next) return depth < at.Fixed ? nullptr : key;
    key = next;
  }
  return key;
}

// The key at the path, or null with the reason in `error`.
TRegKey* FindKey(TRegStore& store, const TKeyPath& at, LONG& error) {
  std::size_t depth = 0;
  TRegKey* key = WalkFixed(store, at, depth);
  error = !key ? ErrKeyDeleted : depth < at.Path.size() ? ErrFileNotFound : ErrSuccess;
  return error ? nullptr : key;
}

// The key at the path with every missing level made; `created` when any was.
TRegKey* ProvideKey(TRegStore& store, const TKeyPath& at, bool& created) {
  std::size_t depth = 0;
  TRegKey* key = WalkFixed(store, at, depth);
  created = false;
  for (; key && depth < at.Path.size(); ++depth) {
    bool made = false;
    TRegKey* parent = key;
    key = &key->ProvideSubkey(std::string_view(at.Path[depth]), made);
    if (made) parent->Touch();
    created = created || made;
  }
  return key;
}

std::vector<std::string> Below(const std::vector<std::string>& base, const std::vector<std::string>& levels) {
  std::vector<std::string> path = base;
  path.insert(path.end(), levels.begin(), levels.end());
  return path;
}

}  // namespace

// ------------------------------------------------------------------------------------ the wineserver

bool WineServerServes(const std::string& prefix) {
  struct stat st {};
  if (sys::Stat(prefix.c_str(), st) != 0) return false;
  char server[64];
  std::snprintf(server, sizeof server, "/server-%llx-%llx/lock", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::vector<std::string> folders{"/tmp/.wine-" + std::to_string(sys::Getuid())};
  // Some builds of Wine (Debian's) make a folder of their own under TMPDIR, /tmp when it is unset, and name it
  // in the prefix's file "wineserver". A user's TMPDIR is often not /tmp (pam_tmpdir gives each user one), so
  // both are looked in: the server may have been started with either.
  int fd = sys::OpenRegular((prefix + "/wineserver").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    std::string name;
    sys::ReadAll(fd, name);
    sys::Close(fd);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    if (!name.empty() && name.size() < 64 && name.find('/') == std::string::npos && name != "." && name != "..") {
      const char* tmpdir = std::getenv("TMPDIR");
      if (tmpdir != nullptr && tmpdir[0] == '/') folders.push_back(std::string(tmpdir) + "/" + name);
      folders.push_back("/tmp/" + name);
    }
  }
  for (const std::string& folder : folders) {
    int lock = sys::OpenRegular((folder + server).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) continue;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // An open-file-description probe sees the server's ordinary record lock as a conflict too.
    const bool held = sys::FcntlLock(lock, F_OFD_GETLK, probe) == 0 && probe.l_type != F_UNLCK;
    sys::Close(lock);
    if (held) return true;  // the server holds its lock for as long as it runs
  }
  return false;
}

// ------------------------------------------------------------------------------------ TPosixRegistry

TPosixRegistry::TPosixRegistry(std::string prefix) : FPrefix(std::move(prefix)) {}

TPosixRegistry::~TPosixRegistry() { Flush(); }

void TPosixRegistry::Unlock() {
  if (FLockFd >= 0) sys::Close(FLockFd);
  FLockFd = -1;
}

void TPosixRegistry::Forget() {
  FFile.reset();
  FDirty = false;
  Unlock();
}

DWORD TPosixRegistry::Refresh() {
  struct stat st {};
  const bool there = sys::Stat(StorePath().c_str(), st) == 0;
  if (FFile && there && FFile->SameFile(st) && S_ISREG(st.st_mode)) return ErrSuccess;  // parsed once
  if (DWORD error = ReadStore(StorePath(), FFile)) {
    FFile.reset();
    return error;
  }
  return ErrSuccess;
}

DWORD TPosixRegistry::Current(TRegStore*& store) {
  if (FLockFd < 0 || !FFile) {
    if (DWORD error = Refresh()) return error;
  }
  store = &FFile->Store;
  return ErrSuccess;
}

DWORD TPosixRegistry::BeginChanges() {
  if (DWORD error = TakeLock(LockPath(), LockWaitMs, FLockFd)) return error;
  RemoveStaleCopies(FPrefix);
  DWORD error = Refresh();  // under the lock: another process may have written since it was read
  // The mode bits decide, not access(): root may write anywhere but must not write a read-only store.
  if (!error && FFile->Exists && !(FFile->Mode & S_IWUSR)) error = ErrAccessDenied;
  if (!error && !FFile->Clean) error = ErrRegistryCorrupt;
  if (!error && WineServerServes(FPrefix)) error = ErrSharingViolation;
  if (error) Unlock();
  return error;
}

DWORD TPosixRegistry::WriteNow() {
  if (WineServerServes(FPrefix)) return ErrSharingViolation;  // started meanwhile: it would write over us
  DWORD error = WriteStoreFile(StorePath(), FormatRegFile(FFile->Store), FFile->Mode);
  if (error) return error;
  ++FRewrites;
  FDirty = false;
  struct stat st {};
  if (sys::Stat(StorePath().c_str(), st) == 0) FFile->Remember(st);
  return ErrSuccess;
}

template <class TChange>
LONG TPosixRegistry::Change(TChange&& change) {
  try {
    const bool first = FLockFd < 0;
    if (first) {
      if (DWORD error = BeginChanges()) return static_cast<LONG>(error);
    }
    bool changed = false;
    LONG result = change(FFile->Store, changed);
    if (changed) FDirty = true;
    if (result != ErrSuccess || !first || !FDirty) return result;
    // The first change goes to the file at once, so that a store that cannot take it says so here.
    if (DWORD error = WriteNow()) {
      Forget();
      return static_cast<LONG>(error);
    }
    return ErrSuccess;
  } catch (const std::bad_alloc&) {
    Forget();  // the store in memory may be half changed: read it again next time
    return ErrNotEnoughMemory;
  }
}

LONG TPosixRegistry::Flush() {
  LONG result = ErrSuccess;
  try {
    if (FLockFd >= 0 && FDirty && FFile) result = static_cast<LONG>(WriteNow());
  } catch (const std::bad_alloc&) {
    result = ErrNotEnoughMemory;
  }
  // A write that failed keeps the changes and the lock: the next flush (at the latest when the registry
  // goes) tries again, so a change once accepted is not dropped by a passing failure.
  if (result != ErrSuccess) return result;
  FDirty = false;
  Unlock();
  return result;
}

bool TPosixRegistry::Resolve(HKEY key, TOpenKey& open) {
  switch (key) {
    case HKeyLocalMachine: open = {{}, 0, KeyAllAccess}; return true;
    case HKeyClassesRoot: open = {{"Software", "Classes"}, 0, KeyAllAccess}; return true;
    default: break;
  }
  std::lock_guard guard(FMutex);
  auto found = FKeys.find(key);
  if (found == FKeys.end()) return false;
  open = found->second;
  return true;
}

HKEY TPosixRegistry::AddHandle(TOpenKey open) {
  std::lock_guard guard(FMutex);
  HKEY handle = FNextHandle;
  FNextHandle += 4;  // never handed out twice, so a closed handle stays invalid
  FKeys.emplace(handle, std::move(open));
  return handle;
}

LONG TPosixRegistry::RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                                     DWORD* disposition) {
  try {
    TOpenKey base;
    if (!Resolve(parent, base)) return ErrInvalidHandle;
    if (options != RegOptionNonVolatile) return ErrInvalidParameter;  // the store keeps no volatile keys
    std::vector<std::string> levels;
    if (LONG error = SplitSubkey(subKey, levels)) return error;
    const std::vector<std::string> path = Below(base.Path, levels);
    if (path.size() > RegMaxKeyDepth) return ErrInvalidParameter;
    {
      // Opening what is there needs no lock and no write access.
      TRegStore* store = nullptr;
      if (DWORD error = Current(store)) return static_cast<LONG>(error);
      LONG missing = ErrSuccess;
      bool created = false;
      TKeyPath at = Physical(*store, path, base.Fixed);
      if (at.Path.size() > RegMaxKeyDepth) return ErrInvalidParameter;
      if (!FindKey(*store, at, missing)) {
        if (missing == ErrKeyDeleted) return missing;
        if (!(base.Access & KeyCreateSubKey)) return ErrAccessDenied;
        LONG error = Change([&](TRegStore& current, bool& changed) -> LONG {
          if (!ProvideKey(current, Physical(current, path, base.Fixed), changed)) return ErrKeyDeleted;
          created = changed;
          return ErrSuccess;
        });
        if (error) return error;
      }
      result = AddHandle({path, path.size(), access});
      if (disposition) *disposition = created ? RegCreatedNewKey : RegOpenedExistingKey;
      return ErrSuccess;
    }
  } catch (const std::bad_alloc&) {
    FFile.reset();  // read again next time: the store in memory may be half made
    return ErrNotEnoughMemory;
  }
}

LONG TPosixRegistry::RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD /*options*/, DWORD access,
                                   HKEY& result) {
  try {
    TOpenKey base;
    if (!Resolve(parent, base)) return ErrInvalidHandle;
    std::vector<std::string> levels;
    if (LONG error = SplitSubkey(subKey, levels)) return error;
    const std::vector<std::string> path = Below(base.Path, levels);
    {
      TRegStore* store = nullptr;
      if (DWORD error = Current(store)) return static_cast<LONG>(error);
      LONG error = ErrSuccess;
      if (!FindKey(*store, Physical(*store, path, base.Fixed), error)) return error;
      result = AddHandle({path, path.size(), access});
      return ErrSuccess;
    }
  } catch (const std::bad_alloc&) {
    FFile.reset();  // read again next time: the store in memory may be half made
    return ErrNotEnoughMemory;
  }
}

LONG TPosixRegistry::RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
  try {
    TOpenKey open;
    if (!Resolve(key, open)) return ErrInvalidHandle;
    if (!(open.Access & KeySetValue)) return ErrAccessDenied;
    if (!data && size > 0) return ErrNoAccess;
    std::string name(valueName.c_str());
    if (!RegNameStorable(name)) return ErrBadKey;
    return Change([&](TRegStore& store, bool& changed) -> LONG {
      std::string_view bytes = data ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view();
      bool created = false;
      TRegKey* target = ProvideKey(store, Physical(store, open.Path, open.Fixed), created);
      if (!target) return ErrKeyDeleted;
      if (target == &store.Machine()) return ErrAccessDenied;  // as Windows refuses values on the root itself
      // The A call's strings are 1252; the store holds them in UTF-16, as Windows does.
      target->SetValue(std::string_view(name), type, RegStringType(type) ? WideData(bytes) : std::string(bytes));
      changed = true;
      return ErrSuccess;
    });
  } catch (const std::bad_alloc&) {
    FFile.reset();  // read again next time: the store in memory may be half made
    return ErrNotEnoughMemory;
  }
}

LONG TPosixRegistry::RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) {
  try {
    TOpenKey open;
    if (!Resolve(key, open)) return ErrInvalidHandle;
    if (!(open.Access & KeyQueryValue)) return ErrAccessDenied;
    if (data && !size) return ErrInvalidParameter;
    {
      TRegStore* store = nullptr;
      if (DWORD error = Current(store)) return static_cast<LONG>(error);
      LONG error = ErrSuccess;
      const TRegKey* found = FindKey(*store, Physical(*store, open.Path, open.Fixed), error);
      if (!found) return error;
      const TRegValue* value = found->FindValue(std::string_view(valueName.c_str()));
      if (!value) return ErrFileNotFound;
      if (type) *type = value->Type;
      if (!size) return ErrSuccess;
      const std::string bytes = RegStringType(value->Type) ? AnsiData(value->Data) : value->Data;
      DWORD needed = static_cast<DWORD>(bytes.size());
      DWORD capacity = *size;
      *size = needed;
      if (!data) return ErrSuccess;
      if (capacity < needed) return ErrMoreData;
      std::memcpy(data, bytes.data(), needed);
      return ErrSuccess;
    }
  } catch (const std::bad_alloc&) {
    FFile.reset();  // read again next time: the store in memory may be half made
    return ErrNotEnoughMemory;
  }
}

LONG TPosixRegistry::RegCloseKey(HKEY key) {
  if (key == HKeyLocalMachine || key == HKeyClassesRoot) return ErrSuccess;
  std::lock_guard guard(FMutex);
  return FKeys.erase(key) ? ErrSuccess : ErrInvalidHandle;
}

}  // namespace platform::posix
