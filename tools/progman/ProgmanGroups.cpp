/*
 * Keeps program groups as text files, one per group, and changes them by command. Execute picks a
 * handler by the command's name; a handler that edits a group loads its file, changes the copy in
 * memory and writes the whole group back. Between commands the object remembers just its folder,
 * the current group's name and the exit flag. Items are reached through the current group, so
 * CreateGroup or ShowGroup has to succeed before AddItem or DeleteItem can. Format and Parse
 * describe the same file form and have to change together, as do Escape and Unescape.
 */
#include "ProgmanGroups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/Cp1252.h"
#include "platform/posix/DdeWire.h"
#include "platform/posix/Sys.h"
#include "platform/posix/SysFiles.h"

namespace progman {

namespace cp1252 = platform::cp1252;

std::string GroupFileName(const std::string& name) {
  std::string file = platform::posix::DdeSocketName(name);  // the same safe spelling as service sockets
  // An empty result is passed on without the extension, since callers test for empty to refuse a
  // name.
  return file.empty() ? file : file + ".grp";
}

namespace {

// --------------------------------------------------------------------------------------- file form

std::string Escape(const std::string& text) {
  // Line breaks must not survive in a value, because Parse cuts the file at each one. The
  // backslash is escaped too, so that C:\new is stored as C:\\new and does not come back with a
  // line break in it.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    // Any other escaped character stands for itself, which is also how a doubled backslash becomes
    // one.
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
  }
  return out;
}

std::string Format(const TProgmanGroup& group) {
  // Name has to come first and the three group lines before any item, or Parse refuses the file.
  std::string out =
      "Name=" + Escape(group.Name) + "\nPath=" + Escape(group.Path) + "\nShow=" + Escape(group.Show) + "\n";
  for (const TProgmanItem& item : group.Items)
    out += "Item\nTitle=" + Escape(item.Title) + "\nCommand=" + Escape(item.Command) + "\nIcon=" + Escape(item.Icon) +
           "\n";
  return out;
}

// The group a file holds, or nothing when the file is not one we wrote: its first line names the group,
// Path and Show come before the items, every item begins with "Item", and every line ends with a line break.
std::optional<TProgmanGroup> Parse(const std::string& text) {
  // The required final line break also guarantees that the search for a line's end in the loop
  // below always finds one.
  if (!text.starts_with("Name=") || !text.ends_with('\n')) return std::nullopt;
  TProgmanGroup group;
  bool named = false, pathed = false, shown = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == "Item") {
      group.Items.emplace_back();
      continue;
    }
    // The first equals sign splits the line, so a value may hold more of them: Path=a=b gives the
    // key Path and the value a=b.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, eq), value = Unescape(line.substr(eq + 1));
    // Accepts a group line once and only before the first item; a repeated or late one makes the
    // whole file invalid.
    auto once = [&](bool& seen, std::string& field) {
      if (seen || !group.Items.empty()) return false;
      seen = true;
      field = value;
      return true;
    };
    // An item's keys are tried only when an item has begun, so back() never runs on an empty list.
    // Within an item they may be missing or come in any order, and a repeated one overwrites the
    // earlier value.
    bool known = false;
    if (key == "Name") known = once(named, group.Name);
    else if (key == "Path") known = once(pathed, group.Path);
    else if (key == "Show") known = once(shown, group.Show);
    else if (group.Items.empty()) known = false;
    else if (key == "Title") known = (group.Items.back().Title = value, true);
    else if (key == "Command") known = (group.Items.back().Command = value, true);
    else if (key == "Icon") known = (group.Items.back().Icon = value, true);
    if (!known) return std::nullopt;
  }
  return group;
}

std::optional<TProgmanGroup> ReadGroupFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Parse({std::istreambuf_iterator<char>(in), {}});
}

