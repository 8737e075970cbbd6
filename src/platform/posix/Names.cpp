#include "platform/posix/Names.h"

#include "platform/Cp1252.h"

#include <array>
#include <cstring>

namespace platform::posix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsInvalidNameChar(unsigned char c) { return (c >= 1 && c <= 31) || std::strchr("<>:\"|?*", c) != nullptr; }

// Windows trims a component that a separator follows by one final dot, and the last component of a path
// by all its final dots and blanks ("a. " names "a"; "a. \b" keeps the blank).
std::string TrimComponent(std::string_view raw, bool isLast) {
  if (raw == "." || raw == "..") return std::string(raw);
  size_t n = raw.size();
  if (isLast) {
    while (n > 0 && (raw[n - 1] == '.' || raw[n - 1] == ' ')) --n;
  } else if (n > 0 && raw[n - 1] == '.') {
    --n;
  }
  return std::string(raw.substr(0, n));
}

bool HasDrivePrefix(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

enum class TDevicePrefix { None, Literal, Device };

// "\\?\" hands the rest to the file system as it is written (no parsing: only "\" separates, no dot or
// blank is trimmed, no device name is a device); "\\.\" names the same objects and is parsed as usual.
TDevicePrefix DevicePrefix(std::string_view path) {
  if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || !IsSeparator(path[3])) {
    return TDevicePrefix::None;
  }
  if (path[2] == '?' && path.substr(0, 4) == "\\\\?\\") return TDevicePrefix::Literal;
  return path[2] == '.' ? TDevicePrefix::Device : TDevicePrefix::None;
}

// The components of a path given with "\\?\", each exactly as written. An empty component, "." or ".."
// has no name on a disk, and "/" is no character of one.
DWORD ParseLiteral(std::string_view rest, TWinPath& parsed) {
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (end == rest.size() - 1) parsed.TrailingSeparator = true;
    if (part.empty() || part == "." || part == "..") return ErrInvalidName;
    for (char ch : part) {
      if (ch == '/' || IsInvalidNameChar(static_cast<unsigned char>(ch))) return ErrInvalidName;
    }
    parsed.Parts.emplace_back(part);
    start = end + 1;
  }
  return ErrSuccess;
}

}  // namespace

DWORD ParseWinPath(std::string_view path, TWinPath& result) {
  path = path.substr(0, path.find('\0'));
  if (path.empty()) return ErrPathNotFound;
  TWinPath parsed;
  if (const TDevicePrefix prefix = DevicePrefix(path); prefix != TDevicePrefix::None) {
    path.remove_prefix(4);
    // Another object of the namespace than a drive's folders: a network share, or no file at all.
    if (path.size() >= 4 && cp1252::SameIgnoringCase(path.substr(0, 3), "UNC") && IsSeparator(path[3]))
      return ErrBadNetPath;
    if (!HasDrivePrefix(path) || (path.size() > 2 && !IsSeparator(path[2]))) return ErrPathNotFound;
    if (prefix == TDevicePrefix::Literal) {
      parsed.Kind = TPathKind::Absolute;
      parsed.Literal = true;
      parsed.Drive = static_cast<char>(cp1252::ToUpper(static_cast<unsigned char>(path[0])));
      parsed.TrailingSeparator = path.size() <= 3;
      if (path.size() > 2 && path[2] != '\\') return ErrInvalidName;
      if (const DWORD error = ParseLiteral(path.substr(std::min<size_t>(path.size(), 3)), parsed); error != ErrSuccess)
        return error;
      result = std::move(parsed);
      return ErrSuccess;
    }
    if (path.size() == 2) {  // the volume itself: as near as a path comes to it is the drive's root
      parsed.Kind = TPathKind::Absolute;
      parsed.Drive = static_cast<char>(cp1252::ToUpper(static_cast<unsigned char>(path[0])));
      parsed.TrailingSeparator = true;
      result = std::move(parsed);
      return ErrSuccess;
    }
  }
  if (HasDrivePrefix(path)) {
    parsed.Drive = static_cast<char>(cp1252::ToUpper(static_cast<unsigned char>(path[0])));
    path.remove_prefix(2);
    parsed.Kind = !path.empty() && IsSeparator(path[0]) ? TPathKind::Absolute : TPathKind::DriveRelative;
  } else if (IsSeparator(path[0])) {
    if (path.size() >= 2 && IsSeparator(path[1])) return ErrBadNetPath;
    parsed.Kind = TPathKind::Rooted;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view raw = path.substr(start, end - start);
    const bool isLast = end == path.size();
    for (char ch : raw) {
      if (IsInvalidNameChar(static_cast<unsigned char>(ch))) return ErrInvalidName;
    }
    // Only "." and ".." are the folder and its parent. Three dots before a separator would become ".." by
    // the trimming of one dot: that is no way up but a name no folder can have, refused as Wine refuses
    // it; four dots or more lose one and stay a name ("....\x" leads into "...", wherever that is).
    if (!isLast && raw == "...") return ErrInvalidName;
    std::string part = TrimComponent(raw, isLast);
    const bool vanished = part.empty() && !raw.empty();
    if (!part.empty()) parsed.Parts.push_back(std::move(part));
    if (isLast) parsed.TrailingSeparator = vanished || (raw.empty() && end > 0);
    start = end + 1;
  }
  result = std::move(parsed);
  return ErrSuccess;
}

}  // namespace platform::posix
