// What an earlier installation or the system may have left in the registry, and the directory the
// window then proposes. One table for every registry the program runs on.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/WinServices.h"

namespace defaultdir {

struct TStored {
  platform::DWORD Type = platform::RegSz;
  std::string Bytes;
};

struct TCase {
  const char* Name;
  std::optional<TStored> InstallDir;       // none: no record key at all
  std::optional<TStored> ProgramFilesDir;  // none: no value (the key stays)
  std::string Expected;
};
inline void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

inline std::string Z(std::string s) { return s + '\0'; }

inline std::vector<TCase> Cases() {
  using platform::RegExpandSz;
  using platform::RegSz;
  const TStored pf{RegSz, Z("C:\\Program Files")};
  const std::string pfAmvo = "C:\\Program Files\\AMVO";
  return {
      {"Record", TStored{RegSz, Z("D:\\Cartes")}, pf, "D:\\Cartes"},
      {"RecordWithoutZero", TStored{RegSz, "D:\\Cartes"}, pf, "D:\\Cartes"},
      {"NoRecord", std::nullopt, pf, pfAmvo},
      {"NothingReadable", std::nullopt, std::nullopt, "C:\\AMVO"},
      {"EmptyRecord", TStored{RegSz, ""}, pf, pfAmvo},
      {"ZeroFirst", TStored{RegSz, std::string("\0abc", 4)}, pf, pfAmvo},
      {"ExpandSz", TStored{RegExpandSz, Z("D:\\Cartes")}, pf, pfAmvo},
      {"Exactly255NoZero", TStored{RegSz, std::string(255, 'x')}, pf, std::string(255, 'x')},
      {"MoreThan255", TStored{RegSz, Z(std::string(255, 'x'))}, pf, pfAmvo},
      {"ZeroInside", TStored{RegSz, std::string("D:\\A\0B\0", 7)}, pf, "D:\\A"},
      {"ProgramFiles256NoZero", std::nullopt, TStored{RegSz, std::string(256, 'p')}, std::string(256, 'p') + "\\AMVO"},
      {"ProgramFilesTooLong", std::nullopt, TStored{RegSz, Z(std::string(256, 'p'))}, "C:\\AMVO"},
      {"ProgramFilesOtherType", std::nullopt, TStored{RegExpandSz, Z("C:\\PF")}, "C:\\AMVO"},
      {"ProgramFilesEmpty", std::nullopt, TStored{RegSz, Z("")}, "C:\\AMVO"},
      {"DriveRoot", std::nullopt, TStored{RegSz, Z("D:\\")}, "D:\\\\AMVO"},
      {"Accents", TStored{RegSz, Z("D:\\Cartes \xE9t\xE9")}, pf, "D:\\Cartes \xE9t\xE9"},
  };
}

// Writes the case into a registry through the services, as an earlier installation or the system did.
// Without a Program Files value the existing one is removed by overwriting the key's value with another type
// where the registry cannot delete: callers pass a registry that starts empty or with the system default.
// The platform's names are spelt out: a Windows test has the system's HKEY and DWORD in scope as well.
inline void Store(platform::TRegistryServices& ws, const TCase& c) {
  namespace p = platform;
  auto put = [&ws](const std::string& path, const std::string& name, const TStored& v) {
    p::HKEY key = 0;
    p::DWORD disposition = 0;
    ws.RegCreateKeyExA(p::HKeyLocalMachine, path, p::RegOptionNonVolatile, p::KeyAllAccess, key, &disposition);
    // RegSetValueExA stores the zero of a string whose count leaves it out when a zero follows the data
    // in memory (Windows does so, and Wine with it). A byte that is not zero follows here, so that a
    // value meant to have no zero is stored without one.
    const std::string guarded = v.Bytes + '\x01';
    ws.RegSetValueExA(key, name, v.Type, reinterpret_cast<const p::BYTE*>(guarded.data()),
                      static_cast<p::DWORD>(v.Bytes.size()));
    ws.RegCloseKey(key);
  };
  if (c.InstallDir) put("Software\\Amvo\\Amvo", "InstallDir", *c.InstallDir);
  if (c.ProgramFilesDir) put("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", *c.ProgramFilesDir);
}

}  // namespace defaultdir
