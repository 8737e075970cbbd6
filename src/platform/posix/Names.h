// The parsing of a Windows path into its drive and components (the code page, its UTF-8 form and the case
// rule of names are platform/Cp1252.h's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

enum class TPathKind {
  Absolute,       // C:\a\b
  DriveRelative,  // C:a  (against that drive's current folder)
  Rooted,         // \a   (on the current drive)
  Relative        // a\b
};

struct TWinPath {
  TPathKind Kind = TPathKind::Relative;
  char Drive = 0;  // upper-case drive letter; 0 when the path names none
  // The components as the system sees them: empty ones gone, trailing dots and blanks dropped; "." and ".."
  // are kept here and resolved against the folder the path starts from.
  std::vector<std::string> Parts;
  // The path ended in a separator (or its last component vanished by the trimming): it names a folder,
  // never a file.
  bool TrailingSeparator = false;
  // Given with "\\?\": the components are exactly as written and no name is a device.
  bool Literal = false;
};

// Splits a 1252 path at `\` and `/`. The text ends at its first zero byte, as the C string the Windows call
// receives does. "\\.\C:\x" is "C:\x"; "\\?\C:\x" is too, with parsing turned off (only `\` separates,
// nothing is trimmed, "." and ".." are no names). Results: 0; ErrPathNotFound for an empty path or another
// object of that namespace than a drive; ErrInvalidName for a component holding < > : " | ? * or a control
// character (the drive letter's colon aside); ErrBadNetPath for a network path.
DWORD ParseWinPath(std::string_view path, TWinPath& result);

}  // namespace platform::posix
