// The setup window on the headless backend over the real Windows services, and what the tests read back
// with the plain system calls: the registry, the processes started, the record of the test server and
// the output of Wine's own reg.exe. Nothing here goes through the services under test.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Win32Services.h"
#include "support/SetupHarness.h"
#include "support/win32/Scratch.h"

namespace setupwin {

// The real services, except that the program seems to run from the medium folder, that no help viewer
// starts, and that the window services are the headless backend's, which records the boxes and repaints.
class TMediumServices : public platform::win32::TWin32Services {
 public:
  TMediumServices(vcl::none::TNoneBackend& backend, std::string modulePath)
      : FBackend(backend), FModulePath(std::move(modulePath)) {}
  std::string GetModuleFileNameA() override { return FModulePath; }
  bool WinHelpA(platform::HWND, const std::string&, platform::UINT, std::uintptr_t) override { return false; }
  operator platform::TServices() { return {*this, *this, *this, *this, FBackend}; }

 private:
  vcl::none::TNoneBackend& FBackend;
  std::string FModulePath;
};

// `plain` packed in the format of the LZ expansion library, by the project's own packer.
std::string Pack(const std::string& plain);
// The content of a manifest entry on the test medium: distinct per entry and per version.
std::string SampleContent(const std::string& packedName, int version = 1);
// Writes every packed file of the manifest into `folder`.
void WriteMedium(const std::string& folder, int version = 1);

struct TValue {
  DWORD Type = 0;
  std::string Bytes;
};
// A value as advapi32 gives it; none when the key or the value is missing.
std::optional<TValue> ReadValue(HKEY root, const std::string& path, const std::string& name);
// Removes what an installation leaves in the registry: the file type and the install record.
void RemoveRegistration();

// The full paths of the running processes whose program file has this name (any case).
struct TProcess {
  DWORD Id = 0;
  std::string Image;
};
std::vector<TProcess> Processes(const std::string& fileName);
// Waits until none of the processes of that file name runs any more; false on the deadline.
bool WaitUntilGone(const std::string& fileName, DWORD milliseconds);
// Ends one process this test started (through the program), by its id.
void EndProcess(DWORD id);

// The test server's record: kind ('C', 'X', 'D') and bytes of each complete entry.
struct TEntry {
  char Kind = 0;
  std::string Bytes;
  bool operator==(const TEntry&) const = default;
};
std::vector<TEntry> ReadRecord(const std::string& path);
// Waits until the record holds at least `count` entries; returns what it holds then.
std::vector<TEntry> WaitForRecord(const std::string& path, size_t count, DWORD milliseconds = 10000);

// True when some server answers a connect to "PROGMAN" on the topic (the empty one, as the program asks,
// when none is given).
bool ProgramManagerAnswers(const std::string& topic = "");

// Runs a command line of the system (reg.exe) and returns its standard output decoded from the code page
// it writes in (the console's, which is the OEM code page when there is none).
std::wstring RunForOutput(const std::string& commandLine, DWORD* exitCode = nullptr);
// A code page 1252 text as UTF-16, for comparing with what reg.exe printed.
std::wstring FromCp1252(const std::string& text);

// The folder of the running test program, with its trailing backslash.
std::string ProgramFolder();

}  // namespace setupwin
