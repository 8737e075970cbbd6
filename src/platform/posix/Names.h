// Names at the host boundary: code page 1252 <-> UTF-8, the case rule of Windows names, and the parsing of
// a Windows path into its drive and components.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

// The Unicode character of one 1252 byte. The five bytes 1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D)
// stand for U+0081 .. U+009D, as Windows' own conversion maps them.
char32_t Cp1252ToUnicode(unsigned char c);

// A 1252 text as UTF-8: every byte becomes one character, so the conversion never fails.
std::string Cp1252ToUtf8(std::string_view text);

// A UTF-8 text as 1252. False when the text is not valid UTF-8 or holds a character 1252 cannot carry;
// such a host name has no Windows name and matches none.
bool Utf8ToCp1252(std::string_view utf8, std::string& text);

// The upper-case form Windows compares names in: the simple mapping of the character, where 1252 has it.
unsigned char UpperCp1252(unsigned char c);

// True when two 1252 names are the same name for Windows, which ignores case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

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