// The title Program Manager gives an item without one: the program's file name without its extension.
std::string DefaultTitle(const std::string& commandLine) {
  // For C:\APP\EDIT.EXE /n the cut at the blank leaves C:\APP\EDIT.EXE, the cut after the last
  // separator EDIT.EXE, and the cut at the last dot EDIT. A part that is not found leaves the text
  // whole.
  std::string program = commandLine.substr(0, commandLine.find(' '));
  program = program.substr(program.find_last_of("\\/:") == std::string::npos ? 0 : program.find_last_of("\\/:") + 1);
  return program.substr(0, program.rfind('.'));
}

}  // namespace

bool WriteAtomically(const std::string& folder, const std::string& file, const std::string& text) {
  platform::posix::sys::TReplacement replacement;
  // Commit is reached only after every byte was written, so a failed write does not replace the
  // existing file.
  return replacement.Begin(folder + "/" + file, 0644) == 0 &&
         platform::posix::sys::WriteAll(replacement.Fd(), text.data(), text.size()) && replacement.Commit() == 0;
}

// ------------------------------------------------------------------------------------- TProgmanGroups

TProgmanGroups::TProgmanGroups(const std::string& prefix) : FFolder(prefix + "/progman") {}

std::optional<TProgmanGroup> TProgmanGroups::Load(const std::string& name) const {
  std::string file = GroupFileName(name);
  if (file.empty()) return std::nullopt;
  // A file edited into another group's, or damaged, is no group of this name: the next change replaces it.
  auto group = ReadGroupFile(FFolder + "/" + file);
  if (!group || !cp1252::SameIgnoringCase(group->Name, name)) return std::nullopt;
  return group;
}

bool TProgmanGroups::Save(const TProgmanGroup& group) const {
  std::string file = GroupFileName(group.Name);
  if (file.empty()) return false;
  // The result is not checked: the folder usually exists already, and if it could not be made the
  // write below fails and reports it.
  mkdir(FFolder.c_str(), 0700);
  return WriteAtomically(FFolder, file, Format(group));
}

std::vector<TProgmanGroup> TProgmanGroups::All() const {
  std::vector<std::string> files;
  if (DIR* dir = opendir(FFolder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.front() != '.' && name.ends_with(".grp")) files.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order, so sorting keeps the result the same from call to call.
  std::sort(files.begin(), files.end());
  std::vector<TProgmanGroup> groups;
  for (const std::string& file : files) {
    auto group = ReadGroupFile(FFolder + "/" + file);
    // A file copied or renamed by hand no longer matches the name inside it and is left out, so
    // one group is not returned twice.
    if (group && GroupFileName(group->Name) == file) groups.push_back(std::move(*group));
  }
  return groups;
}

bool TProgmanGroups::CreateGroup(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || GroupFileName(args[0]).empty()) return false;
  // An existing group keeps its items, its Show value and the spelling of its name; its Path
  // changes only when a second argument is given.
  TProgmanGroup group = Load(args[0]).value_or(TProgmanGroup{args[0], "", "", {}});  // an existing one is kept
  if (args.size() == 2) group.Path = args[1];
  FCurrent = args[0];
  return Save(group);
}

bool TProgmanGroups::AddItem(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return false;
  // With no current group the name is empty, Load finds nothing and the command fails.
  auto group = Load(FCurrent);
  if (!group) return false;
  TProgmanItem item{args.size() > 1 && !args[1].empty() ? args[1] : DefaultTitle(args[0]), args[0],
                    args.size() > 2 ? args[2] : ""};
  auto same = std::find_if(group->Items.begin(), group->Items.end(),
                           [&item](const TProgmanItem& i) { return cp1252::SameIgnoringCase(i.Title, item.Title); });
  // Replacing in place keeps the item's position in the group.
  if (same != group->Items.end()) *same = item;  // an item of the same title is replaced
  else group->Items.push_back(item);
  return Save(*group);
}

bool TProgmanGroups::ShowGroup(const std::vector<std::string>& args) {
  if (args.size() != 2) return false;
  auto group = Load(args[0]);
  if (!group) return false;
  FCurrent = args[0];
  group->Show = args[1];
  return Save(*group);
}

