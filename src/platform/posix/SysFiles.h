// The file helpers every host-side writer of packed or expanded files and of the registry store shares,
// all over the host-call table: the codec's reader and writer on a descriptor, and the replacement of a
// file whole or not at all.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lz/Lz.h"

namespace platform::posix::sys {

// The codec's reader over a descriptor: reads retried on EINTR; after a failure `Error` holds its errno.
class TFdReader : public lz::TReader {
 public:
  explicit TFdReader(int fd) : FFd(fd) {}
  ptrdiff_t Read(uint8_t* buffer, size_t size) override;
  int Error = 0;

 private:
  int FFd;
};

// Sees each block of a TFdWriter once the file has taken it whole, in the order of the file, on a thread
// of its own while the codec makes the next blocks: a digest of the very bytes written costs no time of
// the caller's thread. It makes no host call, so the caller's calls keep their order.
class TWrittenTap {
 public:
  virtual ~TWrittenTap() = default;
  virtual void Take(const uint8_t* data, size_t size) = 0;
};

// The codec's writer over a descriptor: gathers its small blocks into large writes and starts each 2 MiB
// written on its way to the disk while the codec makes the next, so that the sync at the end finds little
// left to do. With `onThread` the writes are made on a thread of their own, a few blocks in turn (memory
// stays fixed), and a failure shows in the next Write() or in Finish(); without it each block is written
// in the caller's thread, in the order of the caller's other calls. A `tap` sees every block written (a
// file of one block is handed to it in Finish(), on the caller's thread); it may still be taking the last
// ones when Finish() returns in the caller's thread, so that they are hashed while the caller syncs the
// file: TapDone() waits for it, as the destructor does. After a failure `Error` holds its errno, and the
// tap sees nothing more.
class TFdWriter : public lz::TWriter {
 public:
  explicit TFdWriter(int fd, bool onThread = false, TWrittenTap* tap = nullptr);
  ~TFdWriter() override;
  TFdWriter(const TFdWriter&) = delete;
  TFdWriter& operator=(const TFdWriter&) = delete;

  bool Write(const uint8_t* buffer, size_t size) override;
  // Every byte given to the file; false (Error set) when one was not.
  bool Finish();
  // Finish(), and the tap has seen every block it is to see.
  void TapDone();

  int Error = 0;

 private:
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr size_t kBlockCount = 4;
  static constexpr uint64_t kWritebackStep = 2 << 20;
  struct TBlock {
    std::unique_ptr<uint8_t[]> Data;
    size_t Length = 0;
  };

  // The block written to the file: 0 or the errno.
  int Put(const uint8_t* data, size_t size);
  bool HandOver();
  void StartWorker();
  void Drain();
  bool Failed();
  void SetError(int error);

  int FFd;
  bool FOnThread;
  TWrittenTap* FTap;
  uint64_t FWritten = 0;
  uint64_t FStarted = 0;
  TBlock FBlocks[kBlockCount];
  TBlock* FCurrent = nullptr;
  std::deque<TBlock*> FFull;
  std::deque<TBlock*> FFree;
  bool FDone = false;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::thread FWorker;
};

// A file replaced whole or not at all: the new content goes to a fresh file beside it ("." + its name +
// ".XXXXXX", never a name that exists), which is synced and closed and only then renamed over the name;
// the folder is synced after. Until it is committed the destructor removes the temporary file.
class TReplacement {
 public:
  TReplacement() = default;
  ~TReplacement() { Discard(); }
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;

  // The temporary file for `path`, with exactly the mode bits `mode`: 0, or the errno of the failure.
  int Begin(const std::string& path, mode_t mode);
  int Fd() const { return FFd; }
  const std::string& Temp() const { return FTemp; }
  const std::string& Folder() const { return FFolder; }

  // The content on the disk and the temporary file closed: 0, or the errno of the failure.
  int Sync();
  // Sync(), then the temporary file renamed over the name and the folder synced: 0, or the errno.
  int Commit();
  // For a caller that renamed the synced file into place itself: nothing is left to remove, and the
  // folder is synced.
  void Committed();
  // The temporary file closed and removed; harmless when there is none.
  void Discard();

 private:
  std::string FPath;
  std::string FFolder;
  std::string FTemp;
  int FFd = -1;
};

}  // namespace platform::posix::sys
