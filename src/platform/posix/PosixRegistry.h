// The registry on POSIX: one store file, system.reg in the prefix, in REGEDIT4 text. Every call reads the
// current file, so several processes on one prefix see each other's changes; every change is made under
// an exclusive lock on a lock file beside it, on the store as re-read under that lock, and lands by an
// atomic rename, so concurrent writers lose nothing and a crash leaves the old or the new store.
//
// A store that cannot be read whole (damaged by hand or by a foreign tool) is still read as far as it
// goes, but refuses every change with ErrRegistryCorrupt, so that nothing it holds unread is overwritten.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

class TPosixRegistry {
 public:
  // `prefix`: the host path (UTF-8) of the prefix folder, which must exist.
  explicit TPosixRegistry(std::string prefix);

  LONG RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                       DWORD* disposition);
  LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size);
  LONG RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result);
  LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size);
  LONG RegCloseKey(HKEY key);

  std::string StorePath() const { return FPrefix + "/system.reg"; }

 private:
  struct TOpenKey {
    std::vector<std::string> Path;  // from the root name down, e.g. HKEY_LOCAL_MACHINE, Software, Classes
    std::size_t Fixed = 0;          // levels that exist while the handle is open (HKCR: only the root)
    DWORD Access = 0;
  };

  bool Resolve(HKEY key, TOpenKey& open);
  HKEY AddHandle(TOpenKey open);
  LONG CreateMissing(const TOpenKey& parent, const std::vector<std::string>& levels, bool& created);

  std::string FPrefix;
  std::mutex FMutex;  // guards the handle table
  std::map<HKEY, TOpenKey> FKeys;
  HKEY FNextHandle = 0x100;
};

}  // namespace platform::posix
