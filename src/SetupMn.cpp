#include "SetupMn.h"

#include <algorithm>
#include <cctype>

#include "Texts.h"
#include "res/Logo.h"
#include "vcl/SysUtils.h"

using namespace platform;
using vcl::TObject;

TSetupFm* SetupFm = nullptr;

// --- The message composer

std::string ComposeMessage(const std::string& templ, const std::string& argument) {
  std::string result;
  size_t t = 0, a = 0;
  // Copies from `src` up to and consuming the next ";".
  auto copyFragment = [&result](const std::string& src, size_t& pos) {
    while (pos < src.size()) {
      char c = src[pos++];
      if (c == ';') break;
      result += c;
    }
  };
  while (t < templ.size() || a < argument.size()) {
    if (!result.empty() && t < templ.size()) result += ' ';
    copyFragment(templ, t);
    if (!result.empty() && a < argument.size()) result += ' ';
    copyFragment(argument, a);
  }
  return result;
}

// --- Registry helpers

bool CreateRegKey(TRegistryServices& services, HKEY parent, const std::string& name, HKEY& key) {
  DWORD disposition = 0;
  HKEY opened = 0;
  if (services.RegCreateKeyExA(parent, name, RegOptionNonVolatile, KeyAllAccess, opened, &disposition) != RegSuccess)
    return false;
  key = opened;
  return true;
}

bool SetRegString(TRegistryServices& services, HKEY key, const std::string& name, const std::string& data) {
  // c_str() holds the terminating zero just past size().
  return services.RegSetValueExA(key, name, RegSz, reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>(data.size() + 1)) == RegSuccess;
}

