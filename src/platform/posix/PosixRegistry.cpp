#include "platform/posix/PosixRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/posix/RegFile.h"
#include "platform/posix/Sys.h"
#include "platform/posix/SysFiles.h"

namespace platform::posix {

namespace {

using sys::WinError;

// ------------------------------------------------------------------------------------- the store file

struct TLoaded {
  TRegStore Store;
  bool Clean = true;
  bool Exists = false;
  mode_t Mode = 0644;
};

// The store as the file holds it now; no file is a fresh store. Renames replace the file whole, so an
// open descriptor always reads one complete version. Anything but a regular file in its place (a FIFO,
// a device) is refused without being waited on.
DWORD LoadStore(const std::string& path, TLoaded& loaded) {
  int fd = sys::OpenRegular(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) return WinError(errno, ErrReadFault);
    loaded.Store = FreshRegStore();
    return ErrSuccess;
  }
  struct stat st {};
  std::string text;
  bool ok = sys::Fstat(fd, st) == 0 && sys::ReadAll(fd, text);
  int error = errno;
  sys::Close(fd);
  if (!ok) return WinError(error, ErrReadFault);
  loaded.Exists = true;
  loaded.Mode = st.st_mode & 07777;
  loaded.Clean = ParseRegFile(text, loaded.Store).Clean;
  return ErrSuccess;
}

// The new store lands whole or not at all: written and synced under a temporary name, then renamed.
DWORD WriteStore(const std::string& path, const std::string& text, mode_t mode) {
  sys::TReplacement store;
  int error = store.Begin(path, mode);
  if (error == 0 && !sys::WriteAll(store.Fd(), text.data(), text.size())) error = errno;
  if (error == 0) error = store.Commit();
  return error == 0 ? ErrSuccess : WinError(error, ErrWriteFault);
}

// An exclusive flock on the lock file beside the store, held for one change.
class TStoreLock {
 public:
  ~TStoreLock() {
    if (FFd >= 0) sys::Close(FFd);
  }
  DWORD Acquire(const std::string& path) {
    FFd = sys::OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) return WinError(errno, ErrWriteFault);
    if (sys::Flock(FFd, LOCK_EX) != 0) return WinError(errno, ErrWriteFault);
    return ErrSuccess;
  }

 private:
  int FFd = -1;
};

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

// Where an open key points: `Path` from the root name; its first `Fixed` levels exist for as long as the
// handle is open (a root always; HKCR's Software\Classes are made when missing).
struct TKeyPath {
  std::vector<std::string> Path;
  std::size_t Fixed = 0;
};

TRegKey* WalkFixed(TRegStore& store, const TKeyPath& at, std::size_t& depth) {
  TRegKey* key = &store.Top;
  for (depth = 0; depth < at.Path.size(); ++depth) {
    TRegKey* next = key->FindSubkey(at.Path[depth]);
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
    key = &key->ProvideSubkey(at.Path[depth], made);
    created = created || made;
  }
  return key;
}

// Applies `change` to the store as re-read under the lock and writes it back if it changed anything.
template <class TChange>
LONG ChangeStore(const std::string& path, TChange&& change) {
  TStoreLock lock;
  if (DWORD error = lock.Acquire(path + ".lock")) return static_cast<LONG>(error);
  TLoaded loaded;
  if (DWORD error = LoadStore(path, loaded)) return static_cast<LONG>(error);
  // The mode bits decide, not access(): root may write anywhere but must not write a read-only store.
  if (loaded.Exists && !(loaded.Mode & S_IWUSR)) return ErrAccessDenied;
  if (!loaded.Clean) return ErrRegistryCorrupt;
  bool changed = false;
  LONG result = change(loaded.Store, changed);
  if (result != ErrSuccess || !changed) return result;
  return static_cast<LONG>(WriteStore(path, FormatRegFile(loaded.Store), loaded.Mode));
}

TKeyPath Below(const std::vector<std::string>& base, std::size_t fixed, const std::vector<std::string>& levels) {
  TKeyPath at{base, fixed};
  at.Path.insert(at.Path.end(), levels.begin(), levels.end());
  return at;
}

}  // namespace

// ------------------------------------------------------------------------------------ TPosixRegistry

TPosixRegistry::TPosixRegistry(std::string prefix) : FPrefix(std::move(prefix)) {}

