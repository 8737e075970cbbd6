// Every text of the program, readable here in UTF-8 and turned into code page 1252 at compile time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Cp1252.h"

namespace texts {

// A code page 1252 text made at compile time from a UTF-8 literal.
template <std::size_t N>
struct TText1252 {
  // N counts the literal's UTF-8 bytes and its ending zero. Code page 1252 takes one byte per
  // character, so the text fits and a zero always follows it: Data can serve as a C string.
  char Data[N]{};
  std::size_t Size = 0;
  // Serves calls that take a std::string; operator+ deduces its types without conversions, so
  // concatenations need Str().
  operator std::string() const { return std::string(Data, Size); }
  std::string Str() const { return std::string(Data, Size); }
};

consteval int Cp1252Byte(char32_t c) {
  int b = platform::cp1252::FromUnicode(c);
  // A throw reached during constant evaluation is a compile error, so a bad literal stops the
  // build.
  if (b < 0) throw "a character that code page 1252 cannot hold";
  return b;
}

template <std::size_t N>
consteval TText1252<N> Cp1252(const char8_t (&utf8)[N]) {
  char bytes[N]{};
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<char>(utf8[i]);
  // Leaves out the literal's ending zero, so Size counts text only.
  const std::string_view text(bytes, N - 1);
  TText1252<N> out;
  // No increment here: DecodeUtf8 moves i past each character. For "é", i advances by 2 and Size
  // by 1.
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!platform::cp1252::DecodeUtf8(text, i, c)) throw "a text that is not UTF-8";
    out.Data[out.Size++] = static_cast<char>(Cp1252Byte(c));
  }
  return out;
}

// The window.
inline constexpr auto WindowCaption = Cp1252(u8"AMVO Setup");
// The constructor sets the Design captions; FormShow replaces them with the Shown ones.
inline constexpr auto DesignDirL = Cp1252(u8"Directory where AMVO 6 will be installed:");
inline constexpr auto DesignStart = Cp1252(u8"Start");
inline constexpr auto DesignCancel = Cp1252(u8"Cancel");
inline constexpr auto DesignHelp = Cp1252(u8"Help");
inline constexpr auto DirLShown = Cp1252(u8"Répertoire d'installation d'AMVO 6:");
inline constexpr auto DefaultDir = Cp1252(u8"C:\\AMVO");
inline constexpr auto StartShown = Cp1252(u8"&Démarrer");
inline constexpr auto CancelShown = Cp1252(u8"Annuler");
inline constexpr auto HelpShown = Cp1252(u8"&Aide");

// The run.
inline constexpr auto ReportCaption = Cp1252(u8"AMVO");
inline constexpr auto NoDirectory = Cp1252(u8"Aucun nom de répertoire.");
inline constexpr auto CannotCreateDir = Cp1252(u8"Impossible de créer le répertoire.");
inline constexpr auto Writing = Cp1252(u8"Ecriture en cours ");
// ComposeMessage puts the file name where the ";" stands: the fragment before it is empty, so
// "a.tx_" gives "a.tx_ Fichier non trouvé."
inline constexpr auto NotFound = Cp1252(u8";Fichier non trouvé.");
inline constexpr auto Damaged = Cp1252(u8";Fichier endommagé.");
inline constexpr auto CannotCreate = Cp1252(u8"Impossible de créer");
// A relative name: it lands in the target directory, which StartBtnClick makes current before
// installing files.
inline constexpr auto TempName = Cp1252(u8"temp.$$$");
inline constexpr auto LockName = Cp1252(u8"setup.$$$");
inline constexpr auto InstallRunning = Cp1252(u8"Une autre installation est en cours dans le répertoire.");
inline constexpr auto Success = Cp1252(u8"Installation réussie.");
inline constexpr auto CancelAfterSuccess = Cp1252(u8"OK");

// Registration.
inline constexpr auto GroupFailed = Cp1252(u8"Impossible de créer le groupe de programme.");
inline constexpr auto TypeNotRecorded = Cp1252(u8"Impossible d'enregistrer le type de fichier .amk.");
inline constexpr auto RecordNotWritten = Cp1252(u8"Impossible d'enregistrer le répertoire d'installation.");
inline constexpr auto NothingRecorded =
    Cp1252(u8"Impossible d'enregistrer le type de fichier .amk ni le répertoire d'installation.");
inline constexpr auto ProgmanService = Cp1252(u8"PROGMAN");
// TargetDir goes between head and tail, and the quote opened here closes after amvo.exe: C:\AMVO
// gives AddItem("C:\AMVO\amvo.exe","AMVO 6").
inline constexpr auto GroupCommandHead = Cp1252(u8"[CreateGroup(AMVO)][AddItem(\"");
inline constexpr auto GroupCommandTail = Cp1252(u8"\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]\r\n");
inline constexpr auto DocumentExt = Cp1252(u8".amk");
inline constexpr auto DocumentClass = Cp1252(u8"AMVOMap");
inline constexpr auto DocumentDescription = Cp1252(u8"Carte AMVO");
inline constexpr auto Version = Cp1252(u8"6.0");
inline constexpr auto Language = Cp1252(u8"Français");
inline constexpr auto RecordKey = Cp1252(u8"Software\\Amvo");
inline constexpr auto RecordSubKey = Cp1252(u8"Amvo");
// Must stay RecordKey, a backslash and RecordSubKey: WriteInstallRecord creates the key in those
// two steps, and ResolveDefaultTargetDir reads it back by this path.
inline constexpr auto RecordPath = Cp1252(u8"Software\\Amvo\\Amvo");
inline constexpr auto ProgramFilesKey = Cp1252(u8"Software\\Microsoft\\Windows\\CurrentVersion");
inline constexpr auto AmvoSuffix = Cp1252(u8"\\AMVO");

// The help file beside the program, and its context.
inline constexpr auto HelpFileName = Cp1252(u8"amvo.hl_");
inline constexpr int HelpContextNumber = 21;

}  // namespace texts
