// The setup window and the whole behaviour of the program: the start action, the file step, the message
// composer, the manifest, registration and the proposed directory. No toolkit, no OS: everything from the
// machine comes through platform::WinServices and the window class library.
#pragma once

#include <array>
#include <string>

#include "platform/WinServices.h"
#include "vcl/Controls.h"
#include "vcl/DdeMan.h"
#include "vcl/Forms.h"

// Builds a message from a template in which ";" marks where the argument's fragments go.
std::string ComposeMessage(const std::string& templ, const std::string& argument);

struct TManifestEntry {
  const char* PackedName;
  const char* TargetName;
};

// Entry 0 ("startup.da_") is installed only when the medium holds it; the others always, in this order.
extern const std::array<TManifestEntry, 17> InstallManifest;

// RegCreateKeyExA with the program's fixed arguments; true when the key is open (the caller closes it).
bool CreateRegKey(platform::WinServices& services, platform::HKEY parent, const std::string& name, platform::HKEY& key);
// RegSetValueExA of a REG_SZ: the text's bytes and one zero byte.
bool SetRegString(platform::WinServices& services, platform::HKEY key, const std::string& name,
                  const std::string& data);

class TSetupFm : public vcl::TForm {
 public:
  explicit TSetupFm(vcl::TApplication& owner);

  vcl::TImage Image1;
  vcl::TLabel DirL;
  vcl::TEdit DirB;
  vcl::TButton StartBtn;
  vcl::TButton CancelBtn;
  vcl::TButton HelpBtn;
  vcl::TDdeClientConv DDEClient;
  bool Failed = false;
  std::string SourceDir;
  std::string TargetDir;

  void StartBtnClick(vcl::TObject* sender);
  void FormShow(vcl::TObject* sender);
  void HelpBtnClick(vcl::TObject* sender);
  void CancelBtnClick(vcl::TObject* sender);

 private:
  friend struct TSetupFmAccess;  // tests reach the private steps through it
  void InstallFile(const std::string& packedName, const std::string& targetName);
  void RegisterInstallation();
  // The document type (HKCR\.amk naming AMVOMap; AMVOMap's description, DefaultIcon and
  // Shell\open\command) and the install record (HKLM\Software\Amvo\Amvo: InstallDir, Version,
  // Language): each true when every key and value of it was recorded.
  bool RegisterDocumentType();
  bool WriteInstallRecord();
  void ShowError(const std::string& text);
  bool DirectoryPresent(const std::string& path);
  platform::WinServices& Services() const { return Owner().Services(); }
};

// Replaces the built-in default of DirB with the directory of an earlier installation, or with the
// Program Files directory followed by "\AMVO".
void ResolveDefaultTargetDir(TSetupFm& form);

// The directory part of a path: everything up to and including the last "\" or ":".
std::string ExtractFilePath(const std::string& path);

extern TSetupFm* SetupFm;