bool TPosixRegistry::Resolve(HKEY key, TOpenKey& open) {
  switch (key) {
    case HKeyLocalMachine: open = {{RegRootLocalMachine}, 1, KeyAllAccess}; return true;
    case HKeyCurrentUser: open = {{RegRootCurrentUser}, 1, KeyAllAccess}; return true;
    case HKeyClassesRoot: open = {{RegRootLocalMachine, "Software", "Classes"}, 1, KeyAllAccess}; return true;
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
  TOpenKey base;
  if (!Resolve(parent, base)) return ErrInvalidHandle;
  if (options != RegOptionNonVolatile) return ErrInvalidParameter;  // the store keeps no volatile keys
  std::vector<std::string> levels;
  if (LONG error = SplitSubkey(subKey, levels)) return error;
  TKeyPath at = Below(base.Path, base.Fixed, levels);
  if (at.Path.size() - 1 > RegMaxKeyDepth) return ErrInvalidParameter;  // below the root, as the store counts

  // Opening what is there needs no lock and no write access.
  TLoaded loaded;
  if (DWORD error = LoadStore(StorePath(), loaded)) return static_cast<LONG>(error);
  LONG missing = ErrSuccess;
  bool created = false;
  if (!FindKey(loaded.Store, at, missing)) {
    if (missing == ErrKeyDeleted) return missing;
    if (!(base.Access & KeyCreateSubKey)) return ErrAccessDenied;
    LONG error = ChangeStore(StorePath(), [&](TRegStore& store, bool& changed) -> LONG {
      if (!ProvideKey(store, at, changed)) return ErrKeyDeleted;
      created = changed;
      return ErrSuccess;
    });
    if (error) return error;
  }
  result = AddHandle({at.Path, at.Path.size(), access});
  if (disposition) *disposition = created ? RegCreatedNewKey : RegOpenedExistingKey;
  return ErrSuccess;
}

LONG TPosixRegistry::RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD /*options*/, DWORD access,
                                   HKEY& result) {
  TOpenKey base;
  if (!Resolve(parent, base)) return ErrInvalidHandle;
  std::vector<std::string> levels;
  if (LONG error = SplitSubkey(subKey, levels)) return error;
  TKeyPath at = Below(base.Path, base.Fixed, levels);
  TLoaded loaded;
  if (DWORD error = LoadStore(StorePath(), loaded)) return static_cast<LONG>(error);
  LONG error = ErrSuccess;
  if (!FindKey(loaded.Store, at, error)) return error;
  result = AddHandle({at.Path, at.Path.size(), access});
  return ErrSuccess;
}

LONG TPosixRegistry::RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
  TOpenKey open;
  if (!Resolve(key, open)) return ErrInvalidHandle;
  if (!(open.Access & KeySetValue)) return ErrAccessDenied;
  if (!data && size > 0) return ErrNoAccess;
  std::string name(valueName.c_str());
  if (!RegNameStorable(name)) return ErrBadKey;
  std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  return ChangeStore(StorePath(), [&](TRegStore& store, bool& changed) -> LONG {
    bool created = false;
    TRegKey* target = ProvideKey(store, {open.Path, open.Fixed}, created);
    if (!target) return ErrKeyDeleted;
    target->SetValue(name, type, bytes);
    changed = true;
    return ErrSuccess;
  });
}

LONG TPosixRegistry::RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) {
  TOpenKey open;
  if (!Resolve(key, open)) return ErrInvalidHandle;
  if (!(open.Access & KeyQueryValue)) return ErrAccessDenied;
  if (data && !size) return ErrInvalidParameter;
  TLoaded loaded;
  if (DWORD error = LoadStore(StorePath(), loaded)) return static_cast<LONG>(error);
  LONG error = ErrSuccess;
  const TRegKey* found = FindKey(loaded.Store, {open.Path, open.Fixed}, error);
  if (!found) return error;
  const TRegValue* value = found->FindValue(valueName.c_str());
  if (!value) return ErrFileNotFound;
  if (type) *type = value->Type;
  if (!size) return ErrSuccess;
  DWORD needed = static_cast<DWORD>(value->Data.size());
  DWORD capacity = *size;
  *size = needed;
  if (!data) return ErrSuccess;
  if (capacity < needed) return ErrMoreData;
  std::memcpy(data, value->Data.data(), needed);
  return ErrSuccess;
}

LONG TPosixRegistry::RegCloseKey(HKEY key) {
  if (key == HKeyLocalMachine || key == HKeyCurrentUser || key == HKeyClassesRoot) return ErrSuccess;
  std::lock_guard guard(FMutex);
  return FKeys.erase(key) ? ErrSuccess : ErrInvalidHandle;
}

}  // namespace platform::posix
