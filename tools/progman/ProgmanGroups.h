// Program Manager's groups, kept as one plain file per group in <prefix>/progman, and the commands that
// change them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ProgmanCommands.h"

namespace progman {

struct TProgmanItem {
  std::string Title;
  std::string Command;
  std::string Icon;
  bool operator==(const TProgmanItem&) const = default;
};

struct TProgmanGroup {
  std::string Name;
  std::string Path;
  std::string Show;
  std::vector<TProgmanItem> Items;
};

// The file name of a group: its upcased name with every byte outside [A-Z0-9_-] written %XX, so that no
// name leaves the folder ("/", "..", zero bytes) and names differing in case share one group, as in Program
// Manager. Empty for a name that cannot have a file (empty or too long).
std::string GroupFileName(const std::string& name);

class TProgmanGroups {
 public:
  explicit TProgmanGroups(const std::string& prefix);

  // Carries out one command; false when it is unknown, has the wrong arguments or could not be done.
  bool Execute(const TProgmanCommand& command);
  bool ExitRequested() const { return FExitRequested; }

  // The group of that name (in any case). A file that does not read as a group, or holds another group
  // than its name says (edited by hand, damaged), is no group: the next CreateGroup replaces it.
  std::optional<TProgmanGroup> Load(const std::string& name) const;
  std::vector<TProgmanGroup> All() const;  // sorted by file name; the files that are no group left out

 private:
  bool CreateGroup(const std::vector<std::string>& args);
  bool AddItem(const std::vector<std::string>& args);
  bool ShowGroup(const std::vector<std::string>& args);
  bool DeleteGroup(const std::vector<std::string>& args);
  bool DeleteItem(const std::vector<std::string>& args);
  bool Save(const TProgmanGroup& group) const;

  std::string FFolder;
  std::string FCurrent;  // the group AddItem adds to: the one last created or shown
  bool FExitRequested = false;
};

// Writes `text` to folder/file in one move: under a temporary name first, synced, then renamed over it.
bool WriteAtomically(const std::string& folder, const std::string& file, const std::string& text);

// The listing of `progman --list`: each group's name, then its items indented, title TAB command; every
// group, each on its own line whatever its name holds (see Listed in the source for the escapes).
std::string ListGroups(const std::vector<TProgmanGroup>& groups);

}  // namespace progman