bool TProgmanGroups::DeleteGroup(const std::vector<std::string>& args) {
  if (args.size() != 1 || GroupFileName(args[0]).empty()) return false;
  // Items can't be added after this until another group is created or shown.
  if (cp1252::SameIgnoringCase(args[0], FCurrent)) FCurrent.clear();
  // The file is removed without being parsed, so a damaged one can be deleted too; a group without
  // a file gives false.
  return unlink((FFolder + "/" + GroupFileName(args[0])).c_str()) == 0;
}

bool TProgmanGroups::DeleteItem(const std::vector<std::string>& args) {
  auto group = Load(FCurrent);
  if (args.size() != 1 || !group) return false;
  // Holds the number of items removed; when it is zero the file is not rewritten and the command
  // fails.
  auto kept = std::erase_if(group->Items, [&args](const TProgmanItem& i) { return cp1252::SameIgnoringCase(i.Title, args[0]); });
  return kept > 0 && Save(*group);
}

bool TProgmanGroups::Execute(const TProgmanCommand& command) {
  const std::string& name = command.Name;
  const auto& args = command.Args;
  if (cp1252::SameIgnoringCase(name, "CreateGroup")) return CreateGroup(args);
  if (cp1252::SameIgnoringCase(name, "AddItem")) return AddItem(args);
  if (cp1252::SameIgnoringCase(name, "ShowGroup")) return ShowGroup(args);
  if (cp1252::SameIgnoringCase(name, "DeleteGroup")) return DeleteGroup(args);
  if (cp1252::SameIgnoringCase(name, "DeleteItem")) return DeleteItem(args);
  // Nothing needs reloading, as each Load reads the file afresh; a named group only has to be
  // readable.
  if (cp1252::SameIgnoringCase(name, "Reload")) return args.size() <= 1 && (args.empty() || Load(args[0]).has_value());
  if (cp1252::SameIgnoringCase(name, "ExitProgman")) return FExitRequested = args.size() <= 1;
  return false;
}

namespace {

// A name or command as the listing shows it: one line, nothing a terminal acts on. Control characters and
// the five bytes 1252 leaves undefined (C1 controls once converted) are written \xHH; a group's first
// blank too, so that a group line never looks like an item line. A backslash is doubled only before "x"
// or another backslash, so a Windows path reads as it is and the listing still reads back one way.
std::string Listed(const std::string& text1252, bool groupLine) {
  static const char digits[] = "0123456789ABCDEF";
  // Takes a position instead of a character, because the blank counts only at the start of a group
  // line: " Games" is listed as \x20Games.
  auto escaped = [&](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text1252[i]);
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D ||
           (groupLine && i == 0 && c == ' ');
  };
  std::string out;
  for (std::size_t i = 0; i < text1252.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text1252[i]);
    if (escaped(i)) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else if (c == '\\') {
      // A following byte that will itself be escaped counts as well, since its escape starts with
      // a backslash. A backslash and a tab give \\\x09; undoubled, \\x09 would read as a backslash
      // and the plain text x09.
      const bool beforeEscape =
          i + 1 < text1252.size() && (text1252[i + 1] == 'x' || text1252[i + 1] == '\\' || escaped(i + 1));
      out += beforeEscape ? "\\\\" : "\\";
    } else {
      out += cp1252::ToUtf8(text1252.substr(i, 1));
    }
  }
  return out;
}

}  // namespace

std::string ListGroups(const std::vector<TProgmanGroup>& groups) {
  std::string out;
  for (const TProgmanGroup& group : groups) {
    // A tab inside a title or command is listed as \x09, so the one real tab on an item line is
    // the separator.
    out += Listed(group.Name, true) + "\n";
    for (const TProgmanItem& item : group.Items)
      out += "  " + Listed(item.Title, false) + "\t" + Listed(item.Command, false) + "\n";
  }
  return out;
}

}  // namespace progman
