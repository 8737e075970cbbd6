// Code page 1252 at the FLTK boundary: the library holds 1252 bytes, FLTK draws and edits UTF-8.
#pragma once

#include <string>

namespace vcl::fltk {

std::string Cp1252ToUtf8(const std::string& text);
// A character that 1252 cannot hold, and a broken UTF-8 sequence, become '?'.
std::string Utf8ToCp1252(const std::string& utf8);

// Offsets between the two forms of one text: a count of 1252 bytes (= characters) and a UTF-8 byte offset.
int Utf8OffsetOf(const std::string& text1252, int chars);
int CharsBefore(const std::string& utf8, int utf8Offset);

}  // namespace vcl::fltk
