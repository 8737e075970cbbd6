// Windows file-system semantics over a POSIX host: 1252 names on UTF-8 host names, drives through the
// prefix, names that ignore case, hidden and read-only attributes, a rename that never replaces, Windows
// error codes: the file-system section of the services. It holds the LZ expansion library's handles too
// (Lz()), whose files it opens by the same rules and which no delete or rename may touch while they are open.
//
// One thread, as the program has: the object is not shared between threads.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/WinServices.h"
#include "platform/posix/PosixLz.h"
#include "platform/posix/Prefix.h"

namespace platform::posix {

class TPosixFileSystem : public TFileServices {
 public:
  explicit TPosixFileSystem(TPrefix& prefix);
  TPosixFileSystem(const TPosixFileSystem&) = delete;
  TPosixFileSystem& operator=(const TPosixFileSystem&) = delete;
  ~TPosixFileSystem() override;  // closes every file handle left open

  std::string GetModuleFileNameA() override;
  DWORD FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) override;
  void FindClose(TSearchRec& rec) override;
  DWORD CreateDirectoryA(const std::string& path) override;
  DWORD SetCurrentDirectoryA(const std::string& path) override;
  bool FileExists(const std::string& name) override;
  bool DeleteFileA(const std::string& name) override;
  bool MoveFileA(const std::string& from, const std::string& to) override;
  FileHandle CreateFileA(const std::string& name, DWORD& error) override;
  FileHandle OpenLockFile(const std::string& name, DWORD& error) override;
  DWORD CloseHandle(FileHandle file) override;
  // The digest of the file's bytes: the one its expansion took as it wrote them when the file is the one
  // the last LZCopy wrote and unchanged since, otherwise read back.
  DWORD FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) override;

  // The LZ expansion library's section, over the files this file system opens.
  TLzService& Lz() { return FLz; }
  // The file of an LZOpenFileA opened by this file system's rules: OfRead for reading (others may read and
  // write meanwhile), OfCreate created or emptied. 0 with `fd` and `id`, or the error (kept as LastError()).
  // Virtual for the benchmark, which notes the packed file opened.
  virtual DWORD OpenForExpansion(const std::string& name, WORD style, int& fd, TFileId& id);

  // The Windows path GetModuleFileNameA gives from now on instead of the running program's own: the tests
  // and the benchmark run the program from a medium folder of their prefix.
  void SetModuleFileName(std::string path) { FModuleFileName = std::move(path); }

  // Expanded files, renamed names and new folders reach the disk before the call returns (the default).
  // Tests that look at no power cut turn it off, as a database's own tests turn off its syncs; the
  // program never does.
  void SetDurable(bool durable) { FLz.SetDurable(durable); }
  // Expansions take the digest of what they write (the default); off, FileSha256 always reads back. The
  // bench turns it off to time the start action without the check; the program never does.
  void SetTakesDigests(bool takes) { FLz.SetTakesDigests(takes); }

  // The error code of the last DeleteFileA, MoveFileA or LZOpenFileA that failed, as GetLastError gives it.
  DWORD LastError() const { return FLastError; }
  // Searches, files and LZ handles not yet released: 0 when every one was closed.
  size_t OpenHandleCount() const { return FSearches.size() + FFiles.size() + FLz.OpenCount(); }

  // One path resolved on the host; public for the tests of the layer.
  struct TEntry {
    std::string Host;       // host path: found names in their own case, missing ones as given
    std::string Parent;     // host path of the folder that holds it
    std::string Name;       // 1252 name of the last component, as found or as given
    bool IsRoot = false;    // the drive root itself: no name, no parent
    bool ParentOk = false;  // every folder on the way exists and is a folder
    bool Exists = false;    // the entry itself exists (a dangling link too)
    bool TrailingSeparator = false;
    bool Device = false;       // the last component names a device (CON, NUL, ...), in any folder
    struct stat Link {};       // lstat of the entry
    struct stat Target {};     // stat of the entry; a dangling link keeps its lstat here
    TFullPath Full;            // the name made absolute, as it was resolved
    bool ParentKnown = false;  // with ParentOk: ParentStat holds the stat of Parent
    struct stat ParentStat {};
  };
  // 0 with `entry` filled, or the error of the name itself (invalid name, unmapped drive, a full path
  // longer than `maxLength` (ErrFilenameTooLong), a folder on the way that cannot be searched).
  DWORD Resolve(const std::string& path, TEntry& entry, size_t maxLength = MaxFilePath) const;

 private:
  // `share`: what other opens may do meanwhile (RightRead ...). Without `truncate` an existing file keeps
  // its content, and the open has delete access besides (the lock file, deleted on close).
  DWORD CreateOrTruncate(const std::string& name, int& fd, TFileId& id, unsigned share, bool truncate = true) const;
  DWORD TryCreate(const std::string& name, int& fd, TFileId& id, unsigned share, bool truncate) const;
  DWORD Delete(const std::string& name) const;
  DWORD Move(const std::string& from, const std::string& to) const;
  DWORD OpenForRead(const std::string& name, int& fd, TFileId& id, struct stat* opened = nullptr) const;
  DWORD OpenDevice(const TEntry& e, int& fd, TFileId& id) const;
  bool IsOpen(const TFileId& id) const;
  // Records `error` as the last error (LastError()); true when it is ErrSuccess.
  bool Succeeded(DWORD error);

  TPrefix& FPrefix;
  std::set<std::uintptr_t> FSearches;
  std::uintptr_t FNextSearch = 1;
  struct TFile {
    int Fd;
    TFileId Id;
    std::string DeleteOnClose;  // the host path of a lock file, removed when it is closed
  };
  std::map<FileHandle, TFile> FFiles;
  FileHandle FNextFile = 0x100;  // apart from the LZ handles, so the two are never mistaken
  TLzService FLz{*this};
  DWORD FLastError = 0;
  std::string FModuleFileName;  // empty: the running program's own
};

}  // namespace platform::posix
