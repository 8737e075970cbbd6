// The prefix folder: everything the Windows layer keeps on the host (drive roots, registry store, DDE
// sockets) lies below it, so a test points it at a temporary folder and nothing touches the user's home.
//
// Its drive table is the folder `dosdevices`: the symbolic link `dosdevices/x:` is the root of drive X:.
// A new prefix gets `c:` -> `../drive_c` and `z:` -> `/`.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

// A Windows path made absolute: its drive, the drive's folder on the host and the components below it.
struct TFullPath {
  char Drive = 0;
  std::string HostRoot;            // physical host folder of the drive root
  std::vector<std::string> Parts;  // 1252 names below the root; "." and ".." already applied
  bool TrailingSeparator = false;  // the path names a folder only (see TWinPath)
  bool Literal = false;            // given with "\\?\": no name is a device (see TWinPath)
};

class TPrefix {
 public:
  // `root` is a host path (UTF-8), made absolute against the current folder when relative. A prefix
  // without a drive table gets the default one.
  explicit TPrefix(std::string root);

  // $SETUP_PREFIX, else $WINEPREFIX, else ${XDG_DATA_HOME:-$HOME/.local/share}/amvo-setup.
  static std::string DefaultRoot();

  const std::string& Root() const { return FRoot; }
  // False when the prefix folder or its drive table could not be made: then every drive is unmapped.
  bool Ready() const { return FReady; }

  // The physical host folder of drive `drive` (either case): 0, or ErrPathNotFound for an unmapped drive.
  DWORD DriveRoot(char drive, std::string& hostRoot) const;

  // A 1252 Windows path made absolute against the current folder (drive-relative `C:a` against the current
  // folder when that is on C:, else C:'s root). ".." never climbs above the drive root, as on Windows.
  DWORD FullPath(const std::string& winPath, TFullPath& result) const;

  // The host path of a Windows path, component by component as written (no case-insensitive lookup).
  DWORD ToHost(const std::string& winPath, std::string& hostPath) const;

  // A host path in the Windows namespace: the longest drive mapping that holds it (Z:\ for / at least).
  // False when no drive holds it or a name has no 1252 form; `winPath` then carries '?' for such names,
  // and is "\\?\unix\<host path>" when no drive holds it: never empty, never a name any lookup finds.
  bool ToWindows(const std::string& hostPath, std::string& winPath) const;

  // The current folder as a full path: the one SetCurrentFolder() kept, else the process's own; false
  // when it cannot be had or mapped.
  bool CurrentFolder(TFullPath& folder) const;
  // Keeps `folder` (made by FullPath) as the current folder from now on, as SetCurrentDirectoryA sets it.
  void SetCurrentFolder(const TFullPath& folder);

 private:
  struct TDrive {
    char Letter;
    std::string Root;  // the physical host folder
    dev_t Dev = 0;     // and its identity when the table was read
    ino_t Ino = 0;
  };
  // The drive table read again from the folder dosdevices.
  const std::vector<TDrive>& ReadDrives() const;
  void CreateLayout();

  std::string FRoot;
  bool FReady = false;
  // The drive table as last read: DriveRoot() trusts an entry while its link still leads to the same
  // folder, and reads the table again when it does not or when the drive is not in it.
  mutable std::vector<TDrive> FDrives;
  // The current folder SetCurrentFolder() kept: its drive and components.
  bool FCurrentKept = false;
  char FCurrentDrive = 0;
  std::vector<std::string> FCurrentParts;
};

// The host path of a full path: its root and its components, exactly as named.
std::string JoinHost(const TFullPath& path);

}  // namespace platform::posix
