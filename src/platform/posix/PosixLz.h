// The LZ expansion library over host files, its section of the services: a table of open handles and the
// copy that expands packed files. The file system opens the files (it owns names and their rules) and hands
// the descriptors over.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/WinServices.h"
#include "platform/posix/SysFiles.h"

namespace platform::posix {

class TPosixFileSystem;

// Which host file a handle holds, so the file system can refuse to delete or replace an open file.
struct TFileId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool operator==(const TFileId&) const = default;
};

class TLzService : public TLzServices {
 public:
  // Without a file system LZOpenFileA opens nothing: only descriptors handed over are expanded.
  TLzService() = default;
  explicit TLzService(TPosixFileSystem& files) : FFiles(&files) {}
  TLzService(const TLzService&) = delete;
  TLzService& operator=(const TLzService&) = delete;
  ~TLzService() override;  // closes whatever the caller left open

  // The file opened by the file system (LzErrorBadInHandle when it refuses) and adopted.
  int LZOpenFileA(const std::string& name, WORD style) override;

  // Takes ownership of `fd`: a handle >= 0. Handle numbers are never given twice, so closing a handle a
  // second time can never close someone else's file.
  int AdoptForRead(int fd, TFileId id);
  int AdoptForWrite(int fd, TFileId id);

  // The expanded content of `source` appended to `dest`. A file with the packed-file signature is
  // expanded and must give exactly the length its header promises; any other file is copied as it is.
  // Returns the bytes written (at most 0x7FFFFFFF, what a LONG holds), LzErrorBadInHandle /
  // LzErrorBadOutHandle for a handle that is not open for that direction, LzErrorRead for damaged or
  // unreadable input, LzErrorWrite when the destination refused bytes or could not be synced (the copy
  // returns once the content is on the disk). After a copy that succeeded the destination carries the
  // source's last-write time. A source is read once: a second copy from it gives 0, or the first copy's
  // error again. An expansion takes the SHA-256 of the bytes it writes, on a thread of its own as they
  // are written (see SetTakesDigests).
  LONG LZCopy(int source, int dest) override;

  // The digest the last expansion took of the file it wrote, when `st` (the file's status now) is that
  // file still holding exactly those bytes: the same file, as long as the bytes hashed, its modification
  // and change times those the copy left. False otherwise: the file is to be read back.
  bool WrittenDigest(const struct stat& st, TSha256& digest, std::uint64_t& length) const;

  // Harmless for a handle that is not open.
  void LZClose(int handle) override;

  bool Holds(const TFileId& id) const;
  // Whether a copy ends with its destination synced (the default); see TPosixFileSystem::SetDurable.
  void SetDurable(bool durable) { FDurable = durable; }
  bool Durable() const { return FDurable; }
  // Whether an expansion takes the digest of what it writes (the default). Off, every digest is read back:
  // for the bench's start action without the check, and the tests that compare both.
  void SetTakesDigests(bool takes) { FTakesDigests = takes; }
  size_t OpenCount() const { return FHandles.size(); }

 private:
  struct THandle {
    int Fd = -1;
    bool ForWrite = false;
    TFileId Id;
    bool Consumed = false;
    LONG Result = 0;
  };
  // The file the last expansion wrote, as it left it, and the digest of its bytes.
  struct TWritten {
    dev_t Dev = 0;
    ino_t Ino = 0;
    std::uint64_t Length = 0;
    struct timespec Modified {};
    struct timespec Changed {};
    TSha256 Digest{};
  };
  int Adopt(int fd, TFileId id, bool forWrite);
  // `tapped`: the bytes went through `tap` (an expansion, not a plain copy). Synced when durable.
  LONG CopyOnce(int inFd, int outFd, sys::TWrittenTap* tap, bool& tapped);

  TPosixFileSystem* FFiles = nullptr;
  std::map<int, THandle> FHandles;
  int FNext = 0;
  bool FDurable = true;
  bool FTakesDigests = true;
  std::optional<TWritten> FWritten;
};

}  // namespace platform::posix
