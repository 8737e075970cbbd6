// The desktop's view of the groups: each item of a group becomes an XDG desktop entry that starts its
// program through Wine in the prefix, and each document type the registry gives one of those programs
// becomes a shared-mime-info type that opens with that entry. Program Manager's groups are what a user
// sees on Windows; these files are what a Linux desktop shows for them.
//
// What goes where, below the data home ($XDG_DATA_HOME, else ~/.local/share):
//   applications/amvo-setup/<GROUP>/<TITLE>.desktop   one entry per item, a folder per group
//   applications/mimeapps.list                        [Default Applications]: each type to its entry
//   mime/packages/amvo-setup-<class>.xml              one type per registry class, a glob per extension
//   icons/hicolor/<N>x<N>/apps/<entry>.png            the item's icon, from its icon file
//   icons/hicolor/<N>x<N>/mimetypes/<type icon>.png   the type's icon (its DefaultIcon)
// Every name of ours begins with "amvo-setup", so the desktop's files are found and removed by that name.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ProgmanGroups.h"

namespace platform::posix {
struct TRegStore;
}

namespace progman {

// ${XDG_DATA_HOME:-$HOME/.local/share}; a relative XDG_DATA_HOME is invalid by its own rules and ignored.
std::string DesktopDataHome();

// A Windows command line as its program and arguments (1252). A quoted program ends at its closing quote;
// an unquoted one at the first blank after which `exists` finds a file, as Windows tries them, else at the
// first blank (the whole line when it ends in ".exe"). Arguments follow Windows' rules for quotes and
// backslashes.
struct TCommandLine {
  std::string Program;
  std::vector<std::string> Args;
};
TCommandLine SplitCommandLine(const std::string& line, const std::function<bool(const std::string&)>& exists);

// A document type as the registry has it (HKEY_CLASSES_ROOT): an extension, the class it names, the class's
// description, its DefaultIcon and its open command (1252).
struct TDocumentType {
  std::string Extension;
  std::string Class;
  std::string Description;
  std::string Icon;
  std::string Command;
};
// Every type of the store with an open command, in the order of the extensions' upcased names: those of
// HKEY_CLASSES_ROOT first, then those only the 32-bit view of a 64-bit Wine prefix has (Wow6432Node).
std::vector<TDocumentType> DocumentTypes(const platform::posix::TRegStore& store);
// The same from the prefix's store file; none when it cannot be read.
std::vector<TDocumentType> DocumentTypes(const std::string& prefix);

// The texts of the files, for a check of their form.
std::string DesktopFileId(const std::string& group, const std::string& title);  // amvo-setup-G-T.desktop
// An argument of an Exec line, quoted and escaped as the Desktop Entry rules want; nullopt for a text no
// entry can carry (a control character, not UTF-8).
std::optional<std::string> ExecArgument(const std::string& utf8);

class TDesktop {
 public:
  TDesktop(std::string prefix, std::string dataHome);
  // Waits, a bounded while, for the desktop's tools it started.
  ~TDesktop();
  TDesktop(const TDesktop&) = delete;
  TDesktop& operator=(const TDesktop&) = delete;

  // Brings the desktop in line with the groups and the types: writes what is missing or different, each
  // file atomically, and removes the files of ours that no item or type needs any more; then starts
  // update-desktop-database and update-mime-database where they are installed and something changed,
  // without waiting for them (the stand-in serves on meanwhile). False when a file could not be written
  // or removed.
  bool Sync(const std::vector<TProgmanGroup>& groups, const std::vector<TDocumentType>& types);
  // Reaps the tools that ended; starts again one whose folder changed while it ran.
  void Poll();

 private:
  struct TTool {
    const char* Name;
    const char* Folder;  // below the data home, its argument
    bool Pending = false;
    pid_t Pid = -1;
  };
  bool Busy() const;

  std::string FPrefix;    // host path, absolute
  std::string FDataHome;  // host path
  TTool FTools[2] = {{"update-desktop-database", "applications"}, {"update-mime-database", "mime"}};
};

}  // namespace progman
