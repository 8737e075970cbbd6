// The registry on POSIX: one store file, system.reg in the prefix, in Wine's own registry format, so a
// Wine prefix is a prefix: Wine reads what is written here and everything Wine wrote is kept.
//
// A 64-bit prefix ("#arch=win64") is seen as the 32-bit program sees 64-bit Windows: HKLM\Software is
// Software\Wow6432Node, Software\Classes is shared but for the keys Windows redirects (CLSID and its kin).
//
// Reads take the file as it is now (a rename replaces it whole), parsed once and kept while the file
// stays the same. Changes are made under an exclusive lock on a lock file beside the store, waited for
// with a bound: the first change takes the lock, applies itself to the store as read under it and writes
// it at once (so a store that cannot be written is reported to the caller); the later ones are kept in
// memory under the same lock and written together by Flush, which the services call before they start
// another program and which runs when the registry object goes. So a registration rewrites the store
// twice at most, each time through a temporary copy, fsync and rename: a crash leaves the old store or
// the new one. While a wineserver serves the prefix, it holds the registry in memory and would write it
// back over any change made behind it: changes are then refused with ErrSharingViolation.
//
// A store that cannot be read whole (damaged by hand or by a foreign tool) is still read as far as it
// goes, but refuses every change with ErrRegistryCorrupt, so that nothing it holds unread is overwritten.
// A store in the REGEDIT4 form of earlier versions is read and saved in Wine's form at the first change.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

struct TRegStore;
struct TRegStoreFile;

class TPosixRegistry : public TRegistryServices {
 public:
  // `prefix`: the host path (UTF-8) of the prefix folder, which must exist.
  explicit TPosixRegistry(std::string prefix);
  ~TPosixRegistry() override;

  LONG RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                       DWORD* disposition) override;
  LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) override;
  LONG RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) override;
  LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) override;
  LONG RegCloseKey(HKEY key) override;

  // Writes the changes not yet in the file and lets go of the store's lock; the result of that write.
  LONG Flush();

  std::string StorePath() const { return FPrefix + "/system.reg"; }
  std::string LockPath() const { return StorePath() + ".lock"; }
  // How many times this object has replaced the store file.
  unsigned Rewrites() const { return FRewrites; }

  // The longest wait for another process's lock on the store (tests shorten it).
  static inline int LockWaitMs = 5000;

 private:
  struct TOpenKey {
    std::vector<std::string> Path;  // levels below HKEY_LOCAL_MACHINE as the program names them (1252)
    std::size_t Fixed = 0;          // levels that exist while the handle is open
    DWORD Access = 0;
  };

  bool Resolve(HKEY key, TOpenKey& open);
  HKEY AddHandle(TOpenKey open);
  // The store as the file holds it now (or as this object's changes left it while it holds the lock).
  DWORD Current(TRegStore*& store);
  // The file read again unless it is still the one last read.
  DWORD Refresh();
  template <class TChange>
  LONG Change(TChange&& change);
  DWORD BeginChanges();
  DWORD WriteNow();
  void Unlock();
  void Forget();

  std::string FPrefix;
  std::mutex FMutex;  // guards the handle table
  std::map<HKEY, TOpenKey> FKeys;
  HKEY FNextHandle = 0x100;

  std::unique_ptr<TRegStoreFile> FFile;  // the store as last read, with the file's identity
  int FLockFd = -1;                      // held from the first change to the flush
  bool FDirty = false;                   // changes not yet in the file
  unsigned FRewrites = 0;
};

// True while a wineserver serves the Wine prefix at `prefix`: its lock in the server folder Wine makes
// for the prefix's device and inode is held.
bool WineServerServes(const std::string& prefix);

}  // namespace platform::posix
