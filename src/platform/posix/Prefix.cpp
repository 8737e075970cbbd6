#include "platform/posix/Prefix.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/Cp1252.h"
#include "platform/posix/Names.h"
#include "platform/posix/Sys.h"

namespace platform::posix {

namespace {

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string HomeFolder() {
  if (const char* home = NonEmptyEnv("HOME")) return home;
  std::string home;
  return sys::HomeOf(sys::Getuid(), home) ? home : "/";
}

// mkdir -p: every missing level of an absolute or relative host path.
bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string level = path.substr(0, pos);
    if (sys::Mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return sys::Stat(path.c_str(), st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDriveLink(const char* name) { return name[0] >= 'a' && name[0] <= 'z' && name[1] == ':' && name[2] == '\0'; }

// The physical folder a drive link leads to, with its identity; empty when it leads to no folder.
std::string RealFolder(const std::string& path, struct stat& st) {
  std::string real = sys::Realpath(path.c_str());
  if (real.empty()) return {};
  if (sys::Stat(real.c_str(), st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return real;
}

std::string DriveLink(const std::string& root, char letter) {
  return root + "/dosdevices/" + static_cast<char>(letter - 'A' + 'a') + ":";
}

// The rest of `path` below `root` when `root` holds it at a component boundary.
bool Below(const std::string& path, const std::string& root, std::string& rest) {
  if (path.empty() || path[0] != '/') return false;  // only absolute host paths lie on a drive
  if (root == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest.clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  rest = path.substr(root.size() + 1);
  return true;
}

std::string CurrentHostFolder() { return sys::Getcwd(); }

}  // namespace

namespace {

// A relative prefix names a folder against the current folder at start-up; kept relative, it would name
// another one once the start action changes into the target. "." levels go; ".." stays for the system.
std::string AbsoluteFolder(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') {
    const std::string cwd = CurrentHostFolder();
    if (cwd.empty()) return path;  // no current folder to hold it: every drive stays unmapped
    absolute = cwd + "/" + path;
  }
  std::string clean;
  for (size_t start = 0; start < absolute.size();) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string_view name = std::string_view(absolute).substr(start, end - start);
    if (!name.empty() && name != ".") {
      clean += '/';
      clean += name;
    }
    start = end + 1;
  }
  return clean.empty() ? "/" : clean;
}

}  // namespace

TPrefix::TPrefix(std::string root) : FRoot(AbsoluteFolder(root)) { CreateLayout(); }

std::string TPrefix::DefaultRoot() {
  if (const char* prefix = NonEmptyEnv("SETUP_PREFIX")) return prefix;
  // A user who names a Wine prefix runs the Windows product there: the program installs where the Windows
  // program, started with `wine` in that environment, would.
  if (const char* wine = NonEmptyEnv("WINEPREFIX")) return wine;
  const char* data = NonEmptyEnv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid by its own rules and is ignored.
  const std::string base = data != nullptr && data[0] == '/' ? data : HomeFolder() + "/.local/share";
  return base + "/amvo-setup";
}

void TPrefix::CreateLayout() {
  const std::string devices = FRoot + "/dosdevices";
  struct stat st {};
  if (sys::Lstat(devices.c_str(), st) == 0) {
    FReady = S_ISDIR(st.st_mode);
    return;
  }
  // The drive table is made last, so a half-made prefix is completed on the next start.
  const std::string staging = FRoot + "/dosdevices.new";
  // A fresh Windows has its Program Files folder, which the registry store names from the start.
  FReady = MakeFolders(FRoot + "/drive_c/Program Files") && MakeFolders(staging) &&
           (sys::Symlink("../drive_c", (staging + "/c:").c_str()) == 0 || errno == EEXIST) &&
           (sys::Symlink("/", (staging + "/z:").c_str()) == 0 || errno == EEXIST) &&
           (sys::Rename(staging.c_str(), devices.c_str()) == 0 || sys::Lstat(devices.c_str(), st) == 0);
}

const std::vector<TPrefix::TDrive>& TPrefix::ReadDrives() const {
  FDrives.clear();
  const std::string devices = FRoot + "/dosdevices";
  std::vector<std::string> names;
  if (!sys::ListFolder(devices.c_str(), names)) return FDrives;
  for (const std::string& name : names) {
    if (!IsDriveLink(name.c_str())) continue;
    struct stat st {};
    std::string root = RealFolder(devices + "/" + name, st);
    if (!root.empty())
      FDrives.push_back({static_cast<char>(name[0] - 'a' + 'A'), std::move(root), st.st_dev, st.st_ino});
  }
  return FDrives;
}

DWORD TPrefix::DriveRoot(char drive, std::string& hostRoot) const {
  const auto letter = static_cast<char>(cp1252::ToUpper(static_cast<unsigned char>(drive)));
  if (!FReady || letter < 'A' || letter > 'Z') return ErrPathNotFound;
  // The link still leading to the folder it led to when the table was read: the table holds its root.
  struct stat st {};
  const bool linked = sys::Stat(DriveLink(FRoot, letter).c_str(), st) == 0;
  if (!linked) return ErrPathNotFound;
  for (int pass = 0; pass < 2; ++pass) {
    for (const TDrive& known : pass == 0 ? FDrives : ReadDrives()) {
      if (known.Letter != letter || known.Dev != st.st_dev || known.Ino != st.st_ino) continue;
      hostRoot = known.Root;
      return ErrSuccess;
    }
  }
  return ErrPathNotFound;
}

void TPrefix::SetCurrentFolder(const TFullPath& folder) {
  FCurrentKept = true;
  FCurrentDrive = folder.Drive;
  FCurrentParts = folder.Parts;
}

bool TPrefix::CurrentFolder(TFullPath& folder) const {
  if (FCurrentKept) {
    folder = TFullPath{};
    folder.Drive = FCurrentDrive;
    folder.Parts = FCurrentParts;
    return DriveRoot(folder.Drive, folder.HostRoot) == ErrSuccess;
  }
  const std::string host = CurrentHostFolder();
  std::string win;
  if (host.empty() || !ToWindows(host, win)) return false;
  TWinPath parsed;
  if (ParseWinPath(win, parsed) != ErrSuccess) return false;
  folder = TFullPath{};
  folder.Drive = parsed.Drive;
  folder.Parts = std::move(parsed.Parts);
  return DriveRoot(folder.Drive, folder.HostRoot) == ErrSuccess;
}

DWORD TPrefix::FullPath(const std::string& winPath, TFullPath& result) const {
  TWinPath parsed;
  if (const DWORD error = ParseWinPath(winPath, parsed); error != ErrSuccess) return error;
  TFullPath full;
  std::string cwdRoot;
  if (parsed.Kind != TPathKind::Absolute) {
    TFullPath cwd;
    if (!CurrentFolder(cwd)) return ErrPathNotFound;
    full.Drive = parsed.Drive != 0 ? parsed.Drive : cwd.Drive;
    const bool startsAtCwd =
        parsed.Kind == TPathKind::Relative || (parsed.Kind == TPathKind::DriveRelative && parsed.Drive == cwd.Drive);
    if (startsAtCwd) full.Parts = std::move(cwd.Parts);
    if (full.Drive == cwd.Drive) cwdRoot = std::move(cwd.HostRoot);
  } else {
    full.Drive = parsed.Drive;
  }
  for (std::string& part : parsed.Parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!full.Parts.empty()) full.Parts.pop_back();
      continue;
    }
    full.Parts.push_back(std::move(part));
  }
  full.TrailingSeparator = parsed.TrailingSeparator;
  full.Literal = parsed.Literal;
  // The current folder's drive root was just looked up.
  if (!cwdRoot.empty()) full.HostRoot = std::move(cwdRoot);
  else if (const DWORD error = DriveRoot(full.Drive, full.HostRoot); error != ErrSuccess) return error;
  result = std::move(full);
  return ErrSuccess;
}

std::string JoinHost(const TFullPath& path) {
  std::string host = path.HostRoot;
  for (const std::string& part : path.Parts) {
    if (host.empty() || host.back() != '/') host += '/';
    host += cp1252::ToUtf8(part);
  }
  return host;
}

DWORD TPrefix::ToHost(const std::string& winPath, std::string& hostPath) const {
  TFullPath full;
  if (const DWORD error = FullPath(winPath, full); error != ErrSuccess) return error;
  hostPath = JoinHost(full);
  return ErrSuccess;
}

namespace {

// True when the 1252 component `name` comes back unchanged from a Windows path: not "." or "..", no
// separator or character Windows refuses, and none of the final dots or blanks it drops (a folder "cd."
// would lead to the folder "cd", "a\b" to "a" and "b").
bool ComponentRoundTrips(const std::string& name, bool isLast) {
  if (name.empty() || name == "." || name == "..") return false;
  TWinPath parsed;
  if (ParseWinPath(isLast ? name : name + "\\x", parsed) != ErrSuccess || parsed.Kind != TPathKind::Relative)
    return false;
  const size_t expected = isLast ? 1 : 2;
  return parsed.Parts.size() == expected && parsed.Parts.front() == name;
}

}  // namespace

bool TPrefix::ToWindows(const std::string& hostPath, std::string& winPath) const {
  const TDrive* best = nullptr;
  std::string bestRest;
  for (const TDrive& drive : ReadDrives()) {
    std::string rest;
    if (Below(hostPath, drive.Root, rest) && (best == nullptr || drive.Root.size() > best->Root.size())) {
      best = &drive;
      bestRest = std::move(rest);
    }
  }
  if (best == nullptr) {
    // On no drive: the path shows in the device namespace as "\\?\unix\...", where no lookup finds it,
    // so nothing is looked up in the current folder (as an empty name would be) in its place.
    winPath = "\\\\?\\unix";
    for (size_t start = 0; start < hostPath.size();) {
      size_t end = hostPath.find('/', start);
      if (end == std::string::npos) end = hostPath.size();
      std::string name;
      if (end > start && !cp1252::FromUtf8(std::string_view(hostPath).substr(start, end - start), name)) name = "?";
      if (!name.empty()) winPath += "\\" + name;
      start = end + 1;
    }
    return false;
  }
  // Every component must map to a Windows name that maps back to it; one that cannot shows as '?', which
  // no Windows path holds, so nothing is ever looked up in another folder than the host path names.
  bool exact = true;
  std::string win = std::string(1, best->Letter) + ":\\";
  size_t start = 0;
  // A final separator is an empty last name: "x/" is not the folder "x" for a round trip.
  const bool trailing = hostPath.size() > 1 && hostPath.back() == '/';
  while (start < bestRest.size() || (trailing && start == bestRest.size())) {
    size_t end = bestRest.find('/', start);
    if (end == std::string::npos) end = bestRest.size();
    std::string name;
    if (!cp1252::FromUtf8(std::string_view(bestRest).substr(start, end - start), name) ||
        !ComponentRoundTrips(name, end == bestRest.size())) {
      name.assign(1, '?');
      exact = false;
    }
    if (win.back() != '\\') win += '\\';
    win += name;
    start = end + 1;
  }
  winPath = std::move(win);
  return exact;
}

}  // namespace platform::posix