std::string ExtractFilePath(const std::string& path) {
  size_t last = path.find_last_of("\\:");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// --- The window

TSetupFm::TSetupFm(vcl::TApplication& owner)
    : TForm(owner), Image1(*this), DirL(*this), DirB(*this), StartBtn(*this), CancelBtn(*this), HelpBtn(*this),
      DDEClient(*this) {
  Caption = texts::WindowCaption;
  Left = 200;
  Top = 96;
  ClientWidth = 361;
  ClientHeight = 256;
  BorderStyle = vcl::TBorderStyle::Single;
  Font = vcl::TFont{"MS Sans Serif", -11};

  Image1.SetBounds(60, 24, 227, 97);
  Image1.LoadBitmap(res::LogoBitmap());
  DirL.SetBounds(24, 160, 192, 13);
  DirL.SetCaption(texts::DesignDirL);
  DirB.SetBounds(24, 176, 309, 21);
  DirB.SetTabOrder(0);
  StartBtn.SetBounds(24, 212, 89, 25);
  StartBtn.SetTabOrder(1);
  StartBtn.SetCaption(texts::DesignStart);
  StartBtn.Default = true;
  CancelBtn.SetBounds(136, 212, 89, 25);
  CancelBtn.SetTabOrder(2);
  CancelBtn.SetCaption(texts::DesignCancel);
  CancelBtn.Cancel = true;
  CancelBtn.ModalResult = vcl::mrCancel;
  HelpBtn.SetBounds(244, 212, 89, 25);
  HelpBtn.SetTabOrder(3);
  HelpBtn.SetCaption(texts::DesignHelp);

  DDEClient.DdeService = texts::ProgmanService;
  DDEClient.DdeTopic = "";
  DDEClient.ConnectMode = vcl::TDataMode::ddeManual;
  DDEClient.ServiceApplication = texts::ProgmanService;

  StartBtn.OnClick = [this](TObject* sender) { StartBtnClick(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  HelpBtn.OnClick = [this](TObject* sender) { HelpBtnClick(sender); };
  CancelBtn.OnClick = [this](TObject* sender) { CancelBtnClick(sender); };
}

void TSetupFm::ShowError(const std::string& text) {
  Services().Window.MessageBoxA(Handle(), text, texts::ReportCaption, MbOk | MbIconError);
}

bool TSetupFm::DirectoryPresent(const std::string& path) {
  TSearchRec rec;
  bool present = Services().Files.FindFirst(path, faDirectory, rec) == ErrSuccess;
  Services().Files.FindClose(rec);
  return present;
}

namespace {

// A name that, once its trailing backslash is gone, still names a root: "" (from "\"), "X:" (from "X:\"),
// or only separators. Installing there would spread the manifest over the root of a drive.
bool NamesRoot(const std::string& dir) {
  std::string d = dir;
  while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  if (d.empty()) return true;
  return d.size() == 2 && d[1] == ':' && std::isalpha(static_cast<unsigned char>(d[0]));
}

// The lock of the target directory, held from before the first file to after registration and released
// on every way out, an I/O error included.
class TDirLock {
 public:
  explicit TDirLock(TFileServices& ws) : FServices(ws) {}
  ~TDirLock() {
    if (FHandle != InvalidFile) FServices.CloseHandle(FHandle);
  }
  TDirLock(const TDirLock&) = delete;
  TDirLock& operator=(const TDirLock&) = delete;
  // False only when another run holds it. A directory where no lock file can be made is installed into
  // unlocked, and fails, if at all, where it did before.
  bool Acquire() {
    DWORD error = ErrSuccess;
    FHandle = FServices.OpenLockFile(texts::LockName, error);
    return FHandle != InvalidFile || error != ErrSharingViolation;
  }

 private:
  TFileServices& FServices;
  FileHandle FHandle = InvalidFile;
};

}  // namespace

void TSetupFm::StartBtnClick(TObject*) {
  TFileServices& ws = Services().Files;
  TargetDir = DirB.Text();
  if (TargetDir.empty()) {
    ShowError(texts::NoDirectory);
    return;
  }
  if (TargetDir.back() == '\\') TargetDir.pop_back();
  if (NamesRoot(TargetDir)) {
    ShowError(ComposeMessage(texts::CannotCreateDir, DirB.Text()));
    return;
  }
  if (!DirectoryPresent(TargetDir) && ws.CreateDirectoryA(TargetDir) != ErrSuccess) {
    ShowError(ComposeMessage(texts::CannotCreateDir, TargetDir));
    return;
  }
  const std::string symbolDir = TargetDir + "\\symbol";
  if (!DirectoryPresent(symbolDir) && ws.CreateDirectoryA(symbolDir) != ErrSuccess) {
    ShowError(ComposeMessage(texts::CannotCreateDir, symbolDir));
    return;
  }
  if (DWORD error = ws.SetCurrentDirectoryA(TargetDir); error != ErrSuccess)
    throw vcl::EInOutError(static_cast<int>(error));
  // Two runs into one directory would share temp.$$$: the second one says so and leaves its window open,
  // so that it can be started again once the first has ended.
  TDirLock lock(ws);
  if (!lock.Acquire()) {
    ShowError(ComposeMessage(texts::InstallRunning, TargetDir));
    return;
  }

  Failed = false;
  DirB.Hide();
  StartBtn.Hide();
  HelpBtn.Hide();
  const TManifest& manifest = *Manifest;
  if (ws.FileExists(SourceDir + manifest[0].PackedName)) InstallFile(manifest[0]);
  for (size_t i = 1; i < manifest.size(); ++i) InstallFile(manifest[i]);
  if (!Failed) {
    RegisterInstallation();
    DirL.SetCaption(texts::Success);
    CancelBtn.SetCaption(texts::CancelAfterSuccess);
  }
  Close();
}

void TSetupFm::InstallFile(const TManifestEntry& entry) {
  if (Failed) return;
  const std::string packedName = entry.PackedName;
  const std::string targetName = entry.TargetName;
  TFileServices& files = Services().Files;
  TLzServices& lz = Services().Lz;
  const std::string tempName = texts::TempName;
  DirL.SetCaption(texts::Writing.Str() + targetName);
  Services().Window.UpdateWindow(Handle());

  int source = lz.LZOpenFileA(SourceDir + packedName, OfRead);
  if (source < 0) {
    ShowError(ComposeMessage(texts::NotFound, packedName));
    Failed = true;
    return;
  }

  DWORD createError = 0;
  FileHandle temp = files.CreateFileA(tempName, createError);
  if (temp != InvalidFile) {
    if (DWORD error = files.CloseHandle(temp); error != ErrSuccess) {
      // The close is I/O-checked; the source handle is still released before the error leaves the step.
      lz.LZClose(source);
      throw vcl::EInOutError(static_cast<int>(error));
    }
  }

  int dest = lz.LZOpenFileA(tempName, OfCreate);
  if (dest < 0) {
    ShowError(ComposeMessage(texts::CannotCreate, tempName));
    Failed = true;
    lz.LZClose(source);
    return;
  }

  LONG copied = lz.LZCopy(source, dest);
  lz.LZClose(source);
  lz.LZClose(dest);
  if (copied < 0) {
    // A damaged packed file or a full disk: the incomplete copy never takes the older target's place.
    files.DeleteFileA(tempName);
    bool writeFailed = copied == LzErrorWrite || copied == LzErrorBadOutHandle;
    ShowError(writeFailed ? ComposeMessage(texts::CannotCreate, targetName)
                          : ComposeMessage(texts::Damaged, packedName));
    Failed = true;
    return;
  }
  // What reached the disk is checked before the older file goes: a damaged or foreign packed file expands
  // without an error as often as not, into other bytes.
  if (DWORD readError = ErrSuccess; !TempIsEntry(entry, readError)) {
    files.DeleteFileA(tempName);
    ShowError(readError != ErrSuccess ? ComposeMessage(texts::CannotCreate, targetName)
                                      : ComposeMessage(texts::Damaged, packedName));
    Failed = true;
    return;
  }

  if (files.FileExists(targetName) && !files.DeleteFileA(targetName)) {
    ShowError(ComposeMessage(texts::CannotCreate, targetName));
    Failed = true;
    return;
  }
  if (!files.MoveFileA(tempName, targetName)) {
    ShowError(ComposeMessage(texts::CannotCreate, targetName));
    Failed = true;
  }
}

bool TSetupFm::TempIsEntry(const TManifestEntry& entry, DWORD& error) {
  TSha256 digest{};
  std::uint64_t length = 0;
  error = Services().Files.FileSha256(texts::TempName, digest, length);
  return error == ErrSuccess && length == entry.Length && digest == entry.Sha256;
}

void TSetupFm::RegisterInstallation() {
  const std::string command = texts::GroupCommandHead.Str() + TargetDir + texts::GroupCommandTail.Str();
  DDEClient.OpenLink();
  if (!DDEClient.ExecuteMacro(command, false))
    vcl::MessageDlg(Owner(), texts::GroupFailed, vcl::TMsgDlgType::Information, vcl::mbOK, 0);
  DDEClient.CloseLink();

  // A key or value that cannot be recorded (a read-only or damaged store, a full disk, no rights) is
  // reported once, naming what is missing, so that a run never passes it off as a success.
  const bool typeRecorded = RegisterDocumentType();
  const bool recordWritten = WriteInstallRecord();
  if (!typeRecorded && !recordWritten) ShowError(texts::NothingRecorded);
  else if (!typeRecorded) ShowError(texts::TypeNotRecorded);
  else if (!recordWritten) ShowError(texts::RecordNotWritten);
}

namespace {

// One row of the document type: the keys below `base` (at most three), each made or opened in turn, and the
// default value set in the last (in `base` itself when there are none); the keys closed again, the last first.
struct TTypeRow {
  const char* Keys[3];
  std::string Value;
};

bool SetDefaultValueBelow(TRegistryServices& ws, HKEY base, const TTypeRow& row) {
  HKEY opened[3] = {};
  size_t depth = 0;
  bool ok = true;
  for (const char* name : row.Keys) {
    if (name == nullptr) break;
    if (!CreateRegKey(ws, depth == 0 ? base : opened[depth - 1], name, opened[depth])) {
      ok = false;
      break;
    }
    ++depth;
  }
  if (ok) ok = SetRegString(ws, depth == 0 ? base : opened[depth - 1], "", row.Value);
  while (depth > 0) ws.RegCloseKey(opened[--depth]);
  return ok;
}

}  // namespace

bool TSetupFm::RegisterDocumentType() {
  TRegistryServices& ws = Services().Registry;
  // HKCR\.amk names the class; without the class key itself nothing below it is tried.
  bool all = SetDefaultValueBelow(ws, HKeyClassesRoot, {{texts::DocumentExt.Data}, texts::DocumentClass});
  HKEY cls = 0;
  if (!CreateRegKey(ws, HKeyClassesRoot, texts::DocumentClass, cls)) return false;
  // Below HKCR\AMVOMap: each row is attempted whatever became of the one before.
  const TTypeRow rows[] = {
      {{}, texts::DocumentDescription},
      {{"DefaultIcon"}, TargetDir + "\\docicon.ico"},
      {{"Shell", "open", "command"}, "\"" + TargetDir + "\\amvo.exe\" %1"},
  };
  for (const TTypeRow& row : rows) all = SetDefaultValueBelow(ws, cls, row) && all;
  ws.RegCloseKey(cls);
  return all;
}

bool TSetupFm::WriteInstallRecord() {
  TRegistryServices& ws = Services().Registry;
  HKEY software = 0;
  if (!CreateRegKey(ws, HKeyLocalMachine, texts::RecordKey, software)) return false;
  bool all = false;
  HKEY record = 0;
  if (CreateRegKey(ws, software, texts::RecordSubKey, record)) {
    // Three writes, each attempted: `&` and not `&&`.
    all = SetRegString(ws, record, "InstallDir", TargetDir) & SetRegString(ws, record, "Version", texts::Version) &
          SetRegString(ws, record, "Language", texts::Language);
    ws.RegCloseKey(record);
  }
  ws.RegCloseKey(software);
  return all;
}

void ResolveDefaultTargetDir(TSetupFm& form) {
  TRegistryServices& ws = form.Owner().Services().Registry;
  BYTE buffer[256] = {};
  // The text of a value: its bytes up to the first zero, never past the returned count or the buffer.
  auto textOf = [&buffer](DWORD count) {
    size_t n = std::min<size_t>(count, sizeof buffer);
    const BYTE* end = std::find(buffer, buffer + n, BYTE{0});
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
  };

  bool found = false;
  HKEY key = 0;
  if (ws.RegOpenKeyExA(HKeyLocalMachine, texts::RecordPath, 0, KeyRead, key) == RegSuccess) {
    DWORD type = 0, size = 255;
    bool accepted = ws.RegQueryValueExA(key, "InstallDir", &type, buffer, &size) == RegSuccess && type == RegSz &&
                    size > 0 && buffer[0] != 0;
    bool inRange = size <= 255;
    if (accepted && inRange) {
      buffer[size] = 0;
      form.DirB.SetText(textOf(size));
      found = true;
    }
    ws.RegCloseKey(key);
    // A service that reports more than it was allowed to write is a range error, shown by the error display.
    if (accepted && !inRange) throw vcl::ERangeError();
  }
  if (found) return;

  if (ws.RegOpenKeyExA(HKeyLocalMachine, texts::ProgramFilesKey, 0, KeyRead, key) != RegSuccess) return;
  DWORD type = 0, size = 256;
  if (ws.RegQueryValueExA(key, "ProgramFilesDir", &type, buffer, &size) == RegSuccess && type == RegSz && size > 0 &&
      buffer[0] != 0)
    form.DirB.SetText(textOf(size) + texts::AmvoSuffix.Str());
  ws.RegCloseKey(key);
}

void TSetupFm::FormShow(TObject*) {
  SourceDir = ExtractFilePath(Services().Files.GetModuleFileNameA());
  Owner().HelpFile = SourceDir + texts::HelpFileName.Str();
  DirL.SetCaption(texts::DirLShown);
  DirB.SetText(texts::DefaultDir);
  ResolveDefaultTargetDir(*this);
  StartBtn.SetCaption(texts::StartShown);
  CancelBtn.SetCaption(texts::CancelShown);
  HelpBtn.SetCaption(texts::HelpShown);
}

void TSetupFm::HelpBtnClick(TObject*) { Owner().HelpContext(texts::HelpContextNumber); }

void TSetupFm::CancelBtnClick(TObject*) { Close(); }
