// The registry store in memory and its file form: Wine's own registry file (`system.reg`, the keys of
// HKEY_LOCAL_MACHINE, written as Wine writes it), so that Wine reads what the layer writes and the layer
// reads and keeps what Wine wrote. An older store in REGEDIT4 text is read too, and saved in Wine's form.
//
// Names and string data are UTF-16, as Wine keeps them; the registry calls convert to and from code page
// 1252 at their boundary. Every key and value that was read and not changed goes back to the file as the
// very lines it came from, so a foreign store survives byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinServices.h"

namespace platform::posix {

struct TRegValue {
  std::u16string Name;  // as created; empty is the key's default value
  DWORD Type = RegNone;
  std::string Data;  // the exact bytes (strings in UTF-16LE, as Wine holds them)
  std::string Raw;   // the file's own lines for it (with their line ends), empty once changed
  bool operator==(const TRegValue& other) const {
    return Name == other.Name && Type == other.Type && Data == other.Data;
  }
};

// One key with its subkeys and values, each found by its upcased name and keeping the case it was
// created with.
class TRegKey {
 public:
  explicit TRegKey(std::u16string name = {}) : Name(std::move(name)) {}
  ~TRegKey();  // iterative: a key of any depth goes without deep recursion
  TRegKey(TRegKey&&) = default;
  TRegKey& operator=(TRegKey&&) = default;

  std::u16string Name;
  // The key's own lines as read: the key line, its "#time=" line and any other line between it and the
  // values ("#class=", "#link", lines this layer does not know). Empty for a key made here.
  std::string RawHead;
  std::vector<std::string> Attributes;  // the head's lines other than the key line and "#time=", in order
  bool Listed = false;                  // the file had a line for it
  std::uint64_t Modified = 0;           // FILETIME of the last change, 0 when unknown

  TRegKey* FindSubkey(std::u16string_view name);
  const TRegKey* FindSubkey(std::u16string_view name) const;
  // 1252 names, as the program gives them.
  TRegKey* FindSubkey(std::string_view name);
  const TRegKey* FindSubkey(std::string_view name) const;
  // The subkey of that name, created when missing (`created` tells which).
  TRegKey& ProvideSubkey(std::u16string_view name, bool& created);
  TRegKey& ProvideSubkey(std::string_view name, bool& created);
  const TRegValue* FindValue(std::u16string_view name) const;
  const TRegValue* FindValue(std::string_view name) const;
  // Sets a value and marks the key changed (its line is written anew with the time of the change).
  void SetValue(std::u16string_view name, DWORD type, std::string data);
  void SetValue(std::string_view name, DWORD type, std::string data);
  // Marks the key changed now: a new key line and "#time=" when the store is saved.
  void Touch();
  bool Changed() const { return RawHead.empty(); }

  const std::map<std::u16string, std::unique_ptr<TRegKey>>& Subkeys() const { return FSubkeys; }
  const std::map<std::u16string, TRegValue>& Values() const { return FValues; }
  // For the reader: a value as the file holds it.
  void AddRead(TRegValue value);

  bool operator==(const TRegKey& other) const;  // names, values and subkeys; iterative too

 private:
  std::map<std::u16string, std::unique_ptr<TRegKey>> FSubkeys;
  std::map<std::u16string, TRegValue> FValues;
};

inline constexpr const char* RegRootLocalMachine = "HKEY_LOCAL_MACHINE";

// The whole store: its top key holds the one root HKEY_LOCAL_MACHINE, whose keys the file lists.
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes, so it has no root of its own.
struct TRegStore {
  TRegKey Top;
  // The lines before the first key, as read ("WINE REGISTRY Version 2", the relative-keys line, "#arch=").
  std::string Prelude;
  TRegStore();  // the root, and the header of a 32-bit Windows
  TRegKey& Machine() { return *Top.FindSubkey(std::string_view(RegRootLocalMachine)); }
  const TRegKey& Machine() const { return *Top.FindSubkey(std::string_view(RegRootLocalMachine)); }
  // The architecture named by the "#arch=" line: "win32", "win64", or "" when there is none.
  std::string Arch() const;
  bool operator==(const TRegStore& other) const { return Top == other.Top; }
};

// What a fresh 32-bit Windows holds and the setup program reads back: Software\Classes and ProgramFilesDir.
TRegStore FreshRegStore();

struct TRegParseResult {
  bool Clean = true;                  // every line was understood
  bool OldForm = false;               // the text was a REGEDIT4 store of an earlier version
  std::vector<std::string> Problems;  // "line N: ..." for each line that was not
};

// Reads a store file, Wine's form or REGEDIT4. Lines that cannot be read are reported and skipped, the
// rest is kept; a file with neither header yields nothing. Never throws on malformed input (an allocation
// that fails is std::bad_alloc, with nothing leaked and `store` whole). A key line beyond the limits below
// is a problem and makes no key, so the store never grows deeper than they allow.
TRegParseResult ParseRegFile(std::string_view text, TRegStore& store);

// The store in Wine's form; ParseRegFile of it gives the same store back, and a store read from Wine's
// file and not changed gives that file back byte for byte. Iterative: any depth formats.
std::string FormatRegFile(const TRegStore& store);

// Code page 1252 and UTF-16 at the registry calls' boundary (as Windows converts for the A calls).
std::u16string Wide1252(std::string_view text);
std::string Narrow1252(std::u16string_view text);
// String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as the A calls give and take it.
bool RegStringType(DWORD type);
std::string WideData(std::string_view ansi);
std::string AnsiData(std::string_view wide);

// A name the file form can carry: no line breaks (a key name also no backslash, which separates levels).
bool RegNameStorable(std::string_view name);

// Windows' own limits on keys: a key's name holds at most 255 characters, and a tree is at most 512 levels
// deep (counted below HKEY_LOCAL_MACHINE, where HKEY_CLASSES_ROOT is two levels down). A store file beyond
// them is damaged, and the service never makes a store beyond them.
inline constexpr std::size_t RegMaxKeyName = 255;
inline constexpr std::size_t RegMaxKeyDepth = 512;

// The FILETIME of now, and the Unix seconds of a FILETIME (the two times of a key line).
std::uint64_t RegNow();

}  // namespace platform::posix
