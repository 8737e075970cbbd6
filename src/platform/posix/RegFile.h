// The registry store in memory and its file form: REGEDIT4 text in code page 1252, the form `regedit /S`
// imports. The file is bytes; names and data are 1252 bytes and are never converted.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

struct TRegValue {
  std::string Name;  // as created; "" is the key's default value
  DWORD Type = RegNone;
  std::string Data;  // the exact bytes
  bool operator==(const TRegValue&) const = default;
};

// One key with its subkeys and values, each found by its upcased name and keeping the case it was
// created with.
class TRegKey {
 public:
  explicit TRegKey(std::string name = {}) : Name(std::move(name)) {}
  ~TRegKey();  // iterative: a key of any depth goes without deep recursion
  TRegKey(TRegKey&&) = default;
  TRegKey& operator=(TRegKey&&) = default;

  std::string Name;

  TRegKey* FindSubkey(std::string_view name);
  const TRegKey* FindSubkey(std::string_view name) const;
  // The subkey of that name, created when missing (`created` tells which).
  TRegKey& ProvideSubkey(std::string_view name, bool& created);
  const TRegValue* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, DWORD type, std::string data);

  const std::map<std::string, std::unique_ptr<TRegKey>>& Subkeys() const { return FSubkeys; }
  const std::map<std::string, TRegValue>& Values() const { return FValues; }

  bool operator==(const TRegKey& other) const;  // iterative too

 private:
  std::map<std::string, std::unique_ptr<TRegKey>> FSubkeys;
  std::map<std::string, TRegValue> FValues;
};

inline constexpr const char* RegRootLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr const char* RegRootCurrentUser = "HKEY_CURRENT_USER";

// The whole store: its top key holds the roots HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. HKEY_CLASSES_ROOT
// is HKEY_LOCAL_MACHINE\Software\Classes, so it has no root of its own.
struct TRegStore {
  TRegKey Top;
  TRegStore();  // both roots, nothing else
  bool operator==(const TRegStore& other) const { return Top == other.Top; }
};

// What a fresh Windows holds and the setup program reads back: Software\Classes and ProgramFilesDir.
TRegStore FreshRegStore();

struct TRegParseResult {
  bool Clean = true;                  // every line was understood
  std::vector<std::string> Problems;  // "line N: ..." for each line that was not
};

// Reads a store file. Lines that cannot be read are reported and skipped, the rest is kept; a file without
// the REGEDIT4 header yields nothing. Never throws on malformed input. A key line beyond the limits above
// is a problem and makes no key, so the store never grows deeper than they allow.
TRegParseResult ParseRegFile(std::string_view text, TRegStore& store);

// The file form of the store; ParseRegFile of it gives the same store back. A key with no values of its
// own but with subkeys gets no line: the lines of its subkeys make it again. So the text grows with the
// store, not with the depth of its keys times their number. Iterative: any depth formats.
std::string FormatRegFile(const TRegStore& store);

// A name the file form can carry: no line breaks (a key name also no backslash, which separates levels).
bool RegNameStorable(std::string_view name);

// Windows' own limits on keys: a key's name holds at most 255 characters, and a tree is at most 512 levels
// deep (counted below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, where HKEY_CLASSES_ROOT is two levels
// down). A store file beyond them is damaged, and the service never makes a store beyond them.
inline constexpr std::size_t RegMaxKeyName = 255;
inline constexpr std::size_t RegMaxKeyDepth = 512;

}  // namespace platform::posix
