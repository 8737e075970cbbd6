// What the contract suite needs from its platform beyond the services under contract: a scratch folder
// and a few things the services cannot do themselves (write and read file bytes, make an entry hidden or
// read-only, deny entry to a folder). One implementation per platform: PosixContractEnv.cpp here, a Win32
// one for the run under Wine. All paths are full Windows paths in code page 1252.
#pragma once

#include <memory>
#include <string>

#include "platform/WinServices.h"

namespace contract {

// The services under contract, alive for the whole test program.
platform::TServices Services();

// A new empty folder for one test, without a trailing backslash.
std::string NewScratchFolder();

// Makes or replaces a file with exactly these bytes.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The bytes of a file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Gives the entry the hidden attribute and returns the path it is found under from then on: on Windows
// the same path, on POSIX (where hidden means a name beginning with a dot) the name with a dot in front.
std::string MakeHidden(const std::string& path);

// Gives a file the read-only attribute.
void MakeReadOnly(const std::string& path);

// Takes away the right to enter the folder. False when the platform cannot (the test is then skipped).
bool DenyTraverse(const std::string& folder);

// True under Wine, for the cases where Wine departs from what Windows documents and does.
bool IsWine();

// True when the host itself refuses this process to make entries in a read-only folder (a POSIX user
// other than root), as an access list would refuse him on Windows.
bool HostRefusesReadOnlyFolders();

// A registry key path of this test program's own under HKEY_LOCAL_MACHINE, new for each test, without
// its parent levels made; every one is removed when the program ends.
std::string NewScratchKey();
// Removes a key of HKEY_CLASSES_ROOT that a test made.
void ForgetClassesKey(const std::string& name);

// A DDE server of the test's own under `service`, serving every topic and keeping the first execute's
// bytes, as Program Manager receives them.
class TDdeServer {
 public:
  virtual ~TDdeServer() = default;
  virtual bool Serving() const = 0;
  // The bytes of the first execute; false when none came within a generous bound.
  virtual bool WaitForExecute(std::string& bytes) = 0;
};
std::unique_ptr<TDdeServer> StartDdeServer(const std::string& service);

// The last-write time of a file, in seconds since 1970 (UTC).
void SetLastWriteTime(const std::string& path, long long unixSeconds);
long long LastWriteTime(const std::string& path);

}  // namespace contract
