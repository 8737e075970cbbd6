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

}  // namespace

char32_t Cp1252ToUnicode(unsigned char c) { return cp1252::ToUnicode(c); }

std::string Cp1252ToUtf8(std::string_view text) { return cp1252::ToUtf8(text); }

bool Utf8ToCp1252(std::string_view utf8, std::string& text) { return cp1252::FromUtf8(utf8, text); }

unsigned char UpperCp1252(unsigned char c) { return cp1252::ToUpper(c); }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return cp1252::SameIgnoringCase(a, b); }

DWORD ParseWinPath(std::string_view path, TWinPath& result) {
  path = path.substr(0, path.find('\0'));
  if (path.empty()) return ErrPathNotFound;
  TWinPath parsed;
  if (HasDrivePrefix(path)) {
    parsed.Drive = static_cast<char>(UpperCp1252(static_cast<unsigned char>(path[0])));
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
